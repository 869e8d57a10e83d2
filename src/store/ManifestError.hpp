#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <system_error>

#include "contract/RawValueEnumeration.hpp"
#include "platform/Error.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

class OutsideFileError;

// Structural decoding failures (not JSON, a missing key, a wrong type) raise JsonDecodingError;
// these are the manifest's own. A word outside a vocabulary is told apart from a malformed
// document because it usually means the manifest was written by a newer program.
enum class ManifestErrorCase { missing, unreadable, unknownVocabularyValue, invalidDate };

class ManifestError : public PathError<ManifestErrorCase> {
public:
    // path() is the model folder, not the file.
    static ManifestError missing(const std::filesystem::path& folder);
    // A manifest that could not be opened, or that the opener refused: not a regular file, over
    // `maximumBytes`, or leading outside its folder.
    static ManifestError unreadable(const OutsideFileError& refusal, std::uint64_t maximumBytes);
    static ManifestError unknownVocabularyValue(std::string_view vocabulary, std::string_view value,
                                                std::string_view keyPath);
    static ManifestError invalidDate(std::string_view value, std::string_view keyPath);

    // The case whose raw string is `value`, which must be a JSON string.
    template <RawValueEnumeration Word>
    static Word decodeWord(const nlohmann::json& value, std::string_view vocabulary,
                           std::string_view keyPath) {
        const std::string text = json::asString(value, keyPath);
        if (const auto word = fromString<Word>(text)) {
            return *word;
        }
        throw unknownVocabularyValue(vocabulary, text, keyPath);
    }

private:
    using PathError::PathError;
};

}  // namespace zandrel
