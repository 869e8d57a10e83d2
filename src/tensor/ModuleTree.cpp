#include "tensor/ModuleTree.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "tensor/Module.hpp"
#include "tensor/ModuleError.hpp"

namespace zandrel {

namespace {

std::string joinPath(const std::string& prefix, std::string_view key) {
    if (prefix.empty()) {
        return std::string(key);
    }
    return key.empty() ? prefix : prefix + "." + std::string(key);
}

bool canRequireGradients(const at::Tensor& tensor) {
    return tensor.is_floating_point() || tensor.is_complex();
}

ParameterTree collect(const torch::nn::Module& module, bool trainableOnly) {
    const auto children = module.named_children();
    const auto* ours = dynamic_cast<const Module*>(&module);
    if (ours != nullptr && ours->isList()) {
        ParameterTree::List list;
        list.reserve(children.size());
        for (const auto& child : children) {
            list.push_back(collect(*child.value(), trainableOnly));
        }
        return ParameterTree(std::move(list));
    }
    ParameterTree::Dictionary entries;
    for (const auto& parameter : module.named_parameters(/*recurse=*/false)) {
        if (!trainableOnly || parameter.value().requires_grad()) {
            entries.push_back({parameter.key(), ParameterTree(parameter.value())});
        }
    }
    for (const auto& child : children) {
        entries.push_back({child.key(), collect(*child.value(), trainableOnly)});
    }
    return ParameterTree(std::move(entries));
}

// A tuple, as the update messages show shapes: "(2, 3)", "(3,)", "()".
std::string describeShape(at::IntArrayRef sizes) {
    std::string text = "(";
    for (std::size_t index = 0; index < sizes.size(); ++index) {
        text += (index == 0 ? "" : ", ") + std::to_string(sizes[index]);
    }
    return text + (sizes.size() == 1 ? ",)" : ")");
}

std::string describeNames(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::string text;
    for (const auto& name : names) {
        text += (text.empty() ? "" : ",\n") + name;
    }
    return text;
}

[[noreturn]] void failInvalidValue(const std::string& message) {
    throw ModuleError(ModuleErrorCase::invalidValue, message);
}

struct Assignment {
    std::string path;
    at::Tensor parameter;
    at::Tensor value;
};

// Everything an update would do, gathered before any of it is done.
struct UpdatePlan {
    VerifyUpdate verify;
    std::vector<Assignment> assignments;
    std::vector<std::string> unused;
    std::optional<std::string> firstShapeMismatch;
};

// The names of one module's parameters and children, looked up once however many checkpoint
// names pass through it.
class ModuleIndex {
public:
    struct Node {
        std::unordered_set<std::string> parameters;
        std::unordered_map<std::string, const torch::nn::Module*> children;
    };

    const Node& of(const torch::nn::Module& module) {
        const auto [found, isNew] = nodes_.try_emplace(&module);
        if (isNew) {
            for (const auto& parameter : module.named_parameters(/*recurse=*/false)) {
                found->second.parameters.insert(parameter.key());
            }
            for (const auto& child : module.named_children()) {
                found->second.children.emplace(child.key(), child.value().get());
            }
        }
        return found->second;
    }

private:
    std::unordered_map<const torch::nn::Module*, Node> nodes_;
};

// Whether the update has to look at `path` at all: false only when some key on the way is neither
// a parameter nor a child of the module reached. Paths that stop at a child, go on past a
// parameter or hold an empty component are kept, so that the update reports them as before.
bool staysInModule(ModuleIndex& index, const torch::nn::Module& root, std::string_view path) {
    const torch::nn::Module* current = &root;
    while (true) {
        const auto dot = path.find('.');
        const std::string key(path.substr(0, dot));
        const ModuleIndex::Node& node = index.of(*current);
        if (key.empty() || node.parameters.contains(key)) {
            return true;
        }
        const auto child = node.children.find(key);
        if (child == node.children.end()) {
            return false;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        current = child->second;
        path.remove_prefix(dot + 1);
    }
}

void planUpdate(const torch::nn::Module& module, const ParameterTree& tree, const std::string& prefix,
                UpdatePlan& plan) {
    const auto own = module.named_parameters(/*recurse=*/false);
    const auto children = module.named_children();
    const auto visit = [&](const std::string& key, const ParameterTree& entry) {
        if (entry.isEmpty()) {
            return;
        }
        const std::string path = joinPath(prefix, key);
        if (const auto* parameter = own.find(key)) {
            if (!entry.isTensor()) {
                failInvalidValue("Received a tree of parameters for the parameter " + path);
            }
            const at::Tensor& value = entry.tensor();
            if (!value.defined()) {
                failInvalidValue("Received an undefined tensor for the parameter " + path);
            }
            if (plan.verify.shapeMismatch && !plan.firstShapeMismatch &&
                parameter->sizes() != value.sizes()) {
                plan.firstShapeMismatch = "Expected shape " + describeShape(parameter->sizes()) +
                                          " but received shape " + describeShape(value.sizes()) +
                                          " for parameter " + path;
            }
            plan.assignments.push_back({path, *parameter, value});
        } else if (const auto* child = children.find(key)) {
            if (entry.isTensor()) {
                failInvalidValue("Received a tensor for the sub-module " + path);
            }
            planUpdate(**child, entry, path, plan);
        } else {
            for (const auto& unused : treeFlatten(entry)) {
                plan.unused.push_back(joinPath(path, unused.first));
            }
        }
    };
    if (tree.isTensor()) {
        failInvalidValue("Received a tensor for the module " + (prefix.empty() ? module.name() : prefix));
    }
    if (tree.isList()) {
        const auto& list = tree.list();
        for (std::size_t index = 0; index < list.size(); ++index) {
            visit(std::to_string(index), list[index]);
        }
    } else {
        for (const auto& entry : tree.dictionary()) {
            visit(entry.key, entry.value);
        }
    }
}

void collectLeaves(const torch::nn::Module& module, const std::string& prefix,
                   std::vector<std::pair<std::string, std::shared_ptr<torch::nn::Module>>>& leaves) {
    for (const auto& child : module.named_children()) {
        const std::string path = joinPath(prefix, child.key());
        if (child.value()->children().empty()) {
            leaves.emplace_back(path, child.value());
        } else {
            collectLeaves(*child.value(), path, leaves);
        }
    }
}

torch::nn::Module* findModule(torch::nn::Module& root, std::string_view path) {
    torch::nn::Module* current = &root;
    while (!path.empty()) {
        const auto dot = path.find('.');
        const auto children = current->named_children();
        const auto* child = children.find(std::string(path.substr(0, dot)));
        if (child == nullptr) {
            return nullptr;
        }
        current = child->get();
        path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    }
    return current;
}

void setTrainable(torch::nn::Module& module, bool trainable, bool recurse,
                  const std::optional<std::vector<std::string>>& keys) {
    for (const auto& parameter : module.named_parameters(/*recurse=*/false)) {
        if (keys && std::find(keys->begin(), keys->end(), parameter.key()) == keys->end()) {
            continue;
        }
        at::Tensor tensor = parameter.value();
        if (trainable && !canRequireGradients(tensor)) {
            continue;
        }
        tensor.set_requires_grad(trainable);
    }
    if (recurse) {
        for (const auto& child : module.children()) {
            setTrainable(*child, trainable, recurse, keys);
        }
    }
}

// Checks what the plan found against what it must verify, then, only when every check passes,
// gives the parameters their tensors.
void applyPlan(torch::nn::Module& module, UpdatePlan& plan) {
    const VerifyUpdate verify = plan.verify;
    if (verify.noUnusedKeys && !plan.unused.empty()) {
        throw ModuleError(ModuleErrorCase::unusedParameters,
                          "Received " + std::to_string(plan.unused.size()) + " parameters not in model: \n" +
                              describeNames(plan.unused) + ".");
    }
    if (verify.allModelKeysSet) {
        std::set<std::string> assigned;
        for (const auto& assignment : plan.assignments) {
            assigned.insert(assignment.path);
        }
        std::vector<std::string> missing;
        for (const auto& parameter : module.named_parameters(/*recurse=*/true)) {
            if (assigned.count(parameter.key()) == 0) {
                missing.push_back(parameter.key());
            }
        }
        if (!missing.empty()) {
            throw ModuleError(ModuleErrorCase::missingParameters,
                              "Missing " + std::to_string(missing.size()) + " parameters: \n" +
                                  describeNames(missing) + ".");
        }
    }
    if (plan.firstShapeMismatch) {
        throw ModuleError(ModuleErrorCase::shapeMismatch, *plan.firstShapeMismatch);
    }

    for (auto& assignment : plan.assignments) {
        if (assignment.parameter.requires_grad() && !canRequireGradients(assignment.value)) {
            assignment.parameter.set_requires_grad(false);
        }
        assignment.parameter.set_data(assignment.value);
    }
}

}  // namespace

ParameterTree parameters(const torch::nn::Module& module) {
    return collect(module, /*trainableOnly=*/false);
}

ParameterTree trainableParameters(const torch::nn::Module& module) {
    return collect(module, /*trainableOnly=*/true);
}

void update(torch::nn::Module& module, const ParameterTree& parameters, VerifyUpdate verify) {
    UpdatePlan plan{verify, {}, {}, std::nullopt};
    planUpdate(module, parameters, "", plan);
    applyPlan(module, plan);
}

void updateFlat(torch::nn::Module& module, const FlatParameters& parameters, VerifyUpdate verify) {
    ModuleIndex index;
    FlatParameters kept;
    std::vector<std::string> unused;
    for (const auto& [path, tensor] : parameters) {
        if (path.empty() || staysInModule(index, module, path)) {
            kept.emplace_back(path, tensor);
        } else {
            unused.push_back(path);
        }
    }
    UpdatePlan plan{verify, {}, std::move(unused), std::nullopt};
    planUpdate(module, treeUnflatten(kept), "", plan);
    applyPlan(module, plan);
}

std::vector<std::pair<std::string, std::shared_ptr<torch::nn::Module>>> leafModules(
    const torch::nn::Module& module) {
    std::vector<std::pair<std::string, std::shared_ptr<torch::nn::Module>>> leaves;
    collectLeaves(module, "", leaves);
    return leaves;
}

void updateModules(torch::nn::Module& module,
                   const std::vector<std::pair<std::string, std::shared_ptr<torch::nn::Module>>>& modules) {
    struct Replacement {
        Module* parent;
        std::string name;
        const std::shared_ptr<torch::nn::Module>* module;
    };
    std::vector<Replacement> replacements;
    replacements.reserve(modules.size());
    for (const auto& [path, replacement] : modules) {
        const auto dot = path.rfind('.');
        const std::string name = dot == std::string::npos ? path : path.substr(dot + 1);
        torch::nn::Module* parent =
            name.empty() ? nullptr : findModule(module, dot == std::string::npos ? "" : path.substr(0, dot));
        std::shared_ptr<torch::nn::Module> existing;
        if (parent != nullptr) {
            const auto children = parent->named_children();
            if (const auto* found = children.find(name)) {
                existing = *found;
            }
        }
        if (existing == nullptr) {
            throw ModuleError(ModuleErrorCase::noSuchModule,
                              "Module does not have sub-module named \"" + path + "\"");
        }
        auto* bindable = dynamic_cast<Module*>(parent);
        if (replacement == nullptr || bindable == nullptr || !bindable->acceptsChild(name, *replacement)) {
            throw ModuleError(ModuleErrorCase::incompatibleModule,
                              "Cannot replace sub-module \"" + path + "\" of type " + existing->name() +
                                  " with " +
                                  (replacement == nullptr ? std::string("nothing") : replacement->name()));
        }
        replacements.push_back({bindable, name, &replacement});
    }
    for (const auto& replacement : replacements) {
        replacement.parent->replaceChild(replacement.name, *replacement.module);
    }
}

void freeze(torch::nn::Module& module, bool recurse, const std::optional<std::vector<std::string>>& keys) {
    setTrainable(module, /*trainable=*/false, recurse, keys);
}

void unfreeze(torch::nn::Module& module, bool recurse, const std::optional<std::vector<std::string>>& keys) {
    setTrainable(module, /*trainable=*/true, recurse, keys);
}

}  // namespace zandrel
