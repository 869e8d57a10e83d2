#pragma once

#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>

namespace zandrel {

// Sets one variable of this process's environment for a scope and puts back what was there
// before (its old value, or its absence), so that no test leaks its settings into another.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::string name, const std::string& value) : name_(std::move(name)) {
        rememberPrevious();
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    // Removes the variable for the scope instead.
    ScopedEnvironmentVariable(std::string name, std::nullopt_t) : name_(std::move(name)) {
        rememberPrevious();
        ::unsetenv(name_.c_str());
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;
    ~ScopedEnvironmentVariable() {
        if (previous_) {
            ::setenv(name_.c_str(), previous_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

private:
    void rememberPrevious() {
        if (const char* previous = ::getenv(name_.c_str())) {
            previous_ = previous;
        }
    }

    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace zandrel
