#include "catalog/MusicModelRuntime.hpp"

#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ModelFolderConfig.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {

namespace {

constexpr std::string_view defaultDecoder = "acestep-v15-turbo";

bool namesOneOf(std::string_view model, std::initializer_list<std::string_view> names) {
    const auto normalized = lowercased(trimmed(model));
    for (const auto name : names) {
        if (normalized == lowercased(name)) {
            return true;
        }
    }
    return false;
}

std::string catalogIDOr(const std::string& name) {
    const auto spec = ManagedModelCatalog::spec(name);
    return spec ? spec->id() : name;
}

bool isACEStepLanguageModel(const std::string& id) {
    return id == "music-acestep-lm-1.7b" || id == "music-acestep-lm-4b";
}

// Only an explicit checkpoints root is known to load first until the local ACE-Step folder
// search is available to the catalog.
bool aceStepRootLoadsFirst(const ZandrelCommandInvocation& invocation) {
    const auto root = invocation.value("--checkpoints-root");
    return root && !trimmed(*root).empty();
}

std::optional<ZandrelModelIdentification> aceStepLanguageModelIdentification(
    const std::string& model, const ZandrelCommandInvocation& invocation) {
    if (!isACEStepLanguageModel(catalogIDOr(model))) {
        return std::nullopt;
    }
    if (aceStepRootLoadsFirst(invocation)) {
        return ZandrelModelIdentification::family("ace-step");
    }
    return std::nullopt;
}

}  // namespace

namespace MusicModelRuntimes {

bool namesManagedYuE2(std::string_view model) {
    return namesOneOf(model, {"music-yue2", "m-a-p/YuE2-3B"});
}

bool namesManagedMiniMaxMusic3(std::string_view model) {
    return namesOneOf(model, {"music-minimax-music3", "MiniMaxAI/MiniMax-Music3"});
}

bool namesManagedOndrava2(std::string_view model) {
    return namesOneOf(model,
                      {"music-magenta-rt2-small", "music-magenta-rt2-base", "google/magenta-realtime-2"});
}

MusicModelRuntime generation(const std::string& model) {
    if (namesManagedYuE2(model)) {
        return MusicModelRuntime::yue2;
    }
    const auto path = ModelFolderConfig::standardized(ModelFolderConfig::expandingTilde(trimmed(model)));
    if (ModelFolderConfig::modelType(path) == "yue2") {
        return MusicModelRuntime::yue2;
    }
    if (namesManagedMiniMaxMusic3(model)) {
        return MusicModelRuntime::miniMaxMusic3;
    }
    if (namesManagedOndrava2(model)) {
        return MusicModelRuntime::ondrava2;
    }
    return MusicModelRuntime::aceStep;
}

MusicModelRuntime serving(const std::string& model) {
    return namesManagedMiniMaxMusic3(model) ? MusicModelRuntime::miniMaxMusic3 : MusicModelRuntime::aceStep;
}

}  // namespace MusicModelRuntimes

namespace ModelFamilyIdentifier {

std::optional<ZandrelModelIdentification> musicGenerateProbe(const std::string&,
                                                             const ZandrelCommandInvocation& invocation) {
    const auto id = catalogIDOr(invocation.value("--model").value_or("music-acestep"));
    switch (MusicModelRuntimes::generation(id)) {
        case MusicModelRuntime::yue2:
            return ZandrelModelIdentification::family("yue2");
        case MusicModelRuntime::miniMaxMusic3:
            return ZandrelModelIdentification::family("minimax-music3");
        case MusicModelRuntime::ondrava2:
            return ZandrelModelIdentification::family("magenta-rt2");
        case MusicModelRuntime::aceStep:
            break;
    }
    if (!ManagedModelCatalog::spec(id) || invocation.value("--checkpoints-root")) {
        return std::nullopt;
    }
    if (const auto decoder = invocation.value("--decoder-subdirectory");
        decoder && trimmed(*decoder) != defaultDecoder) {
        return std::nullopt;
    }
    return ZandrelModelIdentification::managedModel(id);
}

std::optional<ZandrelModelIdentification> musicServeProbe(const std::string& model,
                                                          const ZandrelCommandInvocation& invocation) {
    if (isACEStepLanguageModel(catalogIDOr(model))) {
        return aceStepLanguageModelIdentification(model, invocation);
    }
    return ZandrelModelIdentification::family(
        MusicModelRuntimes::serving(model) == MusicModelRuntime::miniMaxMusic3 ? "minimax-music3"
                                                                               : "ace-step");
}

std::optional<ZandrelModelIdentification> aceStepOnlyProbe(const std::string& model,
                                                           const ZandrelCommandInvocation& invocation) {
    return aceStepLanguageModelIdentification(model, invocation);
}

}  // namespace ModelFamilyIdentifier

}  // namespace zandrel
