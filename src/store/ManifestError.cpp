#include "store/ManifestError.hpp"

namespace zandrel {

ManifestError ManifestError::missing(const std::filesystem::path& folder) {
    return {Case::missing, "Missing zandrel_model.json in model directory: " + folder.string(), folder, {}};
}

ManifestError ManifestError::unreadable(const std::filesystem::path& file, std::error_code error) {
    return {Case::unreadable, "Cannot read " + file.string() + ": " + error.message(), file, error};
}

ManifestError ManifestError::unknownVocabularyValue(std::string_view vocabulary, std::string_view value,
                                                    std::string_view keyPath) {
    return {Case::unknownVocabularyValue,
            "Unknown " + std::string(vocabulary) + " value \"" + std::string(value) + "\" at " +
                std::string(keyPath),
            {},
            {}};
}

ManifestError ManifestError::invalidDate(std::string_view value, std::string_view keyPath) {
    return {Case::invalidDate,
            "Expected an ISO 8601 date-time with whole seconds at " + std::string(keyPath) + ", found \"" +
                std::string(value) + "\"",
            {},
            {}};
}

}  // namespace zandrel
