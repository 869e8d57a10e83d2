#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/ZandrelCapabilityDocument.hpp"
#include "contract/ZandrelCapabilityOption.hpp"
#include "contract/ZandrelCommandCapability.hpp"

namespace zandrel {

// The program's own capability document, its entries and the lookups into it. Every entry and shared
// option is built once, on first use, and is read-only afterwards, so any thread may read them
// without locks. Each lookup also takes a document explicitly, for callers and tests that hold one
// of their own.
class ZandrelCapabilityCatalog {
public:
    static constexpr std::int64_t schemaVersion = 1;

    // One line of the progress-event stream and one result receipt, as published with the catalog.
    static constexpr std::string_view progressEventExample =
        R"({"event":"progress","stage":"denoising","step":2,"total_steps":4})";
    static constexpr std::string_view resultReceiptExample =
        R"({"event":"result","exit":0,"outputs":[{"kind":"image","path":"/abs/out.png"}]})";
    // The commands that carry `receiptOption` and `progressJSONOption`, in this order.
    static constexpr std::array<std::string_view, 10> receiptCapabilityIDs{
        "image.generate",    "video.generate", "music.generate", "sfx.generate", "speech.synthesize",
        "speech.transcribe", "vision.ground",  "vision.segment", "vision.track", "vision.depth",
    };
    static constexpr std::array<std::string_view, 5> progressJSONCapabilityIDs{
        "image.generate", "video.generate", "music.generate", "sfx.generate", "speech.synthesize",
    };

    // The runtime families that scope the music entries' options. Each is defined, with its raw
    // values, in ZandrelCapabilityCatalogMusicFamilies.hpp, so that readers of the catalog do not
    // compile every family table.
    enum class MusicGenerateFamily;
    enum class MusicSeparateFamily;
    enum class MusicServeFamily;

    // The command a command line names and the words that follow its command path.
    struct CommandLineMatch {
        ZandrelCommandCapability capability;
        std::vector<std::string> arguments;

        bool operator==(const CommandLineMatch&) const = default;
    };

    // Every command of the catalog, in the document's fixed order.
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

    // Run options that the entries of the commands listed above copy into their own option lists.
    static const ZandrelCapabilityOption& receiptOption();
    static const ZandrelCapabilityOption& progressJSONOption();

    // Guide, catalog and configuration commands.
    static const ZandrelCommandCapability& guide();
    static const ZandrelCommandCapability& catalogResolve();
    static const ZandrelCommandCapability& configSet();
    static const ZandrelCommandCapability& configGet();
    static const ZandrelCommandCapability& configUnset();
    static const ZandrelCommandCapability& configList();
    static const ZandrelCommandCapability& configPath();
};

}  // namespace zandrel
