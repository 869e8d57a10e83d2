#include "catalog/VideoGenerationModelProfile.hpp"

#include <fstream>
#include <iterator>
#include <mutex>
#include <shared_mutex>
#include <system_error>

#include "catalog/ModelFolderConfig.hpp"
#include "contract/ZandrelCapabilityCatalog.hpp"
#include "weights/UTF8Text.hpp"

namespace zandrel {

namespace {

namespace fs = std::filesystem;
using Profile = VideoGenerationModelProfile;

std::shared_mutex checksMutex;

VideoModelResourceChecks& checksStorage() {
    static VideoModelResourceChecks checks;
    return checks;
}

bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

fs::path standardizedFolder(const fs::path& root) {
    return ModelFolderConfig::standardized(root.string());
}

std::optional<std::string> readText(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad()) {
        return std::nullopt;
    }
    return text;
}

bool noneMissing(const std::function<VideoModelResourceChecks::PathList(const fs::path&)>& check,
                 const fs::path& root) {
    return check && check(root).empty();
}

}  // namespace

VideoModelResourceChecks installVideoModelResourceChecks(VideoModelResourceChecks checks) {
    std::unique_lock lock(checksMutex);
    std::swap(checksStorage(), checks);
    return checks;
}

VideoModelResourceChecks videoModelResourceChecks() {
    std::shared_lock lock(checksMutex);
    return checksStorage();
}

namespace VideoGenerationModelProfiles {

Profile fromVideoGenerateFamily(std::string_view familyID) {
    static const std::map<std::string, Profile, std::less<>> profiles{
        {"ltx-merged", Profile::ltxMerged},
        {"ltx23-distilled", Profile::ltx23Distilled},
        {"ltx23-full", Profile::ltx23Full},
        {"ltx23-a2vid", Profile::ltx23AudioToVideo},
        {"ltx25-distilled", Profile::ltx25Distilled},
        {"ltx25-distilled-diffusion", Profile::ltx25Distilled},
        {"ltx25-full", Profile::ltx25Full},
        {"wan22-ti2v", Profile::wan},
        {"h3-fl2va", Profile::h3FL2VA},
        {"h3-fl2va-q4", Profile::h3FL2VA},
        {"h3-fast", Profile::h3FL2VA},
        {"h3-fast-adapter", Profile::h3FL2VA},
        {"h3-ref2va", Profile::h3Ref2VA},
    };
    const auto found = profiles.find(familyID);
    return found == profiles.end() ? Profile::unknown : found->second;
}

const std::map<std::string, Profile, std::less<>>& installDependentLayouts() {
    static const std::map<std::string, Profile, std::less<>> layouts{
        {"video-ltx-av", Profile::ltxMerged},
        {"video-ltx23-full-mlx", Profile::ltx23Full},
        {"video-ltx23-a2vid-mlx", Profile::ltx23AudioToVideo},
        {"video-ltx25-distilled-bf16", Profile::ltx25Distilled},
    };
    return layouts;
}

Profile managed(std::string_view modelID) {
    if (const auto command = ZandrelCapabilityCatalog::command("video.generate");
        command && command->routing) {
        for (const auto& family : command->routing->families) {
            for (const auto& model : family.models) {
                if (model == modelID) {
                    return fromVideoGenerateFamily(family.id);
                }
            }
        }
    }
    // The merged layout is only ever known from the folder an install produced.
    if (modelID == "video-ltx-av") {
        return Profile::unknown;
    }
    const auto& layouts = installDependentLayouts();
    const auto found = layouts.find(modelID);
    return found == layouts.end() ? Profile::unknown : found->second;
}

bool isLTX23AudioToVideoModelRoot(const fs::path& root) {
    const fs::path folder = standardizedFolder(root);
    for (const char* name :
         {"split_model.json", "config.json", "connector.safetensors", "transformer-dev.safetensors",
          "ltx-2.3-22b-distilled-lora-384-1.1.safetensors", "vae_decoder.safetensors",
          "vae_encoder.safetensors", "audio_vae.safetensors", "spatial_upscaler_x2_v1_1.safetensors"}) {
        if (!pathExists(folder / name)) {
            return false;
        }
    }
    return true;
}

bool isLTX23SplitModelRoot(const fs::path& root) {
    const fs::path folder = standardizedFolder(root);
    if (!pathExists(folder / "split_model.json") ||
        !pathExists(folder / "transformer-distilled.safetensors")) {
        return false;
    }
    const auto config = readText(folder / "config.json");
    // Older split exports carry no readable configuration and are all 2.3.
    if (!config || !isValidUTF8(*config)) {
        return true;
    }
    if (config->find("\"model_version\"") == std::string::npos) {
        return false;
    }
    return config->find("2.3") != std::string::npos;
}

bool passesLTX25Validation(const fs::path& root) {
    return noneMissing(videoModelResourceChecks().ltx25MissingFiles, standardizedFolder(root));
}

bool passesLTX25FullValidation(const fs::path& root) {
    return noneMissing(videoModelResourceChecks().ltx25FullMissingFiles, standardizedFolder(root));
}

Profile observe(const fs::path& root) {
    const auto checks = videoModelResourceChecks();
    if (checks.miniMaxH3Task) {
        if (const auto task = checks.miniMaxH3Task(root)) {
            return *task == "ref2va" ? Profile::h3Ref2VA : Profile::h3FL2VA;
        }
    }
    if (checks.isWan22Root && checks.isWan22Root(root)) {
        return Profile::wan;
    }
    if (isLTX23AudioToVideoModelRoot(root)) {
        return pathExists(standardizedFolder(root) / "vocoder.safetensors") ? Profile::ltx23Full
                                                                            : Profile::ltx23AudioToVideo;
    }
    if (passesLTX25FullValidation(root)) {
        return Profile::ltx25Full;
    }
    if (passesLTX25Validation(root)) {
        return Profile::ltx25Distilled;
    }
    if (isLTX23SplitModelRoot(root)) {
        return Profile::ltx23Distilled;
    }
    return pathExists(root) ? Profile::ltxMerged : Profile::unknown;
}

}  // namespace VideoGenerationModelProfiles

}  // namespace zandrel
