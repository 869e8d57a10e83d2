// The entries of the commands that look after the program itself: the offline guides, the catalog's
// own resolver and the persisted configuration. They run no model, so none has a routing, and the
// gate only finds them without checking anything against them.
#include <string>
#include <utility>
#include <vector>

#include "contract/ZandrelCapabilityCatalog.hpp"

namespace zandrel {

namespace {

using Kind = ZandrelCapabilityValueKind;

ZandrelCapabilityArgument argument(std::string name, std::string label, bool required, bool repeatable) {
    return {.name = std::move(name),
            .label = std::move(label),
            .kind = Kind::string,
            .required = required,
            .repeatable = repeatable};
}

ZandrelCapabilityOption option(std::string flag, std::string label, Kind kind) {
    return {.flag = std::move(flag), .label = std::move(label), .kind = kind};
}

// Each prints text and names no output file. The constructor passes the options, in order, through
// the presentation step with that absent output flag, which fills in every group and tier shown.
ZandrelCommandCapability textEntry(std::string id, std::vector<std::string> path, std::string title,
                                   std::string summary, std::vector<ZandrelCapabilityArgument> arguments,
                                   std::vector<ZandrelCapabilityOption> options) {
    return {std::move(id),
            std::move(path),
            std::move(title),
            std::move(summary),
            std::move(arguments),
            std::move(options),
            ZandrelCapabilityOutput{.kind = ZandrelCapabilityOutputKind::text},
            std::nullopt};
}

ZandrelCapabilityArgument requiredKey() {
    return argument("key", "Key", true, false);
}

}  // namespace

const ZandrelCommandCapability& ZandrelCapabilityCatalog::guide() {
    static const ZandrelCommandCapability entry =
        textEntry("guide", {"guide"}, "Offline guides", "List or read CLI-owned offline workflow guides.",
                  {argument("command-path", "Command path", false, true)},
                  {
                      option("--list", "List topics", Kind::boolean),
                      option("--list-models", "List model guides", Kind::boolean),
                      option("--model", "Model", Kind::string),
                      option("--json", "JSON", Kind::boolean),
                      option("--markdown", "Markdown index", Kind::boolean),
                  });
    return entry;
}

const ZandrelCommandCapability& ZandrelCapabilityCatalog::catalogResolve() {
    static const ZandrelCommandCapability entry = textEntry(
        "catalog.resolve", {"catalog", "resolve"}, "Resolve a command's runtime",
        "Show which runtime family a command line would run, and the options it rejects or ignores.",
        {argument("command-line", "Command line", true, true)}, {option("--json", "JSON", Kind::boolean)});
    return entry;
}

const ZandrelCommandCapability& ZandrelCapabilityCatalog::configSet() {
    static const ZandrelCommandCapability entry =
        textEntry("config.set", {"config", "set"}, "Set configuration",
                  "Persist a supported configuration value, including a secret-safe environment source.",
                  {requiredKey(), argument("value", "Value", false, false)},
                  {option("--from-env", "Environment variable", Kind::string)});
    return entry;
}

const ZandrelCommandCapability& ZandrelCapabilityCatalog::configGet() {
    static const ZandrelCommandCapability entry =
        textEntry("config.get", {"config", "get"}, "Read configuration",
                  "Read a persisted configuration value with secrets masked by default.", {requiredKey()},
                  {option("--reveal", "Reveal secret", Kind::boolean)});
    return entry;
}

const ZandrelCommandCapability& ZandrelCapabilityCatalog::configUnset() {
    static const ZandrelCommandCapability entry =
        textEntry("config.unset", {"config", "unset"}, "Unset configuration",
                  "Remove a persisted configuration value.", {requiredKey()}, {});
    return entry;
}

const ZandrelCommandCapability& ZandrelCapabilityCatalog::configList() {
    static const ZandrelCommandCapability entry =
        textEntry("config.list", {"config", "list"}, "List configuration",
                  "Show all persisted configuration values with secrets masked.", {}, {});
    return entry;
}

const ZandrelCommandCapability& ZandrelCapabilityCatalog::configPath() {
    static const ZandrelCommandCapability entry =
        textEntry("config.path", {"config", "path"}, "Configuration path",
                  "Print the path of the persisted configuration file.", {}, {});
    return entry;
}

}  // namespace zandrel
