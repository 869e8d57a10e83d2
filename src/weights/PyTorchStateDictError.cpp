#include "weights/PyTorchStateDictError.hpp"

#include <charconv>
#include <string_view>
#include <utility>

namespace zandrel {

namespace {

using Case = PyTorchStateDictError::Case;

std::string inSingleQuotes(std::string_view text) {
    return "'" + std::string(text) + "'";
}

std::string lowerHexadecimal(std::uint8_t value) {
    char digits[2] = {};
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value, 16);
    return {digits, result.ptr};
}

}  // namespace

PyTorchStateDictError::PyTorchStateDictError(Case errorCase, const std::string& message)
    : CaseError(errorCase, message) {}

PyTorchStateDictError PyTorchStateDictError::malformedZIP(const std::string& detail) {
    PyTorchStateDictError error(Case::malformedZIP, "Malformed PyTorch ZIP archive: " + detail);
    error.subject_ = detail;
    return error;
}

PyTorchStateDictError PyTorchStateDictError::unsafeArchivePath(const std::string& entryName) {
    PyTorchStateDictError error(Case::unsafeArchivePath,
                                "Unsafe PyTorch ZIP entry path " + inSingleQuotes(entryName) + ".");
    error.subject_ = entryName;
    return error;
}

PyTorchStateDictError PyTorchStateDictError::duplicateArchiveEntry(const std::string& entryName) {
    PyTorchStateDictError error(Case::duplicateArchiveEntry,
                                "Duplicate PyTorch ZIP entry " + inSingleQuotes(entryName) + ".");
    error.subject_ = entryName;
    return error;
}

PyTorchStateDictError PyTorchStateDictError::unsupportedCompression(const std::string& entryName,
                                                                    std::uint16_t method) {
    PyTorchStateDictError error(Case::unsupportedCompression,
                                "PyTorch ZIP entry " + inSingleQuotes(entryName) +
                                    " uses unsupported compression method " + std::to_string(method) + ".");
    error.subject_ = entryName;
    error.value_ = method;
    return error;
}

PyTorchStateDictError PyTorchStateDictError::checksumMismatch(const std::string& entryName) {
    PyTorchStateDictError error(Case::checksumMismatch, "PyTorch ZIP entry " + inSingleQuotes(entryName) +
                                                            " failed its CRC-32 check.");
    error.subject_ = entryName;
    return error;
}

PyTorchStateDictError PyTorchStateDictError::unsupportedArchiveVersion(const std::string& versionText) {
    PyTorchStateDictError error(Case::unsupportedArchiveVersion,
                                "Unsupported PyTorch archive version " + inSingleQuotes(versionText) + ".");
    error.subject_ = versionText;
    return error;
}

PyTorchStateDictError PyTorchStateDictError::unsupportedByteOrder(const std::string& byteOrderText) {
    PyTorchStateDictError error(Case::unsupportedByteOrder, "Unsupported PyTorch checkpoint byte order " +
                                                                inSingleQuotes(byteOrderText) + ".");
    error.subject_ = byteOrderText;
    return error;
}

PyTorchStateDictError PyTorchStateDictError::pickleTooLarge(std::int64_t byteCount) {
    PyTorchStateDictError error(Case::pickleTooLarge, "PyTorch data.pkl exceeds the 64 MiB metadata limit (" +
                                                          std::to_string(byteCount) + " bytes).");
    error.value_ = byteCount;
    return error;
}

PyTorchStateDictError PyTorchStateDictError::unsupportedPickleProtocol(std::int64_t protocol) {
    PyTorchStateDictError error(
        Case::unsupportedPickleProtocol,
        "Unsupported pickle protocol " + std::to_string(protocol) + "; expected protocol 2.");
    error.value_ = protocol;
    return error;
}

PyTorchStateDictError PyTorchStateDictError::unsupportedPickleOpcode(std::uint8_t opcode,
                                                                     std::int64_t offset) {
    PyTorchStateDictError error(Case::unsupportedPickleOpcode, "Unsupported pickle opcode 0x" +
                                                                   lowerHexadecimal(opcode) + " at offset " +
                                                                   std::to_string(offset) + ".");
    error.value_ = opcode;
    error.secondValue_ = offset;
    return error;
}

PyTorchStateDictError PyTorchStateDictError::unsupportedPickleGlobal(const std::string& module,
                                                                     const std::string& name) {
    PyTorchStateDictError error(Case::unsupportedPickleGlobal,
                                "Rejected pickle global '" + module + "." + name + "'.");
    error.subject_ = module;
    error.globalName_ = name;
    return error;
}

PyTorchStateDictError PyTorchStateDictError::malformedPickle(const std::string& detail) {
    PyTorchStateDictError error(Case::malformedPickle,
                                "Malformed restricted PyTorch state-dict pickle: " + detail);
    error.subject_ = detail;
    return error;
}

PyTorchStateDictError PyTorchStateDictError::duplicateTensorName(const std::string& tensorName) {
    PyTorchStateDictError error(Case::duplicateTensorName,
                                "Duplicate state-dict tensor name " + inSingleQuotes(tensorName) + ".");
    error.subject_ = tensorName;
    return error;
}

PyTorchStateDictError PyTorchStateDictError::unsupportedStorageType(const std::string& storageTypeName) {
    PyTorchStateDictError error(Case::unsupportedStorageType,
                                "Unsupported PyTorch storage type " + inSingleQuotes(storageTypeName) + ".");
    error.subject_ = storageTypeName;
    return error;
}

PyTorchStateDictError PyTorchStateDictError::missingStorage(const std::string& storageKey) {
    PyTorchStateDictError error(Case::missingStorage,
                                "Missing PyTorch storage blob " + inSingleQuotes(storageKey) + ".");
    error.subject_ = storageKey;
    return error;
}

PyTorchStateDictError PyTorchStateDictError::unusedStorage(const std::string& storageKey) {
    PyTorchStateDictError error(Case::unusedStorage,
                                "Unreferenced PyTorch storage blob " + inSingleQuotes(storageKey) + ".");
    error.subject_ = storageKey;
    return error;
}

PyTorchStateDictError PyTorchStateDictError::storageByteCountMismatch(const std::string& storageKey,
                                                                      std::int64_t expected,
                                                                      std::int64_t actual) {
    PyTorchStateDictError error(Case::storageByteCountMismatch,
                                "PyTorch storage " + inSingleQuotes(storageKey) + " expected " +
                                    std::to_string(expected) + " bytes but contains " +
                                    std::to_string(actual) + ".");
    error.subject_ = storageKey;
    error.value_ = expected;
    error.secondValue_ = actual;
    return error;
}

PyTorchStateDictError PyTorchStateDictError::nonContiguousTensor(const std::string& tensorName,
                                                                 std::vector<std::int64_t> shape,
                                                                 std::vector<std::int64_t> stride) {
    PyTorchStateDictError error(Case::nonContiguousTensor,
                                "PyTorch tensor " + inSingleQuotes(tensorName) + " is not C-contiguous.");
    error.subject_ = tensorName;
    error.shape_ = std::move(shape);
    error.stride_ = std::move(stride);
    return error;
}

PyTorchStateDictError PyTorchStateDictError::tensorOutOfBounds(const std::string& tensorName) {
    PyTorchStateDictError error(Case::tensorOutOfBounds, "PyTorch tensor " + inSingleQuotes(tensorName) +
                                                             " exceeds its backing storage.");
    error.subject_ = tensorName;
    return error;
}

PyTorchStateDictError PyTorchStateDictError::unknownTensorDescriptor(const std::string& tensorName) {
    PyTorchStateDictError error(
        Case::unknownTensorDescriptor,
        "Tensor descriptor " + inSingleQuotes(tensorName) + " does not belong to this archive.");
    error.subject_ = tensorName;
    return error;
}

PyTorchStateDictError PyTorchStateDictError::missingDataPickle() {
    return {Case::missingDataPickle, "PyTorch ZIP archive contains no unique data.pkl entry."};
}

bool PyTorchStateDictError::operator==(const PyTorchStateDictError& other) const {
    return errorCase() == other.errorCase() && subject_ == other.subject_ &&
           globalName_ == other.globalName_ && value_ == other.value_ && secondValue_ == other.secondValue_ &&
           shape_ == other.shape_ && stride_ == other.stride_;
}

}  // namespace zandrel
