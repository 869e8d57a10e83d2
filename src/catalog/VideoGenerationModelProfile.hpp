#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

// The layouts a video model folder can have; each selects its engine.
enum class VideoGenerationModelProfile {
    unknown,
    ltxMerged,
    ltx23Distilled,
    ltx23Full,
    ltx23AudioToVideo,
    ltx25Full,
    ltx25Distilled,
    wan,
    h3FL2VA,
    h3Ref2VA,
};

template <>
struct RawValues<VideoGenerationModelProfile> {
    static constexpr std::array table{
        std::pair{VideoGenerationModelProfile::unknown, std::string_view("unknown")},
        std::pair{VideoGenerationModelProfile::ltxMerged, std::string_view("ltx_merged")},
        std::pair{VideoGenerationModelProfile::ltx23Distilled, std::string_view("ltx23_distilled_split")},
        std::pair{VideoGenerationModelProfile::ltx23Full, std::string_view("ltx23_full_split")},
        std::pair{VideoGenerationModelProfile::ltx23AudioToVideo, std::string_view("ltx23_a2vid_split")},
        std::pair{VideoGenerationModelProfile::ltx25Full, std::string_view("ltx25_full")},
        std::pair{VideoGenerationModelProfile::ltx25Distilled, std::string_view("ltx25_distilled")},
        std::pair{VideoGenerationModelProfile::wan, std::string_view("wan22_ti2v_mlx")},
        std::pair{VideoGenerationModelProfile::h3FL2VA, std::string_view("minimax_h3_fl2va_mlx")},
        std::pair{VideoGenerationModelProfile::h3Ref2VA, std::string_view("minimax_h3_ref2va_mlx")},
    };
};

// How the MiniMax H3 transformer weights of a folder are stored.
enum class MiniMaxH3TransformerStorage { shardedBF16, compactBF16, affineQ8, affineQ4 };

// The folder checks that belong to the video families, which are built above the catalog: each
// family installs its own at start-up. An unset check never recognises a folder, so until then
// only the LTX 2.3 layouts the catalog knows itself are observed.
struct VideoModelResourceChecks {
    using PathList = std::vector<std::filesystem::path>;
    // The configured task ("fl2va", "ref2va", ...) of a complete MiniMax H3 folder whose
    // configuration loads; absent otherwise.
    std::function<std::optional<std::string>(const std::filesystem::path& root)> miniMaxH3Task;
    std::function<std::optional<MiniMaxH3TransformerStorage>(const std::filesystem::path& root)>
        miniMaxH3TransformerStorage;
    // A complete Wan 2.2 TI2V folder whose configuration loads and validates.
    std::function<bool(const std::filesystem::path& root)> isWan22Root;
    // The absent files of a distilled, and of a full, LTX 2.5 folder.
    std::function<PathList(const std::filesystem::path& root)> ltx25MissingFiles;
    std::function<PathList(const std::filesystem::path& root)> ltx25FullMissingFiles;
};

// Called at start-up, before any observation runs; answers the checks it replaces.
VideoModelResourceChecks installVideoModelResourceChecks(VideoModelResourceChecks checks);
VideoModelResourceChecks videoModelResourceChecks();

namespace VideoGenerationModelProfiles {

// Exact comparison: a family id in another letter case is no family.
VideoGenerationModelProfile fromVideoGenerateFamily(std::string_view familyID);
// Managed ids whose layout depends on what the install put on disk.
const std::map<std::string, VideoGenerationModelProfile, std::less<>>& installDependentLayouts();
VideoGenerationModelProfile managed(std::string_view modelID);
// Never fails: an unreadable folder only fails the test that read it.
VideoGenerationModelProfile observe(const std::filesystem::path& root);

// The nine files of an LTX 2.3 audio-to-video folder, all present directly in it.
bool isLTX23AudioToVideoModelRoot(const std::filesystem::path& root);
bool isLTX23SplitModelRoot(const std::filesystem::path& root);
// Without an installed LTX 2.5 check a folder never passes.
bool passesLTX25Validation(const std::filesystem::path& root);
bool passesLTX25FullValidation(const std::filesystem::path& root);

}  // namespace VideoGenerationModelProfiles

}  // namespace zandrel
