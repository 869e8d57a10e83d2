#include "store/ModelUsageAcknowledgements.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/ApplicationSupport.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/FileLock.hpp"
#include "platform/JsonEncoder.hpp"
#include "platform/JsonRead.hpp"
#include "platform/OutsideFile.hpp"
#include "platform/SharedFileUpdate.hpp"
#include "platform/Unicode.hpp"
#include "store/ZandrelModelPaths.hpp"

namespace zandrel {
namespace {

std::string describe(ModelUsageAcknowledgementsError::Case errorCase, const std::filesystem::path& file,
                     std::error_code error) {
    switch (errorCase) {
        case ModelUsageAcknowledgementsError::Case::unreadable:
            return "Cannot read the usage acknowledgements " + file.string() + ": " + error.message();
        case ModelUsageAcknowledgementsError::Case::corruptFile:
            return "The usage acknowledgements " + file.string() + " are not in a format this version knows.";
    }
    return "Cannot use the usage acknowledgements " + file.string();
}

}  // namespace

ModelUsageAcknowledgementsError::ModelUsageAcknowledgementsError(Case errorCase,
                                                                 const std::filesystem::path& file,
                                                                 std::error_code error)
    : PathError(errorCase, describe(errorCase, file, error), file, error) {}

ModelUsageAcknowledgementsError::ModelUsageAcknowledgementsError(const OutsideFileError& refusal)
    : PathError(Case::unreadable, std::string("Cannot read the usage acknowledgements: ") + refusal.what(),
                refusal.path(), refusal.error()) {}

std::filesystem::path ModelUsageAcknowledgements::fileURL() {
    return ZandrelModelPaths::applicationSupportBase() / "usage_acknowledgements.json";
}

ModelUsageAcknowledgements ModelUsageAcknowledgements::load(const std::filesystem::path& file) {
    std::optional<std::string> bytes;
    try {
        bytes = readOutsideFileIfPresent(file, {maximumFileBytes});
    } catch (const OutsideFileError& refusal) {
        throw ModelUsageAcknowledgementsError(refusal);
    }
    if (!bytes) {
        return {};
    }
    const auto document = json::parseJsonWithUniqueKeys(*bytes);
    json::asObject(document);
    if (json::requireInt64(document, "schema_version") != currentSchemaVersion) {
        throw ModelUsageAcknowledgementsError(ModelUsageAcknowledgementsError::Case::corruptFile, file);
    }
    ModelUsageAcknowledgements acknowledgements;
    const auto& ids = json::requireArray(document, "model_ids");
    for (std::size_t index = 0; index < ids.size(); ++index) {
        const auto id = lowercased(json::asString(ids[index], "model_ids[" + std::to_string(index) + "]"));
        if (!acknowledgements.contains(id)) {
            acknowledgements.modelIDs.push_back(id);
        }
    }
    return acknowledgements;
}

ModelUsageAcknowledgements ModelUsageAcknowledgements::loadLeniently(
    const std::filesystem::path& file) noexcept {
    try {
        return load(file);
    } catch (...) {
        return {};
    }
}

bool ModelUsageAcknowledgements::contains(std::string_view modelID) const {
    return std::find(modelIDs.begin(), modelIDs.end(), lowercased(modelID)) != modelIDs.end();
}

void ModelUsageAcknowledgements::record(std::string_view modelID, const std::filesystem::path& file) {
    const FileLock lock = lockForUpdate(file);
    auto acknowledgements = load(file);
    if (acknowledgements.contains(modelID)) {
        return;
    }
    acknowledgements.modelIDs.push_back(lowercased(modelID));
    const nlohmann::json document{{"schema_version", currentSchemaVersion},
                                  {"model_ids", acknowledgements.modelIDs}};
    writeFileAtomically(file, JsonEncoder::encode(document, JsonEncoder::Options::prettySortedPlainSlashes()),
                        0600);
}

}  // namespace zandrel
