#include "tensor/ParameterTree.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "tensor/ModuleError.hpp"

namespace zandrel {

ParameterTree::ParameterTree() : value_(Dictionary{}) {}
ParameterTree::ParameterTree(at::Tensor tensor) : value_(std::move(tensor)) {}
ParameterTree::ParameterTree(Dictionary dictionary) : value_(std::move(dictionary)) {}
ParameterTree::ParameterTree(List list) : value_(std::move(list)) {}

bool ParameterTree::isTensor() const noexcept {
    return std::holds_alternative<at::Tensor>(value_);
}
bool ParameterTree::isDictionary() const noexcept {
    return std::holds_alternative<Dictionary>(value_);
}
bool ParameterTree::isList() const noexcept {
    return std::holds_alternative<List>(value_);
}

bool ParameterTree::isEmpty() const noexcept {
    if (const auto* dictionary = std::get_if<Dictionary>(&value_)) {
        return dictionary->empty();
    }
    if (const auto* list = std::get_if<List>(&value_)) {
        return list->empty();
    }
    return false;
}

const at::Tensor& ParameterTree::tensor() const {
    return std::get<at::Tensor>(value_);
}
const ParameterTree::Dictionary& ParameterTree::dictionary() const {
    return std::get<Dictionary>(value_);
}
const ParameterTree::List& ParameterTree::list() const {
    return std::get<List>(value_);
}

const ParameterTree* ParameterTree::find(std::string_view key) const {
    const auto* dictionary = std::get_if<Dictionary>(&value_);
    if (dictionary == nullptr) {
        return nullptr;
    }
    const auto found = std::find_if(dictionary->begin(), dictionary->end(),
                                    [&](const Entry& entry) { return entry.key == key; });
    return found == dictionary->end() ? nullptr : &found->value;
}

namespace {

std::string joinPath(const std::string& prefix, std::string_view key) {
    return prefix.empty() ? std::string(key) : prefix + "." + std::string(key);
}

void flattenInto(const ParameterTree& tree, const std::string& prefix, FlatParameters& out) {
    if (tree.isTensor()) {
        out.emplace_back(prefix, tree.tensor());
    } else if (tree.isList()) {
        const auto& list = tree.list();
        for (std::size_t index = 0; index < list.size(); ++index) {
            flattenInto(list[index], joinPath(prefix, std::to_string(index)), out);
        }
    } else {
        for (const auto& entry : tree.dictionary()) {
            flattenInto(entry.value, joinPath(prefix, entry.key), out);
        }
    }
}

// A checkpoint names list positions itself; past this bound an index is taken as a plain key, so
// that a stray "layers.99999999" cannot make us build millions of placeholders.
constexpr std::size_t kLargestListIndex = std::size_t{1} << 20;

std::optional<std::size_t> listIndex(std::string_view key) {
    if (key.empty() || !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
    if (error != std::errc() || end != key.data() + key.size() || value > kLargestListIndex) {
        return std::nullopt;
    }
    return value;
}

struct PendingPath {
    std::string_view rest;
    const at::Tensor* tensor;
    const std::string* path;
};

[[noreturn]] void failInvalidPath(const std::string& path) {
    throw ModuleError(ModuleErrorCase::invalidPath, "Invalid parameter path \"" + path + "\"");
}

ParameterTree build(const std::vector<PendingPath>& pending);

ParameterTree buildChild(const std::vector<PendingPath>& group) {
    const auto leaf =
        std::find_if(group.begin(), group.end(), [](const PendingPath& item) { return item.rest.empty(); });
    if (leaf == group.end()) {
        return build(group);
    }
    if (group.size() > 1) {
        throw ModuleError(ModuleErrorCase::conflictingPaths,
                          "Conflicting parameter paths at \"" + *leaf->path + "\"");
    }
    return ParameterTree(*leaf->tensor);
}

ParameterTree build(const std::vector<PendingPath>& pending) {
    std::vector<std::string_view> keys;
    std::unordered_map<std::string_view, std::vector<PendingPath>> groups;
    for (const auto& item : pending) {
        const auto dot = item.rest.find('.');
        const std::string_view key = item.rest.substr(0, dot);
        const std::string_view next =
            dot == std::string_view::npos ? std::string_view() : item.rest.substr(dot + 1);
        if (key.empty() || (dot != std::string_view::npos && next.empty())) {
            failInvalidPath(*item.path);
        }
        auto [group, inserted] = groups.try_emplace(key);
        if (inserted) {
            keys.push_back(key);
        }
        group->second.push_back({next, item.tensor, item.path});
    }

    std::vector<std::pair<std::size_t, std::string_view>> indices;
    std::unordered_set<std::size_t> seen;
    for (const auto key : keys) {
        const auto index = listIndex(key);
        if (!index || !seen.insert(*index).second) {
            indices.clear();
            break;
        }
        indices.emplace_back(*index, key);
    }
    if (!indices.empty()) {
        std::sort(indices.begin(), indices.end());
        ParameterTree::List list(indices.back().first + 1);
        for (const auto& [index, key] : indices) {
            list[index] = buildChild(groups.at(key));
        }
        return ParameterTree(std::move(list));
    }

    ParameterTree::Dictionary dictionary;
    dictionary.reserve(keys.size());
    for (const auto key : keys) {
        dictionary.push_back({std::string(key), buildChild(groups.at(key))});
    }
    return ParameterTree(std::move(dictionary));
}

}  // namespace

FlatParameters treeFlatten(const ParameterTree& tree) {
    FlatParameters out;
    flattenInto(tree, "", out);
    return out;
}

ParameterTree treeUnflatten(const FlatParameters& parameters) {
    std::vector<PendingPath> pending;
    pending.reserve(parameters.size());
    for (const auto& [path, tensor] : parameters) {
        if (path.empty()) {
            failInvalidPath(path);
        }
        pending.push_back({path, &tensor, &path});
    }
    return build(pending);
}

}  // namespace zandrel
