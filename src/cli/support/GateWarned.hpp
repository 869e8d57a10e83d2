#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "cli/support/CLIGateWarnings.hpp"

namespace zandrel {

// A command's JSON result with the gate warnings beside its own keys. Without warnings the result
// encodes exactly as it would unwrapped, so clients that ignore warnings see no difference.
template <typename Value>
struct GateWarned {
    Value value;
    std::vector<std::string> warnings;

    explicit GateWarned(Value wrapped, std::vector<std::string> gateWarnings = CLIGateWarnings::current())
        : value(std::move(wrapped)), warnings(std::move(gateWarnings)) {}

    // The value must encode as an object; its own JSON type (ordered or sorted) is kept.
    auto toJson() const {
        auto encoded = encode(value);
        if (!warnings.empty()) {
            encoded["warnings"] = warnings;
        }
        return encoded;
    }

private:
    static auto encode(const Value& wrapped) {
        if constexpr (requires { wrapped.toJson(); }) {
            return wrapped.toJson();
        } else {
            return nlohmann::json(wrapped);
        }
    }
};

}  // namespace zandrel
