#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "weights/HFSafetensorsIndex.hpp"
#include "weights/HFSafetensorsIndexFile.hpp"

namespace zandrel {

// The folder layouts whose required files the catalog knows itself. Every check takes a folder
// that is already normalised and answers the absent required paths in the order they are
// checked; an empty list means complete. None of them throws: a folder that cannot be listed
// or a file that cannot be read counts as absent.
namespace ModelFolderLayouts {

using PathList = std::vector<std::filesystem::path>;

PathList missingDiffusersImagePaths(const std::filesystem::path& folder);
PathList missingRerevuImagePaths(const std::filesystem::path& folder);
PathList missingQwen3TTSPaths(const std::filesystem::path& folder);
PathList missingQwen3ASRPaths(const std::filesystem::path& folder);
PathList missingParakeetPaths(const std::filesystem::path& folder);
PathList missingLightOnOCRPaths(const std::filesystem::path& folder);
PathList missingDeepseekV4FlashIMatrixPaths(const std::filesystem::path& folder);
PathList missingCodeGenPaths(const std::optional<std::string>& preferredRelativePath,
                             const std::filesystem::path& folder);
PathList missingACEStepPaths(std::string_view modelID, const std::filesystem::path& folder);
PathList missingOndrava2Paths(std::string_view modelID, const std::filesystem::path& folder);

// The files of one realtime-music model folder ("mrt2_small" or "mrt2_base"): what a download
// fetches and what a complete folder holds.
std::vector<std::string> ondrava2Files(const std::string& variant);

// The files of an LTX 2.3 audio-to-video folder.
const std::vector<std::string>& ltx23AudioToVideoFiles();
PathList missingLTXVideoPaths(const std::filesystem::path& folder);
PathList missingLTXVideo23MLXPaths(const std::filesystem::path& folder);
PathList missingLTXVideo23A2VMLXPaths(const std::filesystem::path& folder);
PathList missingLTXVideo23FullMLXPaths(const std::filesystem::path& folder);
PathList missingHFTextRootPaths(const std::filesystem::path& folder);

// The Gemma 4 folders: the configuration, the weights (with every shard an index names, since a
// load needs them all), the tokenizer and, for the unified model, its processor.
PathList missingGemma4Paths(const std::filesystem::path& folder, bool requireUnifiedProcessor);
PathList missingGemma4MTPAssistantPaths(const std::filesystem::path& folder);
// The FLUX.1-dev diffusers folder, each shard its two indexes name included.
PathList missingFlux1Paths(const std::filesystem::path& folder);
// The Qwen Image Edit diffusers folder and the SenseNova U1.5 folder, shards included.
PathList missingQwenImageEditPaths(const std::filesystem::path& folder);
PathList missingSenseNovaU15Paths(const std::filesystem::path& folder);
// Stricter than the families' own pre-load checks where their loaders need more: the Ideogram 4
// text-encoder weights, and the HiDream-O1 index, which its loader reads the weights through.
PathList missingIdeogram4Paths(const std::filesystem::path& folder);
PathList missingHiDreamO1Paths(const std::filesystem::path& folder);

// The weights of a plain checkpoint folder: "model.safetensors", or an index with every shard it
// names. Reported when neither is there: the index.
PathList missingWeightPaths(const std::filesystem::path& folder);

// The same weights, reported as "model.safetensors" when neither file is there.
PathList missingWeightPathsNamingSingleFile(const std::filesystem::path& folder);

// Weights held in `singleFile`, else in `indexFile` (both relative to the folder) with every shard it
// names; an absent or undecodable index, or one that names no shard, is reported itself.
PathList missingSingleFileOrShardedWeights(const std::filesystem::path& folder, const std::string& singleFile,
                                           const std::string& indexFile);

// A text tokenizer: "tokenizer.json", or "vocab.json" with "merges.txt". Reported: "tokenizer.json".
PathList missingTextTokenizerPaths(const std::filesystem::path& folder);

// A sharded chat checkpoint: its configuration, tokenizer, chat template, index and every shard the
// index names.
PathList missingShardedChatCheckpointPaths(const std::filesystem::path& folder);

// What `missingShardPaths` reports for an index that exists; nothing for an absent one.
PathList missingIndexedShardPaths(const std::filesystem::path& indexFile);

// The folder itself when it holds "config.json", else its first visible entry in name order that
// does (downloads that keep the checkpoint one level down), else the folder unchanged.
std::filesystem::path checkpointFolder(const std::filesystem::path& folder);

// Far more than any configuration or index a model folder holds.
inline constexpr std::uint64_t documentByteLimit = 64 * 1024 * 1024;

// The file's contents, or none when it cannot be read, is no regular file or is larger than
// documentByteLimit.
std::optional<std::string> readTextFile(const std::filesystem::path& file);

// Why the file is not a JSON object (it cannot be read, or its text is not one), none when it is.
// A runtime decodes such configurations under its own contract; a document that is not even an
// object already shows that it cannot.
std::optional<std::string> jsonObjectProblem(const std::filesystem::path& file);

// The index as the weights loader opens it (a regular file inside its folder, of bounded size),
// or none when it cannot be read or does not decode.
std::optional<HFSafetensorsIndexFile> openShardIndex(const std::filesystem::path& indexFile);

// The index document of `openShardIndex`.
std::optional<HFSafetensorsIndex> readShardIndex(const std::filesystem::path& indexFile);

// The shards an index names that a load could not open: absent, no regular file, outside the
// index's folder once links are resolved, unreadable, or with a header that the file does not
// hold (a shard shorter than its header's largest tensor end is truncated). Only headers are
// read. An index that cannot be read, does not decode to a weight map, names no shard or names
// a shard outside its folder is reported itself: a load would fail on it just the same.
PathList missingShardPaths(const std::filesystem::path& indexFile);

// The same for some of the shards of an index that opened, in the given order.
PathList missingShardPaths(const HFSafetensorsIndexFile& index, const std::vector<std::string>& shards);

// The files of `names` joined to the folder that do not exist, in list order.
PathList missingFiles(const std::vector<std::string>& names, const std::filesystem::path& folder);

// `missingFiles` followed by the shards the index at `index` (relative to the folder) names
// that are absent and not listed yet; an index that is there but does not decode is reported.
PathList missingFilesAndIndexedShards(const std::vector<std::string>& names,
                                      const std::filesystem::path& folder,
                                      const std::string& index = "model.safetensors.index.json");

// The GGUF file a runtime should load from the folder tree: `preferredRelativePath` when it
// names a regular file, else the first shard ("-00001-of-"), else the first GGUF file, both in
// sorted path order so that every machine picks the same file. Hidden entries never count.
std::optional<std::filesystem::path> findFirstGGUFFile(
    const std::filesystem::path& folder,
    const std::optional<std::string>& preferredRelativePath = std::nullopt);

}  // namespace ModelFolderLayouts

}  // namespace zandrel
