#pragma once

#include <torch/nn/module.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace zandrel {

// Base of our layers and networks. A network reads its children through members; registering a
// child binds that member to the child's name, so that replacing the child at its path (a dense
// projection swapped for a quantized one) changes what the network computes and not only what the
// registry lists. Parameters are torch parameters; buffers are state outside the parameter tree.
class Module : public torch::nn::Module {
public:
    Module() = default;
    // A copy would keep bindings to the members of the original.
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    ~Module() override = default;

    // Whether the children are the positions of a list rather than named attributes.
    virtual bool isList() const noexcept { return false; }

    // Whether `candidate` may take the place of the child `name`: only bound children can be
    // replaced, and only by a module of the member's type.
    virtual bool acceptsChild(const std::string& name, const torch::nn::Module& candidate) const;

    // Puts `child` in place of the child `name`, member included. Fails with ModuleError
    // (noSuchModule) when there is no such child and (incompatibleModule) when acceptsChild refuses.
    void replaceChild(const std::string& name, std::shared_ptr<torch::nn::Module> child);

protected:
    // Registers `module` as the child `name`, stores it in `slot` (a member of this object) and
    // keeps the two bound for later replacements.
    template <typename T>
    std::shared_ptr<T>& registerChild(std::string name, std::shared_ptr<T>& slot, std::shared_ptr<T> module) {
        slot = register_module(name, std::move(module));
        bindings_[std::move(name)] = {
            [](const torch::nn::Module& candidate) { return dynamic_cast<const T*>(&candidate) != nullptr; },
            [&slot](const std::shared_ptr<torch::nn::Module>& child) {
                slot = std::dynamic_pointer_cast<T>(child);
            }};
        return slot;
    }

    // Stores an accepted replacement where the forward pass reads it.
    virtual void bindChild(const std::string& name, const std::shared_ptr<torch::nn::Module>& child);

private:
    struct Binding {
        std::function<bool(const torch::nn::Module&)> accepts;
        std::function<void(const std::shared_ptr<torch::nn::Module>&)> assign;
    };
    std::map<std::string, Binding> bindings_;
};

}  // namespace zandrel
