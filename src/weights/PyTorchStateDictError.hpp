#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Error.hpp"

namespace zandrel {

enum class PyTorchStateDictErrorCase {
    malformedZIP,
    unsafeArchivePath,
    duplicateArchiveEntry,
    unsupportedCompression,
    checksumMismatch,
    unsupportedArchiveVersion,
    unsupportedByteOrder,
    pickleTooLarge,
    unsupportedPickleProtocol,
    unsupportedPickleOpcode,
    unsupportedPickleGlobal,
    malformedPickle,
    duplicateTensorName,
    unsupportedStorageType,
    missingStorage,
    unusedStorage,
    storageByteCountMismatch,
    nonContiguousTensor,
    tensorOutOfBounds,
    unknownTensorDescriptor,
    missingDataPickle,
};

// The one error of the stored ZIP reader, the restricted pickle reader and the PyTorch state-dict
// archive built on them. Each case carries what it names; `what()` is the human description.
class PyTorchStateDictError : public CaseError<PyTorchStateDictErrorCase> {
public:
    static PyTorchStateDictError malformedZIP(const std::string& detail);
    static PyTorchStateDictError unsafeArchivePath(const std::string& entryName);
    static PyTorchStateDictError duplicateArchiveEntry(const std::string& entryName);
    static PyTorchStateDictError unsupportedCompression(const std::string& entryName, std::uint16_t method);
    static PyTorchStateDictError checksumMismatch(const std::string& entryName);
    static PyTorchStateDictError unsupportedArchiveVersion(const std::string& versionText);
    static PyTorchStateDictError unsupportedByteOrder(const std::string& byteOrderText);
    static PyTorchStateDictError pickleTooLarge(std::int64_t byteCount);
    static PyTorchStateDictError unsupportedPickleProtocol(std::int64_t protocol);
    static PyTorchStateDictError unsupportedPickleOpcode(std::uint8_t opcode, std::int64_t offset);
    static PyTorchStateDictError unsupportedPickleGlobal(const std::string& module, const std::string& name);
    static PyTorchStateDictError malformedPickle(const std::string& detail);
    static PyTorchStateDictError duplicateTensorName(const std::string& tensorName);
    static PyTorchStateDictError unsupportedStorageType(const std::string& storageTypeName);
    static PyTorchStateDictError missingStorage(const std::string& storageKey);
    static PyTorchStateDictError unusedStorage(const std::string& storageKey);
    static PyTorchStateDictError storageByteCountMismatch(const std::string& storageKey,
                                                          std::int64_t expected, std::int64_t actual);
    static PyTorchStateDictError nonContiguousTensor(const std::string& tensorName,
                                                     std::vector<std::int64_t> shape,
                                                     std::vector<std::int64_t> stride);
    static PyTorchStateDictError tensorOutOfBounds(const std::string& tensorName);
    static PyTorchStateDictError unknownTensorDescriptor(const std::string& tensorName);
    static PyTorchStateDictError missingDataPickle();

    // The text the case carries: the detail of malformedZIP and malformedPickle; the entry,
    // tensor or storage-type name; the storage key; the version or byte-order text; the module of
    // a rejected global. Empty for missingDataPickle and for the numeric cases.
    const std::string& subject() const noexcept { return subject_; }
    // The name of a rejected global (unsupportedPickleGlobal).
    const std::string& globalName() const noexcept { return globalName_; }
    // The compression method, the data.pkl byte count, the pickle protocol, the opcode, or the
    // expected byte count of a storage, by case.
    std::int64_t value() const noexcept { return value_; }
    // The offset of a refused opcode, or the actual byte count of a storage.
    std::int64_t secondValue() const noexcept { return secondValue_; }
    // The metadata of a tensor that is not C-contiguous.
    const std::vector<std::int64_t>& shape() const noexcept { return shape_; }
    const std::vector<std::int64_t>& stride() const noexcept { return stride_; }

    bool operator==(const PyTorchStateDictError& other) const;

private:
    PyTorchStateDictError(Case errorCase, const std::string& message);

    std::string subject_;
    std::string globalName_;
    std::int64_t value_ = 0;
    std::int64_t secondValue_ = 0;
    std::vector<std::int64_t> shape_;
    std::vector<std::int64_t> stride_;
};

}  // namespace zandrel
