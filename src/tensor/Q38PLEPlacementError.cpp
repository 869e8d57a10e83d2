#include "tensor/Q38PLEPlacementError.hpp"

#include <utility>

namespace zandrel {

Q38PLEPlacementError::Q38PLEPlacementError(Case errorCase, const std::string& description, std::string detail)
    : CaseError(errorCase, description), detail_(std::move(detail)) {}

Q38PLEPlacementError Q38PLEPlacementError::invalidManifest(const std::string& message) {
    return {Case::invalidManifest, "Invalid packaged Qwen PLE placement: " + message, message};
}

Q38PLEPlacementError Q38PLEPlacementError::truncatedFile(const std::filesystem::path& file) {
    return {Case::truncatedFile, "Packaged Qwen PLE file has an unexpected size: " + file.string(),
            file.string()};
}

}  // namespace zandrel
