#pragma once

#include <torch/nn/module.h>

#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "tensor/ParameterTree.hpp"

namespace zandrel {

// What an update checks before it changes anything.
struct VerifyUpdate {
    // Every tensor given names a parameter of the module.
    bool noUnusedKeys = false;
    // Every parameter of the module is given a tensor.
    bool allModelKeysSet = false;
    // Every tensor has the shape of the parameter it replaces.
    bool shapeMismatch = false;

    static constexpr VerifyUpdate none() { return {}; }
    static constexpr VerifyUpdate all() { return {true, true, true}; }

    bool operator==(const VerifyUpdate&) const = default;
};

// The module's parameters as a tree: its own parameters in registration order, then one entry per
// child (a list for a ModuleList, otherwise a dictionary; an empty dictionary for a child without
// parameters). Frozen parameters included.
ParameterTree parameters(const torch::nn::Module& module);

// parameters() without the frozen ones (those that do not require gradients); placeholders keep
// list positions.
ParameterTree trainableParameters(const torch::nn::Module& module);

// Gives the parameters named in `parameters` (a partial tree, e.g. treeUnflatten of a checkpoint)
// the tensors it holds. The parameter objects stay and take on the new data, dtype and shape, so
// members holding them and optimizers see the change, and a tensor viewing a mapped file is not
// copied. A parameter given a tensor that cannot carry gradients (integer codes) stops requiring
// them. Checks everything first and changes nothing when a check fails: ModuleError unusedParameters,
// missingParameters, shapeMismatch as `verify` asks, and invalidValue always.
void update(torch::nn::Module& module, const ParameterTree& parameters,
            VerifyUpdate verify = VerifyUpdate::all());

// update() for dotted names as a checkpoint gives them ("layers.3.mlp.down_proj.weight"). The names
// are outside input, so each is first followed through the module: one that leaves it (a key that
// is neither a parameter nor a child, or a list position the list does not have) is unused, and
// only the others are made into a tree. A name can thus never make the tree larger than the module
// ("m.1048576" builds no list at all). Unused names are reported as update() reports them; names
// the module has, malformed paths and conflicts among them fail as in treeUnflatten and update().
void updateFlat(torch::nn::Module& module, const FlatParameters& parameters,
                VerifyUpdate verify = VerifyUpdate::all());

// The modules without children, with their dotted paths ("layers.3.mlp.down_proj"), in
// registration order.
std::vector<std::pair<std::string, std::shared_ptr<torch::nn::Module>>> leafModules(
    const torch::nn::Module& module);

// Replaces the sub-module at each dotted path. Each replaced module's parent must be a
// zandrel::Module that accepts the replacement (see Module::acceptsChild). Checks all paths
// first: ModuleError noSuchModule, incompatibleModule.
void updateModules(torch::nn::Module& module,
                   const std::vector<std::pair<std::string, std::shared_ptr<torch::nn::Module>>>& modules);

// Marks the module's own parameters (only those named `keys`, when given), and with `recurse`
// those of every descendant, as not trainable.
void freeze(torch::nn::Module& module, bool recurse = true,
            const std::optional<std::vector<std::string>>& keys = std::nullopt);

// The reverse of freeze. Tensors that cannot carry gradients (packed integer codes) stay frozen.
void unfreeze(torch::nn::Module& module, bool recurse = true,
              const std::optional<std::vector<std::string>>& keys = std::nullopt);

// Whether `module` is a T or derives from it.
template <typename T>
bool isKind(const torch::nn::Module& module) {
    return dynamic_cast<const T*>(&module) != nullptr;
}

// Whether `module` is a T and not a type derived from it.
template <typename T>
bool isExactly(const torch::nn::Module& module) {
    return typeid(module) == typeid(T);
}

}  // namespace zandrel
