#include "tensor/Module.hpp"

#include "tensor/ModuleError.hpp"

namespace zandrel {

bool Module::acceptsChild(const std::string& name, const torch::nn::Module& candidate) const {
    const auto binding = bindings_.find(name);
    return binding != bindings_.end() && binding->second.accepts(candidate);
}

void Module::bindChild(const std::string& name, const std::shared_ptr<torch::nn::Module>& child) {
    bindings_.at(name).assign(child);
}

void Module::replaceChild(const std::string& name, std::shared_ptr<torch::nn::Module> child) {
    const auto children = named_children();
    const auto* existing = children.find(name);
    if (existing == nullptr) {
        throw ModuleError(ModuleErrorCase::noSuchModule,
                          "Module " + this->name() + " does not have sub-module named \"" + name + "\"");
    }
    if (child == nullptr || !acceptsChild(name, *child)) {
        throw ModuleError(ModuleErrorCase::incompatibleModule,
                          "Cannot replace sub-module \"" + name + "\" of type " + (*existing)->name() +
                              " with " + (child == nullptr ? std::string("nothing") : child->name()));
    }
    bindChild(name, child);
    replace_module(name, std::move(child));
}

}  // namespace zandrel
