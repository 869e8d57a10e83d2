#include "store/ZandrelModelManifest.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/AtomicFile.hpp"
#include "platform/ISO8601.hpp"
#include "platform/JsonEncoder.hpp"
#include "platform/JsonRead.hpp"
#include "platform/OutsideFile.hpp"
#include "platform/SystemError.hpp"

namespace zandrel {
namespace {

using Manifest = ZandrelModelManifest;

// A key that is absent or null leaves its field absent.
const nlohmann::json* present(const nlohmann::json& object, std::string_view key) {
    const auto entry = object.find(std::string(key));
    return entry == object.end() || entry->is_null() ? nullptr : &*entry;
}

std::string indexed(std::string_view key, std::size_t index) {
    return std::string(key) + "[" + std::to_string(index) + "]";
}

template <typename Word>
std::optional<Word> optionalWord(const nlohmann::json& document, std::string_view key,
                                 std::string_view vocabulary) {
    if (const auto* value = present(document, key)) {
        return ManifestError::decodeWord<Word>(*value, vocabulary, key);
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> optionalStrings(const nlohmann::json& object, std::string_view key,
                                                        std::string_view parent) {
    const auto* array = json::optionalArray(object, key, parent);
    if (array == nullptr) {
        return std::nullopt;
    }
    const std::string path = std::string(parent) + "." + std::string(key);
    std::vector<std::string> values;
    for (std::size_t index = 0; index < array->size(); ++index) {
        values.push_back(json::asString((*array)[index], indexed(path, index)));
    }
    return values;
}

Manifest::Quantization decodeQuantization(const nlohmann::json& value) {
    constexpr std::string_view path = "quantization";
    json::asObject(value, path);
    return {json::optionalInt64(value, "bits", path),    json::optionalInt64(value, "groupSize", path),
            json::optionalString(value, "scheme", path), json::optionalInt64(value, "svdResidualRank", path),
            optionalStrings(value, "svdTargets", path),  json::optionalInt64(value, "svdMaxLayers", path)};
}

Manifest::Defaults decodeDefaults(const nlohmann::json& value) {
    constexpr std::string_view path = "defaults";
    json::asObject(value, path);
    return {json::optionalInt64(value, "steps", path), json::optionalDouble(value, "cfg", path),
            json::optionalDouble(value, "sigma_shift", path)};
}

Manifest::SourceProvenance decodeSource(const nlohmann::json& value, const std::string& path) {
    json::asObject(value, path);
    return {json::requireString(value, "role", path), json::requireString(value, "repository", path),
            json::requireString(value, "revision", path),
            json::optionalString(value, "destination_path", path)};
}

// Only the form the writer produces: whole seconds and a zone. A fraction would not survive a
// rewrite, so it is refused rather than silently changed.
std::chrono::system_clock::time_point decodeDate(const nlohmann::json& value) {
    const std::string text = json::asString(value, "createdAt");
    const auto time = text.find('.') == std::string::npos ? parseISO8601(text) : std::nullopt;
    if (!time) {
        throw ManifestError::invalidDate(text, "createdAt");
    }
    return *time;
}

template <typename Element, typename Decode>
std::optional<std::vector<Element>> optionalList(const nlohmann::json& document, std::string_view key,
                                                 Decode decode) {
    const auto* array = json::optionalArray(document, key);
    if (array == nullptr) {
        return std::nullopt;
    }
    std::vector<Element> elements;
    for (std::size_t index = 0; index < array->size(); ++index) {
        elements.push_back(decode((*array)[index], indexed(key, index)));
    }
    return elements;
}

Manifest decodeDocument(const nlohmann::json& document) {
    json::asObject(document);
    Manifest manifest{json::requireInt64(document, "schemaVersion"), json::requireString(document, "id")};
    manifest.engine = optionalWord<Manifest::Engine>(document, "engine", "Engine");
    manifest.family = optionalWord<Manifest::Family>(document, "family", "Family");
    manifest.tier = optionalWord<Manifest::Tier>(document, "tier", "Tier");
    manifest.variant = optionalWord<Manifest::Variant>(document, "variant", "Variant");
    manifest.precision = optionalWord<Manifest::Precision>(document, "precision", "Precision");
    if (const auto* value = present(document, "quantization")) {
        manifest.quantization = decodeQuantization(*value);
    }
    if (const auto* value = present(document, "defaults")) {
        manifest.defaults = decodeDefaults(*value);
    }
    manifest.supports = optionalList<Manifest::Capability>(
        document, "supports", [](const nlohmann::json& value, const std::string& path) {
            return ManifestError::decodeWord<Manifest::Capability>(value, "Capability", path);
        });
    if (const auto* value = present(document, "components")) {
        manifest.components = ManifestComponents::fromJson(*value, "components");
    }
    manifest.upstreamRepoId = json::optionalString(document, "upstreamRepoId");
    manifest.sources = optionalList<Manifest::SourceProvenance>(document, "sources", decodeSource);
    manifest.usageTerms =
        optionalList<ManagedModelUsageTerm>(document, "usageTerms", ManagedModelUsageTerm::fromJson);
    manifest.usageTermsAcknowledged = json::optionalBool(document, "usageTermsAcknowledged");
    if (const auto* value = present(document, "createdAt")) {
        manifest.createdAt = decodeDate(*value);
    }
    return manifest;
}

template <typename Word>
void putWord(nlohmann::json& object, std::string_view key, const std::optional<Word>& word) {
    if (word) {
        object[std::string(key)] = std::string(toString(*word));
    }
}

template <typename Value>
void put(nlohmann::json& object, std::string_view key, const std::optional<Value>& value) {
    if (value) {
        object[std::string(key)] = *value;
    }
}

nlohmann::json encodeDocument(const Manifest& manifest) {
    nlohmann::json document{{"schemaVersion", manifest.schemaVersion}, {"id", manifest.id}};
    putWord(document, "engine", manifest.engine);
    putWord(document, "family", manifest.family);
    putWord(document, "tier", manifest.tier);
    putWord(document, "variant", manifest.variant);
    putWord(document, "precision", manifest.precision);
    if (const auto& quantization = manifest.quantization) {
        nlohmann::json object = nlohmann::json::object();
        put(object, "bits", quantization->bits);
        put(object, "groupSize", quantization->groupSize);
        put(object, "scheme", quantization->scheme);
        put(object, "svdResidualRank", quantization->svdResidualRank);
        put(object, "svdTargets", quantization->svdTargets);
        put(object, "svdMaxLayers", quantization->svdMaxLayers);
        document["quantization"] = std::move(object);
    }
    if (const auto& defaults = manifest.defaults) {
        nlohmann::json object = nlohmann::json::object();
        put(object, "steps", defaults->steps);
        put(object, "cfg", defaults->cfg);
        put(object, "sigma_shift", defaults->sigmaShift);
        document["defaults"] = std::move(object);
    }
    if (const auto& supports = manifest.supports) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto capability : *supports) {
            array.push_back(std::string(toString(capability)));
        }
        document["supports"] = std::move(array);
    }
    if (manifest.components) {
        document["components"] = manifest.components->toJson();
    }
    put(document, "upstreamRepoId", manifest.upstreamRepoId);
    if (const auto& sources = manifest.sources) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& source : *sources) {
            nlohmann::json object{
                {"role", source.role}, {"repository", source.repository}, {"revision", source.revision}};
            put(object, "destination_path", source.destinationPath);
            array.push_back(std::move(object));
        }
        document["sources"] = std::move(array);
    }
    if (const auto& terms = manifest.usageTerms) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& term : *terms) {
            array.push_back(term.toJson());
        }
        document["usageTerms"] = std::move(array);
    }
    put(document, "usageTermsAcknowledged", manifest.usageTermsAcknowledged);
    if (manifest.createdAt) {
        document["createdAt"] = formatISO8601(*manifest.createdAt);
    }
    return document;
}

// Renames without replacing what is already there. A file system that cannot promise that is
// asked first whether the name is free.
bool renameToFreeName(const std::filesystem::path& from, const std::filesystem::path& to,
                      std::error_code& error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    error = lastSystemError();
    if (error.value() != EINVAL) {
        return false;
    }
    std::error_code statusError;
    if (std::filesystem::exists(std::filesystem::symlink_status(to, statusError))) {
        error = std::make_error_code(std::errc::file_exists);
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    error = lastSystemError();
    return false;
}

// The first free name beside the manifest. A file is copied, which leaves a manifest in place for
// readers until the new one replaces it. A link is renamed: a copy would follow it and bring
// whatever it points at, perhaps a private file from far outside the model folder, into the folder.
std::filesystem::path setAside(const std::filesystem::path& file, bool isLink) {
    for (int attempt = 1;; ++attempt) {
        auto backup = file;
        backup += attempt == 1 ? std::string(".bak") : ".bak." + std::to_string(attempt);
        std::error_code error;
        const bool kept =
            isLink ? renameToFreeName(file, backup, error)
                   : std::filesystem::copy_file(file, backup, std::filesystem::copy_options::none, error);
        if (kept) {
            return backup;
        }
        if (error != std::errc::file_exists) {
            throw std::filesystem::filesystem_error(isLink ? "cannot move the unreadable manifest link aside"
                                                           : "cannot keep a copy of the undecodable manifest",
                                                    file, backup, error);
        }
    }
}

}  // namespace

std::filesystem::path ZandrelModelManifest::url(const std::filesystem::path& modelFolder) {
    return modelFolder / std::string(filename);
}

std::optional<ZandrelModelManifest> ZandrelModelManifest::loadIfPresent(
    const std::filesystem::path& modelFolder) {
    const auto file = url(modelFolder);
    std::optional<std::string> bytes;
    try {
        bytes = readOutsideFileIfPresent(file, {.maximumBytes = maximumFileBytes, .confinedTo = modelFolder});
    } catch (const OutsideFileError& refusal) {
        throw ManifestError::unreadable(refusal, maximumFileBytes);
    }
    if (!bytes) {
        return std::nullopt;
    }
    return decode(*bytes);
}

ZandrelModelManifest ZandrelModelManifest::loadRequired(const std::filesystem::path& modelFolder) {
    if (auto manifest = loadIfPresent(modelFolder)) {
        return std::move(*manifest);
    }
    throw ManifestError::missing(modelFolder);
}

std::string ZandrelModelManifest::encoded() const {
    return JsonEncoder::encode(encodeDocument(*this), JsonEncoder::Options::prettySorted());
}

ZandrelModelManifest ZandrelModelManifest::decode(std::string_view text) {
    return decodeDocument(json::parseJsonWithUniqueKeys(text));
}

std::optional<std::filesystem::path> ZandrelModelManifest::write(
    const std::filesystem::path& modelFolder) const {
    const std::string bytes = encoded();
    const auto file = url(modelFolder);
    std::optional<std::filesystem::path> backup;
    std::error_code error;
    const auto status = std::filesystem::symlink_status(file, error);
    if (std::filesystem::is_regular_file(status) || std::filesystem::is_symlink(status)) {
        try {
            loadIfPresent(modelFolder);
        } catch (const Error&) {
            backup = setAside(file, std::filesystem::is_symlink(status));
        }
    }
    writeFileAtomically(file, bytes);
    return backup;
}

}  // namespace zandrel
