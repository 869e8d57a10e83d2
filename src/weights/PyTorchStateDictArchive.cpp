#include "weights/PyTorchStateDictArchive.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "platform/Unicode.hpp"
#include "weights/PyTorchStateDictError.hpp"
#include "weights/RestrictedStateDictPickle.hpp"

namespace zandrel {

namespace {

constexpr std::string_view pickleSuffix = "/data.pkl";
constexpr std::size_t rankLimit = 32;
constexpr std::size_t serializationIDByteLimit = 128;
constexpr std::size_t storageAlignmentByteLimit = 4;
constexpr std::int64_t largestStorageAlignment = 4096;

// Emptiness is checked by the callers, because each refuses it with its own error.
bool isASCIIDecimal(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::int64_t multiplied(std::int64_t left, std::int64_t right) {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(left, right, &product)) {
        throw PyTorchStateDictError::malformedPickle("integer overflow");
    }
    return product;
}

PyTorchTensorDescriptor validated(const ParsedTensor& parsed) {
    if (parsed.shape.size() > rankLimit || parsed.shape.size() != parsed.stride.size()) {
        throw PyTorchStateDictError::malformedPickle("tensor '" + parsed.name +
                                                     "' has invalid rank metadata");
    }
    if (parsed.storageOffset < 0 || std::any_of(parsed.shape.begin(), parsed.shape.end(),
                                                [](std::int64_t dimension) { return dimension < 0; })) {
        throw PyTorchStateDictError::tensorOutOfBounds(parsed.name);
    }
    // An empty tensor places no element, so its strides say nothing about any byte: PyTorch calls
    // every empty tensor contiguous, and writes them with strides of its own choosing.
    const bool empty = std::any_of(parsed.shape.begin(), parsed.shape.end(),
                                   [](std::int64_t dimension) { return dimension == 0; });
    // Strides of dimensions of length 1 must match too: the bytes would be the same, but a
    // checkpoint that says otherwise was not written the way this reader expects.
    std::int64_t elementCount = 1;
    for (std::size_t dimension = parsed.shape.size(); !empty && dimension-- > 0;) {
        if (parsed.stride[dimension] != elementCount) {
            throw PyTorchStateDictError::nonContiguousTensor(parsed.name, parsed.shape, parsed.stride);
        }
        elementCount = multiplied(elementCount, parsed.shape[dimension]);
    }
    if (empty) {
        elementCount = 0;
    }
    const std::int64_t storageCount = parsed.storage.elementCount;
    if (storageCount < parsed.storageOffset || storageCount - parsed.storageOffset < elementCount) {
        throw PyTorchStateDictError::tensorOutOfBounds(parsed.name);
    }
    return {parsed.name,        parsed.shape,         parsed.stride, parsed.storage.dataType,
            parsed.storage.key, parsed.storageOffset, storageCount,  parsed.requiresGradient};
}

std::string pickleMemberName(const MappedStoredZIP& zip) {
    std::optional<std::string> found;
    for (const auto& [name, entry] : zip.entries()) {
        if (name.ends_with(pickleSuffix)) {
            if (found) {
                throw PyTorchStateDictError::missingDataPickle();
            }
            found = name;
        }
    }
    if (!found || found->size() == pickleSuffix.size()) {
        throw PyTorchStateDictError::missingDataPickle();
    }
    return *found;
}

bool isStorageAlignment(std::string_view text) {
    if (text.empty() || text.size() > storageAlignmentByteLimit || !isASCIIDecimal(text)) {
        return false;
    }
    const std::int64_t value = std::stoll(std::string(text));
    return value >= 1 && value <= largestStorageAlignment && (value & (value - 1)) == 0;
}

}  // namespace

PyTorchStateDictArchive::PyTorchStateDictArchive(const std::filesystem::path& path, bool verifyEntryChecksums)
    : zip_(path, verifyEntryChecksums) {
    const std::string pickleName = pickleMemberName(zip_);
    const std::string prefix = pickleName.substr(0, pickleName.size() - pickleSuffix.size());
    const auto& entries = zip_.entries();

    const std::string version = trimmed(zip_.utf8Entry(prefix + "/version"));
    if (version != "3") {
        throw PyTorchStateDictError::unsupportedArchiveVersion(version);
    }
    const std::string byteOrderName = prefix + "/byteorder";
    if (entries.contains(byteOrderName)) {
        const std::string byteOrder = trimmed(zip_.utf8Entry(byteOrderName));
        if (byteOrder != "little") {
            throw PyTorchStateDictError::unsupportedByteOrder(byteOrder);
        }
    }

    const StoredZIPEntry& pickle = entries.at(pickleName);
    zip_.verifyChecksum(pickle);
    if (pickle.dataRange.size() > pickleByteLimit) {
        throw PyTorchStateDictError::pickleTooLarge(static_cast<std::int64_t>(pickle.dataRange.size()));
    }
    const std::vector<ParsedTensor> parsed = RestrictedStateDictPickle(zip_.data(pickle)).parse();

    // Storage keys in the order tensors first use them, with the metadata of that first use.
    std::vector<ParsedStorage> storages;
    std::map<std::string, std::size_t, std::less<>> storageIndexByKey;
    tensors_.reserve(parsed.size());
    for (const ParsedTensor& tensor : parsed) {
        if (tensorIndexByName_.contains(tensor.name)) {
            throw PyTorchStateDictError::duplicateTensorName(tensor.name);
        }
        PyTorchTensorDescriptor descriptor = validated(tensor);
        const auto [known, isNew] = storageIndexByKey.try_emplace(tensor.storage.key, storages.size());
        if (isNew) {
            storages.push_back(tensor.storage);
        } else if (storages[known->second].dataType != tensor.storage.dataType ||
                   storages[known->second].elementCount != tensor.storage.elementCount) {
            throw PyTorchStateDictError::malformedPickle("storage '" + tensor.storage.key +
                                                         "' has conflicting metadata");
        }
        tensorIndexByName_.emplace(tensor.name, tensors_.size());
        tensors_.push_back(std::move(descriptor));
    }

    const std::string storagePrefix = prefix + "/data/";
    for (const auto& [name, entry] : entries) {
        if (name.starts_with(storagePrefix)) {
            const std::string key = name.substr(storagePrefix.size());
            if (key.empty() || !isASCIIDecimal(key)) {
                throw PyTorchStateDictError::unsafeArchivePath(name);
            }
            storageEntryByKey_.emplace(key, entry);
        }
    }
    for (const ParsedStorage& storage : storages) {
        const auto member = storageEntryByKey_.find(storage.key);
        if (member == storageEntryByKey_.end()) {
            throw PyTorchStateDictError::missingStorage(storage.key);
        }
        const std::int64_t expected = multiplied(storage.elementCount, byteCount(storage.dataType));
        const std::int64_t actual = member->second.uncompressedSize;
        if (actual != expected) {
            throw PyTorchStateDictError::storageByteCountMismatch(storage.key, expected, actual);
        }
    }
    for (const auto& [key, entry] : storageEntryByKey_) {
        if (!storageIndexByKey.contains(key)) {
            throw PyTorchStateDictError::unusedStorage(key);
        }
    }

    std::set<std::string, std::less<>> allowed = {pickleName, prefix + "/version", byteOrderName};
    for (const auto& [key, entry] : storageEntryByKey_) {
        allowed.insert(entry.name);
    }
    const std::string serializationIDName = prefix + "/.data/serialization_id";
    if (entries.contains(serializationIDName)) {
        const std::string identifier = zip_.utf8Entry(serializationIDName);
        if (identifier.empty() || identifier.size() > serializationIDByteLimit ||
            !isASCIIDecimal(identifier)) {
            throw PyTorchStateDictError::malformedZIP("invalid serialization identifier");
        }
        allowed.insert(serializationIDName);
    }
    const std::string formatVersionName = prefix + "/.format_version";
    if (entries.contains(formatVersionName)) {
        if (zip_.utf8Entry(formatVersionName) != "1") {
            throw PyTorchStateDictError::malformedZIP("invalid ZIP format version");
        }
        allowed.insert(formatVersionName);
    }
    // The alignment is only checked: members are read wherever the ZIP directory puts them.
    const std::string storageAlignmentName = prefix + "/.storage_alignment";
    if (entries.contains(storageAlignmentName)) {
        if (!isStorageAlignment(zip_.utf8Entry(storageAlignmentName))) {
            throw PyTorchStateDictError::malformedZIP("invalid storage alignment");
        }
        allowed.insert(storageAlignmentName);
    }
    for (const auto& [name, entry] : entries) {
        if (!allowed.contains(name)) {
            throw PyTorchStateDictError::unsafeArchivePath(name);
        }
    }
}

const PyTorchTensorDescriptor* PyTorchStateDictArchive::descriptor(std::string_view name) const {
    const auto found = tensorIndexByName_.find(name);
    return found == tensorIndexByName_.end() ? nullptr : &tensors_[found->second];
}

const PyTorchTensorDescriptor* PyTorchStateDictArchive::bareTensor() const {
    return tensors_.size() == 1 && tensors_.front().name == bareTensorName ? &tensors_.front() : nullptr;
}

std::span<const std::byte> PyTorchStateDictArchive::rawData(const PyTorchTensorDescriptor& descriptor) const {
    const PyTorchTensorDescriptor* own = this->descriptor(descriptor.name);
    if (own == nullptr || !(*own == descriptor)) {
        throw PyTorchStateDictError::unknownTensorDescriptor(descriptor.name);
    }
    const auto member = storageEntryByKey_.find(descriptor.storageKey);
    if (member == storageEntryByKey_.end()) {
        throw PyTorchStateDictError::missingStorage(descriptor.storageKey);
    }
    zip_.verifyChecksum(member->second);
    const std::int64_t elementSize = byteCount(descriptor.dataType);
    const std::int64_t offset = multiplied(descriptor.storageOffset, elementSize);
    const std::int64_t length = multiplied(descriptor.elementCount(), elementSize);
    const std::int64_t available = member->second.uncompressedSize;
    if (offset > available || available - offset < length) {
        throw PyTorchStateDictError::tensorOutOfBounds(descriptor.name);
    }
    return zip_.data(member->second)
        .subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

std::span<const std::byte> PyTorchStateDictArchive::rawData(std::string_view name) const {
    const PyTorchTensorDescriptor* found = descriptor(name);
    if (found == nullptr) {
        throw PyTorchStateDictError::unknownTensorDescriptor(std::string(name));
    }
    return rawData(*found);
}

}  // namespace zandrel
