#pragma once

#include <optional>
#include <utility>

namespace zandrel {

// A value that a computation binds for its own extent, as the route contexts of the quantized layers
// need: a binding lasts as long as its Binding object, restores the outer value when it ends (also by
// an exception) and is seen only by the binding thread, so two requests served at once on different
// threads never see each other's values. Work handed to other threads must be given the value.
// `Tag` supplies `Value` and `static Value defaultValue()`.
template <typename Tag>
class TaskLocal {
public:
    using Value = typename Tag::Value;

    static Value get() {
        const std::optional<Value>& bound = slot();
        return bound ? *bound : Tag::defaultValue();
    }

    class Binding {
    public:
        explicit Binding(Value value) : previous_(std::move(slot())) { slot() = std::move(value); }
        ~Binding() { slot() = std::move(previous_); }
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;

    private:
        std::optional<Value> previous_;
    };

private:
    static std::optional<Value>& slot() {
        thread_local std::optional<Value> value;
        return value;
    }
};

}  // namespace zandrel
