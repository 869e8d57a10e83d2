#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/ZandrelCapabilityDocument.hpp"
#include "contract/ZandrelCommandCapability.hpp"

namespace zandrel {

// The program's own capability document and the lookups into it. Each lookup also takes a document
// explicitly, for callers and tests that hold one of their own.
class ZandrelCapabilityCatalog {
public:
    static constexpr std::int64_t schemaVersion = 1;

    // The command a command line names and the words that follow its command path.
    struct CommandLineMatch {
        ZandrelCommandCapability capability;
        std::vector<std::string> arguments;

        bool operator==(const CommandLineMatch&) const = default;
    };

    // Built once on first use and read-only afterwards, so any thread may read it without locks.
    static const ZandrelCapabilityDocument& document();

    // The first command whose id equals `id` exactly.
    static std::optional<ZandrelCommandCapability> command(std::string_view id);
    static std::optional<ZandrelCommandCapability> command(std::string_view id,
                                                           const ZandrelCapabilityDocument& in);

    // `commandLine` holds the words after the program path, root options already removed. The command
    // with the longest path that prefixes the leading words wins; of equally long ones the earlier.
    static std::optional<CommandLineMatch> capability(const std::vector<std::string>& commandLine);
    static std::optional<CommandLineMatch> capability(const std::vector<std::string>& commandLine,
                                                      const ZandrelCapabilityDocument& in);
};

}  // namespace zandrel
