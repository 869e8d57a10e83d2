#pragma once

#include <ATen/core/Tensor.h>

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zandrel {

// Parameters as the networks nest them: dictionaries keyed by attribute name (in the order the
// attributes were made), lists of positions, tensors at the leaves. An empty dictionary stands
// for an entry without parameters, so that list positions survive.
class ParameterTree {
public:
    struct Entry;
    using Dictionary = std::vector<Entry>;
    using List = std::vector<ParameterTree>;

    // The empty dictionary.
    ParameterTree();
    explicit ParameterTree(at::Tensor tensor);
    explicit ParameterTree(Dictionary dictionary);
    explicit ParameterTree(List list);

    bool isTensor() const noexcept;
    bool isDictionary() const noexcept;
    bool isList() const noexcept;
    // A dictionary or list without entries (a tensor is never empty).
    bool isEmpty() const noexcept;

    // Each throws std::bad_variant_access when the node is of another kind.
    const at::Tensor& tensor() const;
    const Dictionary& dictionary() const;
    const List& list() const;

    // The entry of a dictionary node under `key`, or null (also for lists and tensors).
    const ParameterTree* find(std::string_view key) const;

private:
    std::variant<Dictionary, List, at::Tensor> value_;
};

struct ParameterTree::Entry {
    std::string key;
    ParameterTree value;
};

// Dotted parameter paths and their tensors, in tree order.
using FlatParameters = std::vector<std::pair<std::string, at::Tensor>>;

// The tensors of `tree` under their dotted paths ("layers.0.attn.q_proj.weight"): keys joined
// with ".", list positions as decimal indices, depth first in entry order. Empty nodes give no
// path.
FlatParameters treeFlatten(const ParameterTree& tree);

// The tree whose treeFlatten gives `parameters` back (up to order and empty placeholders). A level
// whose keys are all decimal indices of distinct value becomes a list, sorted by index, with empty
// dictionaries in the gaps; any other level becomes a dictionary in the order its keys first
// appear. Fails with ModuleError (invalidPath) on an empty path component and (conflictingPaths)
// when one path is both a tensor and a prefix of another, or appears twice.
ParameterTree treeUnflatten(const FlatParameters& parameters);

}  // namespace zandrel
