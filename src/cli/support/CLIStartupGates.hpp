#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/support/CLIProcessAdmissionBootstrap.hpp"
#include "contract/ZandrelCapabilityDocument.hpp"
#include "contract/ZandrelCommandCapability.hpp"
#include "contract/ZandrelCommandInvocation.hpp"
#include "platform/Error.hpp"

namespace zandrel {

// The checks every command line passes before its command runs: the contract's rules, the
// environment audit and machine admission. Each lookup into the contract also takes a document
// explicitly, for callers and tests that hold one of their own.
struct CLICapabilityGate {
    class Rejection : public Error {
    public:
        explicit Rejection(std::vector<std::string> messages);
        const std::vector<std::string>& messages() const { return messages_; }
        bool operator==(const Rejection& other) const { return messages_ == other.messages_; }

    private:
        std::vector<std::string> messages_;
    };

    struct Pass {
        std::vector<std::string> warnings;     // the texts commands add to their JSON results
        std::vector<std::string> stderrLines;  // ready-made "Warning: " lines, each ending in a newline

        bool operator==(const Pass&) const = default;
    };

    using Invocation = std::pair<ZandrelCommandCapability, ZandrelCommandInvocation>;
    using Evaluation = std::pair<ZandrelCommandCapability, ZandrelFamilyResolutionReport>;

    // `arguments` is the whole argument vector, program path first. Throws Rejection when the
    // command line breaks a rule of the contract.
    static Pass pass(const std::vector<std::string>& arguments);
    static Pass pass(const std::vector<std::string>& arguments, const ZandrelCapabilityDocument& in);

    // The command a command line (program path excluded) names, with the line split against it.
    static std::optional<Invocation> invocation(const std::vector<std::string>& commandLine);
    static std::optional<Invocation> invocation(const std::vector<std::string>& commandLine,
                                                const ZandrelCapabilityDocument& in);

    static ZandrelCommandCapability::Identify identify(const ZandrelCommandCapability& capability,
                                                       const ZandrelCommandInvocation& invocation);
    static ZandrelFamilyResolution resolution(const ZandrelCommandCapability& capability,
                                              const ZandrelCommandInvocation& invocation);

    // The report whether or not the command has routing, for callers that show it.
    static std::optional<Evaluation> evaluate(const std::vector<std::string>& commandLine);
    static std::optional<Evaluation> evaluate(const std::vector<std::string>& commandLine,
                                              const ZandrelCapabilityDocument& in);

    // Whether the words (program path excluded) ask the parser for help, the version or a
    // completion script, which no gate looks at.
    static bool requestsBuiltIn(const std::vector<std::string>& words);
};

struct CLIEnvironmentGate {
    // The audit's "Warning: " lines, each ending in a newline; none for `status`, for built-in
    // requests and for quiet runs.
    static std::vector<std::string> stderrLines(const std::vector<std::string>& arguments,
                                                const std::map<std::string, std::string>& environment);

    // "--quiet", "-q" or a short-flag group holding "q", before any "--" (program path excluded).
    static bool isQuiet(const std::vector<std::string>& words);
};

}  // namespace zandrel
