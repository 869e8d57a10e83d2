#pragma once

#include <filesystem>
#include <string>

#include "platform/Error.hpp"

namespace zandrel {

enum class Q38PLEPlacementErrorCase { invalidManifest, truncatedFile };

class Q38PLEPlacementError : public CaseError<Q38PLEPlacementErrorCase> {
public:
    // "unsupported format or layout", "file list does not exactly cover the indexed PLE tensors",
    // "file path or digest is invalid", "cached file digest differs: " + path.
    static Q38PLEPlacementError invalidManifest(const std::string& message);
    static Q38PLEPlacementError truncatedFile(const std::filesystem::path& file);

    // The message of invalidManifest, the file's path of truncatedFile.
    const std::string& detail() const noexcept { return detail_; }

private:
    Q38PLEPlacementError(Case errorCase, const std::string& description, std::string detail);

    std::string detail_;
};

}  // namespace zandrel
