#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalog/ZandrelModelValidationReport.hpp"
#include "platform/Error.hpp"
#include "store/ManagedModelID.hpp"

namespace zandrel {

// Checks that a folder holds a complete, self-describing model installation, and, when a catalog
// model is expected, that it is that model. Never changes the folder and never fails on a bad
// one: every finding becomes a line of the report. For a catalog model the files are judged by
// the catalog entry's rule alone, the one the readiness check asks, so the two never disagree;
// component references are followed only inside their model folders, as a load follows them.
class ZandrelModelValidator {
public:
    ZandrelModelValidator() = delete;

    enum class ValidationErrorCase { invalidModelRoot };

    class ValidationError : public CaseError<ValidationErrorCase> {
    public:
        ValidationError(std::filesystem::path modelRoot, std::vector<std::string> errors);

        const std::filesystem::path& modelRoot() const noexcept { return modelRoot_; }
        const std::vector<std::string>& errors() const noexcept { return errors_; }

    private:
        std::filesystem::path modelRoot_;
        std::vector<std::string> errors_;
    };

    // The root folder of an installed copy of a managed model, for component references that
    // point into another model; absent when it is not installed.
    using ModelRootLookup = std::function<std::optional<std::filesystem::path>(ManagedModelID)>;

    // Searches the active store and the registered locations of this process's environment.
    static ModelRootLookup installedModelLookup();

    static ZandrelModelValidationReport validate(
        const std::filesystem::path& modelRoot,
        const std::optional<std::string>& expectedModelID = std::nullopt,
        const ModelRootLookup& modelLookup = installedModelLookup());

    // A folder the user bound to `expectedModelID`, which may carry no manifest at all.
    static ZandrelModelValidationReport validateRegisteredBinding(
        const std::filesystem::path& modelRoot, const std::string& expectedModelID,
        bool usageTermsAcknowledged, const ModelRootLookup& modelLookup = installedModelLookup());

    // The report when it has no errors; raises ValidationError otherwise.
    static ZandrelModelValidationReport assertValid(
        const std::filesystem::path& modelRoot,
        const std::optional<std::string>& expectedModelID = std::nullopt,
        const ModelRootLookup& modelLookup = installedModelLookup());
};

}  // namespace zandrel
