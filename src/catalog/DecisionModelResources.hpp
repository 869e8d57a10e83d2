#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace zandrel {

// The folders of the decision, extraction and classification models (Rivo, Dizu, Dezozid, D1 and
// GLiNER 2.5 Decide). Each check answers the absent or unusable paths in check order, empty when
// the folder is usable, and never throws. Missing files come first; only a folder that holds them
// all has its index and configurations read, and an unusable configuration is answered with the
// fixed paths of that family. The families decode their configurations under their own rules;
// here a configuration counts as usable when it is a JSON object and carries what picks the
// variant (a model type, the tensors a load starts from).
struct DecisionModelResources {
    using PathList = std::vector<std::filesystem::path>;

    // `repository` is the shared download; the id selects the checkpoint folder inside it.
    static PathList missingRivoFiles(const std::filesystem::path& repository, std::string_view modelID);
    // A folder whose configuration names the Omni backbone is judged as an Omni folder.
    static PathList missingDizuFiles(const std::filesystem::path& root);
    static PathList missingDezozidFiles(const std::filesystem::path& root);
    // The 3B id refuses an Omni configuration and the Omni id requires one.
    static PathList missingD1Files(const std::filesystem::path& root, std::string_view modelID);
    static PathList missingGLiNERFiles(const std::filesystem::path& root);
};

}  // namespace zandrel
