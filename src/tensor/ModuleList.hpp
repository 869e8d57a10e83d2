#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tensor/Module.hpp"

namespace zandrel {

// A list of sub-modules, registered under their positions "0", "1", ... so that their parameters
// are named "layers.0.attn.q_proj.weight". T is the type the network calls; a replacement must be
// one.
template <typename T = torch::nn::Module>
class ModuleList : public Module {
public:
    ModuleList() = default;

    void append(std::shared_ptr<T> module) {
        items_.push_back(register_module(std::to_string(items_.size()), std::move(module)));
    }

    std::size_t size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }
    const std::shared_ptr<T>& operator[](std::size_t index) const { return items_.at(index); }
    auto begin() const noexcept { return items_.begin(); }
    auto end() const noexcept { return items_.end(); }

    bool isList() const noexcept override { return true; }

    bool acceptsChild(const std::string& name, const torch::nn::Module& candidate) const override {
        return position(name) < items_.size() && dynamic_cast<const T*>(&candidate) != nullptr;
    }

protected:
    void bindChild(const std::string& name, const std::shared_ptr<torch::nn::Module>& child) override {
        items_.at(position(name)) = std::dynamic_pointer_cast<T>(child);
    }

private:
    // The index a child name stands for, or size() when it is none.
    std::size_t position(const std::string& name) const noexcept {
        std::size_t index = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), index);
        if (error != std::errc() || end != name.data() + name.size() || std::to_string(index) != name) {
            return items_.size();
        }
        return std::min(index, items_.size());
    }

    std::vector<std::shared_ptr<T>> items_;
};

}  // namespace zandrel
