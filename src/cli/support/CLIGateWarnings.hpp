#pragma once

#include <string>
#include <vector>

namespace zandrel {

// The gate warnings of the command running on this thread, so that deep result builders can add
// them to JSON without every call passing them along. Work moved to another thread does not see
// them: read them first and pass them in.
class CLIGateWarnings {
public:
    static const std::vector<std::string>& current();

    // Sets the warnings for the lifetime of the scope and restores the previous ones after it.
    class Scope {
    public:
        explicit Scope(std::vector<std::string> warnings);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::vector<std::string> previous_;
    };
};

}  // namespace zandrel
