#include "store/ManifestError.hpp"

#include "platform/OutsideFile.hpp"

namespace zandrel {

ManifestError ManifestError::missing(const std::filesystem::path& folder) {
    return {Case::missing, "Missing zandrel_model.json in model directory: " + folder.string(), folder, {}};
}

ManifestError ManifestError::unreadable(const OutsideFileError& refusal, std::uint64_t maximumBytes) {
    std::string reason;
    switch (refusal.errorCase()) {
        case OutsideFileErrorCase::notRegularFile:
            reason = "not a regular file";
            break;
        case OutsideFileErrorCase::tooLarge:
            reason = "larger than the " + std::to_string(maximumBytes) + "-byte limit";
            break;
        case OutsideFileErrorCase::outsideFolder:
            reason = "it leads outside its model directory";
            break;
        case OutsideFileErrorCase::missing:
        case OutsideFileErrorCase::unreadable:
            reason = refusal.error().message();
            break;
    }
    return {Case::unreadable, "Cannot read " + refusal.path().string() + ": " + reason, refusal.path(),
            refusal.error()};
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
