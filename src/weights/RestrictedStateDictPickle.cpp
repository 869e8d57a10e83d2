#include "weights/RestrictedStateDictPickle.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "weights/PyTorchStateDictError.hpp"
#include "weights/UTF8Text.hpp"

namespace zandrel {

namespace {

constexpr std::string_view bareTensorName = "__tensor__";

namespace opcode {
constexpr std::uint8_t mark = 0x28;
constexpr std::uint8_t emptyTuple = 0x29;
constexpr std::uint8_t stop = 0x2E;
constexpr std::uint8_t binInt = 0x4A;
constexpr std::uint8_t binInt1 = 0x4B;
constexpr std::uint8_t binInt2 = 0x4D;
constexpr std::uint8_t binPersistentID = 0x51;
constexpr std::uint8_t reduce = 0x52;
constexpr std::uint8_t binUnicode = 0x58;
constexpr std::uint8_t build = 0x62;
constexpr std::uint8_t global = 0x63;
constexpr std::uint8_t binGet = 0x68;
constexpr std::uint8_t longBinGet = 0x6A;
constexpr std::uint8_t binPut = 0x71;
constexpr std::uint8_t longBinPut = 0x72;
constexpr std::uint8_t setItem = 0x73;
constexpr std::uint8_t tuple = 0x74;
constexpr std::uint8_t setItems = 0x75;
constexpr std::uint8_t emptyDictionary = 0x7D;
constexpr std::uint8_t proto = 0x80;
constexpr std::uint8_t tuple1 = 0x85;
constexpr std::uint8_t tuple2 = 0x86;
constexpr std::uint8_t tuple3 = 0x87;
constexpr std::uint8_t newFalse = 0x89;
}  // namespace opcode

PyTorchStateDictError malformed(const std::string& detail) {
    return PyTorchStateDictError::malformedPickle(detail);
}

// Counts every allocation of one parse against the limit of its stream and refuses the one that
// would pass it, so that no way of sharing and changing values can make the reader hold more.
class ParseMemory final : public std::pmr::memory_resource {
public:
    explicit ParseMemory(std::size_t limit) : limit_(limit) {}
    ParseMemory(const ParseMemory&) = delete;
    ParseMemory& operator=(const ParseMemory&) = delete;

    // For what the caller receives: it is held as long as the result, so it is never given back.
    void chargeResult(std::size_t bytes) {
        admit(bytes);
        record(bytes);
    }

    RestrictedStateDictPickle::MemoryUse use() const noexcept { return {peak_, limit_}; }

private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        admit(bytes);
        void* memory = std::pmr::new_delete_resource()->allocate(bytes, alignment);
        record(bytes);
        return memory;
    }

    void do_deallocate(void* memory, std::size_t bytes, std::size_t alignment) override {
        std::pmr::new_delete_resource()->deallocate(memory, bytes, alignment);
        held_ -= bytes;
    }

    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }

    void admit(std::size_t bytes) const {
        if (bytes > limit_ - held_) {
            throw malformed("shared values expand beyond the size limit");
        }
    }

    void record(std::size_t bytes) noexcept {
        held_ += bytes;
        peak_ = std::max(peak_, held_);
    }

    std::size_t limit_;
    std::size_t held_ = 0;
    std::size_t peak_ = 0;
};

struct Value;
using ValuePointer = std::shared_ptr<Value>;
using Values = std::pmr::vector<ValuePointer>;
using Text = std::pmr::string;

struct Marker {};

struct PickleGlobal {
    enum class Kind { storage, orderedDictionary, rebuildTensorV2 };
    Kind kind = Kind::orderedDictionary;
    PyTorchTensorDataType dataType = PyTorchTensorDataType::float32;
};

struct Tuple {
    Values items;
    // Known when the tuple is made, so that checking a shared shape costs nothing however often
    // a stream reuses it.
    bool allIntegers = true;
};

struct Dictionary {
    // Keys are text values; sharing them keeps a memoised long key from being copied per use.
    std::pmr::vector<std::pair<ValuePointer, ValuePointer>> entries;
    // Views into the key values above, which the entries keep alive.
    std::pmr::unordered_set<std::string_view> keys;
    // The BUILD metadata test, remembered because a shared dictionary can be offered many times.
    mutable std::optional<bool> isSafeMetadata;
};

struct StorageValue {
    Text key;
    PyTorchTensorDataType dataType = PyTorchTensorDataType::float32;
    std::int64_t elementCount = 0;
};

struct TensorValue {
    // Shared with the stream's values: a storage that many tensors view is held once.
    ValuePointer storage;
    std::int64_t storageOffset = 0;
    // Integer tuples, shared with the stream's values.
    ValuePointer shape;
    ValuePointer stride;
    bool requiresGradient = false;
};

struct Value {
    std::variant<Marker, bool, std::int64_t, Text, PickleGlobal, StorageValue, Tuple, Dictionary, TensorValue>
        content;
    // 1 for a value that holds no other value.
    std::size_t depth = 1;
};

template <typename T>
const T* as(const ValuePointer& value) {
    return std::get_if<T>(&value->content);
}

const Text* asText(const ValuePointer& value) {
    return as<Text>(value);
}

bool isASCIIDecimal(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isAllowedLocation(std::string_view location) {
    constexpr std::string_view gpuPrefix = "cuda:";
    if (location == "cpu") {
        return true;
    }
    return location.size() > gpuPrefix.size() && location.starts_with(gpuPrefix) &&
           isASCIIDecimal(location.substr(gpuPrefix.size()));
}

std::vector<std::int64_t> integersOf(const ValuePointer& tupleValue) {
    const auto& items = as<Tuple>(tupleValue)->items;
    std::vector<std::int64_t> integers;
    integers.reserve(items.size());
    for (const ValuePointer& item : items) {
        integers.push_back(*as<std::int64_t>(item));
    }
    return integers;
}

class PickleMachine {
public:
    explicit PickleMachine(std::span<const std::byte> data)
        : data_(data),
          memory_(RestrictedStateDictPickle::memoryLimit(data.size())),
          stack_(&memory_),
          memo_(&memory_) {}

    RestrictedStateDictPickle::MemoryUse memoryUse() const noexcept { return memory_.use(); }

    std::vector<ParsedTensor> run() {
        readHeader();
        while (true) {
            if (index_ >= data_.size()) {
                throw malformed("missing STOP opcode");
            }
            const std::size_t offset = index_;
            const std::uint8_t code = readByte();
            if (code == opcode::stop) {
                return finish();
            }
            execute(code, offset);
        }
    }

private:
    void readHeader() {
        if (data_.empty() || static_cast<std::uint8_t>(data_[0]) != opcode::proto) {
            throw PyTorchStateDictError::unsupportedPickleProtocol(-1);
        }
        index_ = 1;
        const std::uint8_t protocol = readByte();
        if (protocol != 2) {
            throw PyTorchStateDictError::unsupportedPickleProtocol(protocol);
        }
    }

    void execute(std::uint8_t code, std::size_t offset) {
        switch (code) {
            case opcode::mark:
                push(make(Marker{}));
                return;
            case opcode::emptyTuple:
                push(makeTuple(values()));
                return;
            case opcode::binInt:
                push(make(std::int64_t{static_cast<std::int32_t>(readUInt32())}));
                return;
            case opcode::binInt1:
                push(make(std::int64_t{readByte()}));
                return;
            case opcode::binInt2: {
                const std::uint32_t low = readByte();
                push(make(std::int64_t{low | static_cast<std::uint32_t>(readByte()) << 8}));
                return;
            }
            case opcode::binPersistentID:
                persistentStorage();
                return;
            case opcode::reduce:
                reduce();
                return;
            case opcode::binUnicode:
                push(make(readUnicode()));
                return;
            case opcode::build:
                build();
                return;
            case opcode::global:
                push(make(readGlobal()));
                return;
            case opcode::binGet:
                push(memoized(readByte()));
                return;
            case opcode::longBinGet:
                push(memoized(readUInt32()));
                return;
            case opcode::binPut:
                memoize(readByte());
                return;
            case opcode::longBinPut: {
                const std::uint32_t index = readUInt32();
                if (index > RestrictedStateDictPickle::longMemoIndexLimit) {
                    throw malformed("invalid memo write");
                }
                memoize(index);
                return;
            }
            case opcode::setItem:
                setItem();
                return;
            case opcode::tuple:
                buildTuple();
                return;
            case opcode::setItems:
                setItems();
                return;
            case opcode::emptyDictionary:
                push(makeDictionary());
                return;
            case opcode::tuple1:
            case opcode::tuple2:
            case opcode::tuple3:
                buildFixedTuple(static_cast<std::size_t>(code - opcode::tuple1) + 1);
                return;
            case opcode::newFalse:
                push(make(false));
                return;
            default:
                throw PyTorchStateDictError::unsupportedPickleOpcode(code, static_cast<std::int64_t>(offset));
        }
    }

    std::uint8_t readByte() {
        if (index_ >= data_.size()) {
            throw malformed("unexpected end of data");
        }
        return static_cast<std::uint8_t>(data_[index_++]);
    }

    std::uint32_t readUInt32() {
        std::uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            value |= static_cast<std::uint32_t>(readByte()) << shift;
        }
        return value;
    }

    std::string_view bytesAt(std::size_t start, std::size_t length) const {
        return {reinterpret_cast<const char*>(data_.data() + start), length};
    }

    Text readUnicode() {
        const std::uint32_t length = readUInt32();
        if (length > RestrictedStateDictPickle::textByteLimit || length > data_.size() - index_) {
            throw malformed("invalid BINUNICODE length");
        }
        const std::string_view text = bytesAt(index_, length);
        index_ += length;
        if (!isValidUTF8(text) || text.find('\0') != std::string_view::npos) {
            throw malformed("invalid BINUNICODE text");
        }
        return Text(text, &memory_);
    }

    std::string readLine() {
        // 257 bytes of name and its newline: longer names than any legitimate global.
        constexpr std::size_t scanLimit = 258;
        const std::size_t start = index_;
        const std::size_t limit = std::min(data_.size(), start + scanLimit);
        std::size_t newline = start;
        while (newline < limit && static_cast<char>(data_[newline]) != '\n') {
            ++newline;
        }
        if (newline == limit) {
            throw malformed("unterminated GLOBAL name");
        }
        index_ = newline + 1;
        const std::string_view line = bytesAt(start, newline - start);
        if (line.empty() || std::any_of(line.begin(), line.end(), [](char c) { return (c & 0x80) != 0; })) {
            throw malformed("invalid GLOBAL name");
        }
        return std::string(line);
    }

    PickleGlobal readGlobal() {
        const std::string module = readLine();
        const std::string name = readLine();
        if (module == "torch._utils" && name == "_rebuild_tensor_v2") {
            return {PickleGlobal::Kind::rebuildTensorV2};
        }
        if (module == "collections" && name == "OrderedDict") {
            return {PickleGlobal::Kind::orderedDictionary};
        }
        if (module == "torch") {
            const auto dataType = pyTorchTensorDataTypeForStorageClass(name);
            if (!dataType) {
                throw PyTorchStateDictError::unsupportedStorageType(name);
            }
            return {PickleGlobal::Kind::storage, *dataType};
        }
        throw PyTorchStateDictError::unsupportedPickleGlobal(module, name);
    }

    template <typename Content>
    ValuePointer make(Content content, std::size_t depth = 1) {
        if (depth > RestrictedStateDictPickle::nestingLimit) {
            throw malformed("nesting limit exceeded");
        }
        return std::allocate_shared<Value>(std::pmr::polymorphic_allocator<Value>(&memory_),
                                           Value{std::move(content), depth});
    }

    ValuePointer makeDictionary() {
        return make(Dictionary{decltype(Dictionary::entries)(&memory_), decltype(Dictionary::keys)(&memory_),
                               std::nullopt});
    }

    Values values() { return Values(&memory_); }

    ValuePointer makeTuple(Values items) {
        std::size_t childDepth = 0;
        bool allIntegers = true;
        for (const ValuePointer& item : items) {
            childDepth = std::max(childDepth, item->depth);
            allIntegers = allIntegers && as<std::int64_t>(item) != nullptr;
        }
        return make(Tuple{std::move(items), allIntegers}, childDepth + 1);
    }

    void push(ValuePointer value) {
        if (stack_.size() >= RestrictedStateDictPickle::stackLimit) {
            throw malformed("stack limit exceeded");
        }
        stack_.push_back(std::move(value));
    }

    ValuePointer pop() {
        if (stack_.empty()) {
            throw malformed("stack underflow");
        }
        ValuePointer value = std::move(stack_.back());
        stack_.pop_back();
        return value;
    }

    ValuePointer memoized(std::uint32_t index) const {
        const auto found = memo_.find(index);
        if (found == memo_.end()) {
            throw malformed("unknown memo index " + std::to_string(index));
        }
        return found->second;
    }

    // The memo keeps the value as it is now: values are never changed once shared, so holding a
    // reference is as good as a copy.
    void memoize(std::uint32_t index) {
        if (stack_.empty() || memo_.contains(index)) {
            throw malformed("invalid memo write");
        }
        memo_.emplace(index, stack_.back());
    }

    // A dictionary that nothing else refers to is changed in place; a shared one is copied first,
    // and the copy counts against the memory limit like everything else.
    ValuePointer changeable(ValuePointer dictionary) {
        if (dictionary.use_count() == 1) {
            return dictionary;
        }
        const Dictionary& original = *as<Dictionary>(dictionary);
        return make(Dictionary{decltype(Dictionary::entries)(original.entries, &memory_),
                               decltype(Dictionary::keys)(original.keys, &memory_), std::nullopt},
                    dictionary->depth);
    }

    static bool append(const ValuePointer& dictionary, ValuePointer key, ValuePointer value) {
        auto& entries = std::get<Dictionary>(dictionary->content);
        const Text* text = asText(key);
        if (text == nullptr || !entries.keys.insert(*text).second) {
            return false;
        }
        dictionary->depth = std::max({dictionary->depth, key->depth + 1, value->depth + 1});
        entries.entries.emplace_back(std::move(key), std::move(value));
        entries.isSafeMetadata.reset();
        return true;
    }

    void checkDepth(const ValuePointer& value) const {
        if (value->depth > RestrictedStateDictPickle::nestingLimit) {
            throw malformed("nesting limit exceeded");
        }
    }

    void setItem() {
        ValuePointer value = pop();
        ValuePointer key = pop();
        ValuePointer dictionary = pop();
        const Text* text = asText(key);
        if (as<Dictionary>(dictionary) == nullptr || text == nullptr ||
            as<Dictionary>(dictionary)->keys.contains(*text)) {
            throw malformed("SETITEM requires a unique string key and dictionary");
        }
        dictionary = changeable(std::move(dictionary));
        append(dictionary, std::move(key), std::move(value));
        checkDepth(dictionary);
        push(std::move(dictionary));
    }

    std::optional<std::size_t> topmostMarker() const {
        for (std::size_t position = stack_.size(); position-- > 0;) {
            if (as<Marker>(stack_[position]) != nullptr) {
                return position;
            }
        }
        return std::nullopt;
    }

    void setItems() {
        const auto marker = topmostMarker();
        if (!marker || *marker == 0 || as<Dictionary>(stack_[*marker - 1]) == nullptr) {
            throw malformed("SETITEMS is missing its dictionary marker");
        }
        const std::size_t itemCount = stack_.size() - *marker - 1;
        if (itemCount % 2 != 0) {
            throw malformed("SETITEMS contains an odd number of values");
        }
        Values items(std::make_move_iterator(stack_.begin() + static_cast<std::ptrdiff_t>(*marker) + 1),
                     std::make_move_iterator(stack_.end()), &memory_);
        ValuePointer dictionary = std::move(stack_[*marker - 1]);
        stack_.resize(*marker - 1);
        if (itemCount > 0) {
            dictionary = changeable(std::move(dictionary));
        }
        for (std::size_t item = 0; item < itemCount; item += 2) {
            if (!append(dictionary, std::move(items[item]), std::move(items[item + 1]))) {
                throw malformed("state dictionary contains an invalid or duplicate key");
            }
        }
        checkDepth(dictionary);
        push(std::move(dictionary));
    }

    void buildTuple() {
        const auto marker = topmostMarker();
        if (!marker) {
            throw malformed("TUPLE has no marker");
        }
        Values items(std::make_move_iterator(stack_.begin() + static_cast<std::ptrdiff_t>(*marker) + 1),
                     std::make_move_iterator(stack_.end()), &memory_);
        stack_.resize(*marker);
        push(makeTuple(std::move(items)));
    }

    void buildFixedTuple(std::size_t count) {
        if (stack_.size() < count) {
            throw malformed("truncated fixed tuple");
        }
        Values items(std::make_move_iterator(stack_.end() - static_cast<std::ptrdiff_t>(count)),
                     std::make_move_iterator(stack_.end()), &memory_);
        stack_.resize(stack_.size() - count);
        push(makeTuple(std::move(items)));
    }

    void persistentStorage() {
        const ValuePointer identifier = pop();
        const Tuple* fields = as<Tuple>(identifier);
        const auto invalid = [] { return malformed("invalid persistent storage identifier"); };
        if (fields == nullptr || fields->items.size() != 5) {
            throw invalid();
        }
        const auto& items = fields->items;
        const Text* tag = asText(items[0]);
        const PickleGlobal* type = as<PickleGlobal>(items[1]);
        const Text* key = asText(items[2]);
        const Text* location = asText(items[3]);
        const std::int64_t* elementCount = as<std::int64_t>(items[4]);
        if (tag == nullptr || *tag != "storage" || type == nullptr ||
            type->kind != PickleGlobal::Kind::storage || key == nullptr || key->empty() ||
            !isASCIIDecimal(*key) || location == nullptr || !isAllowedLocation(*location) ||
            elementCount == nullptr || *elementCount < 0) {
            throw invalid();
        }
        // The device a tensor was saved from does not matter: every tensor is loaded the same way.
        push(make(StorageValue{Text(*key, &memory_), type->dataType, *elementCount}));
    }

    void reduce() {
        const ValuePointer arguments = pop();
        const ValuePointer callable = pop();
        const Tuple* tuple = as<Tuple>(arguments);
        const PickleGlobal* global = as<PickleGlobal>(callable);
        if (tuple == nullptr || global == nullptr) {
            throw malformed("REDUCE requires a whitelisted global and tuple");
        }
        switch (global->kind) {
            case PickleGlobal::Kind::orderedDictionary:
                if (!tuple->items.empty()) {
                    throw malformed("OrderedDict constructor received arguments");
                }
                push(makeDictionary());
                return;
            case PickleGlobal::Kind::rebuildTensorV2:
                push(rebuildTensor(tuple->items));
                return;
            case PickleGlobal::Kind::storage:
                break;
        }
        throw malformed("storage globals cannot be reduced");
    }

    ValuePointer rebuildTensor(const Values& arguments) {
        const auto isIntegerTuple = [](const ValuePointer& value) {
            const Tuple* tuple = as<Tuple>(value);
            return tuple != nullptr && tuple->allIntegers;
        };
        const auto isEmptyDictionary = [](const ValuePointer& value) {
            const Dictionary* dictionary = as<Dictionary>(value);
            return dictionary != nullptr && dictionary->entries.empty();
        };
        if (arguments.size() != 6 || as<StorageValue>(arguments[0]) == nullptr ||
            as<std::int64_t>(arguments[1]) == nullptr || !isIntegerTuple(arguments[2]) ||
            !isIntegerTuple(arguments[3]) || as<bool>(arguments[4]) == nullptr ||
            !isEmptyDictionary(arguments[5])) {
            throw malformed("invalid _rebuild_tensor_v2 arguments");
        }
        TensorValue tensor{arguments[0], *as<std::int64_t>(arguments[1]), arguments[2], arguments[3],
                           *as<bool>(arguments[4])};
        return make(std::move(tensor), std::max(arguments[2]->depth, arguments[3]->depth) + 1);
    }

    static bool isSafeOrderedDictionaryMetadata(const ValuePointer& value) {
        const Dictionary* metadata = as<Dictionary>(value);
        if (metadata == nullptr) {
            return false;
        }
        if (!metadata->isSafeMetadata) {
            metadata->isSafeMetadata =
                std::all_of(metadata->entries.begin(), metadata->entries.end(), [](const auto& entry) {
                    const Dictionary* module = as<Dictionary>(entry.second);
                    return module != nullptr && module->entries.size() == 1 &&
                           *asText(module->entries.front().first) == "version" &&
                           as<std::int64_t>(module->entries.front().second) != nullptr;
                });
        }
        return *metadata->isSafeMetadata;
    }

    // Only the module-version metadata PyTorch attaches to a state dictionary may be built in;
    // it is checked and dropped.
    void build() {
        const ValuePointer state = pop();
        ValuePointer object = pop();
        const Dictionary* stateEntries = as<Dictionary>(state);
        if (as<Dictionary>(object) == nullptr || stateEntries == nullptr ||
            stateEntries->entries.size() != 1 ||
            *asText(stateEntries->entries.front().first) != "_metadata" ||
            !isSafeOrderedDictionaryMetadata(stateEntries->entries.front().second)) {
            throw malformed("BUILD only accepts OrderedDict tensor metadata");
        }
        push(std::move(object));
    }

    // What the caller receives is counted too: a storage or a shape shared by many keys becomes
    // one copy per tensor here.
    ParsedTensor parsedTensor(const Text& name, const TensorValue& tensor) {
        const StorageValue& storage = *as<StorageValue>(tensor.storage);
        const std::size_t dimensions =
            as<Tuple>(tensor.shape)->items.size() + as<Tuple>(tensor.stride)->items.size();
        memory_.chargeResult(name.size() + storage.key.size() + dimensions * sizeof(std::int64_t));
        return {std::string(name),
                ParsedStorage{std::string(storage.key), storage.dataType, storage.elementCount},
                tensor.storageOffset,
                integersOf(tensor.shape),
                integersOf(tensor.stride),
                tensor.requiresGradient};
    }

    std::vector<ParsedTensor> results(std::size_t count) {
        memory_.chargeResult(count * sizeof(ParsedTensor));
        std::vector<ParsedTensor> tensors;
        tensors.reserve(count);
        return tensors;
    }

    std::vector<ParsedTensor> finish() {
        const auto notOneStateDictionary = [] {
            return malformed("STOP did not terminate one state dictionary");
        };
        if (index_ != data_.size() || stack_.size() != 1) {
            throw notOneStateDictionary();
        }
        const ValuePointer& top = stack_.front();
        if (const TensorValue* tensor = as<TensorValue>(top)) {
            std::vector<ParsedTensor> tensors = results(1);
            tensors.push_back(parsedTensor(Text(bareTensorName, &memory_), *tensor));
            return tensors;
        }
        const Dictionary* dictionary = as<Dictionary>(top);
        if (dictionary == nullptr) {
            throw notOneStateDictionary();
        }
        // Some trainers save {"generator": state_dict}; that one key means a wrapper, never a tensor.
        if (dictionary->entries.size() == 1 && *asText(dictionary->entries.front().first) == "generator") {
            dictionary = as<Dictionary>(dictionary->entries.front().second);
            if (dictionary == nullptr) {
                throw malformed("state-dict value 'generator' is not a tensor");
            }
        }
        std::vector<ParsedTensor> tensors = results(dictionary->entries.size());
        for (const auto& [key, value] : dictionary->entries) {
            const TensorValue* tensor = as<TensorValue>(value);
            if (tensor == nullptr) {
                throw malformed("state-dict value '" + std::string(*asText(key)) + "' is not a tensor");
            }
            tensors.push_back(parsedTensor(*asText(key), *tensor));
        }
        return tensors;
    }

    std::span<const std::byte> data_;
    std::size_t index_ = 0;
    // Declared before everything it holds, so that it outlives them.
    ParseMemory memory_;
    Values stack_;
    std::pmr::unordered_map<std::uint32_t, ValuePointer> memo_;
};

}  // namespace

std::size_t RestrictedStateDictPickle::memoryLimit(std::size_t streamBytes) noexcept {
    constexpr std::size_t largest = std::numeric_limits<std::size_t>::max();
    if (streamBytes > (largest - memoryAllowance) / memoryPerStreamByte) {
        return largest;
    }
    return memoryAllowance + memoryPerStreamByte * streamBytes;
}

std::vector<ParsedTensor> RestrictedStateDictPickle::parse() const {
    MemoryUse ignored;
    return parse(ignored);
}

std::vector<ParsedTensor> RestrictedStateDictPickle::parse(MemoryUse& use) const {
    PickleMachine machine(data_);
    try {
        std::vector<ParsedTensor> tensors = machine.run();
        use = machine.memoryUse();
        return tensors;
    } catch (...) {
        use = machine.memoryUse();
        throw;
    }
}

}  // namespace zandrel
