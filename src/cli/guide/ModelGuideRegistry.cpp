#include "cli/guide/ModelGuideRegistry.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "cli/guide/GuideRegistry.hpp"
#include "cli/support/CLIErrors.hpp"
#include "contract/ContractText.hpp"
#include "platform/JsonEncoder.hpp"
#include "platform/JsonRead.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {
namespace {

ModelGuide decodeGuide(const nlohmann::json& value, const std::string& path) {
    ModelGuide guide;
    guide.topic = json::requireString(value, "topic", path);
    guide.title = json::requireString(value, "title", path);
    guide.category = json::requireString(value, "category", path);
    const auto& models = json::requireArray(value, "models", path);
    for (std::size_t index = 0; index < models.size(); ++index) {
        guide.models.push_back(
            json::asString(models[index], path + ".models[" + std::to_string(index) + "]"));
    }
    guide.resourceName = json::requireString(value, "resourceName", path);
    return guide;
}

}  // namespace

std::vector<ModelGuide> ModelGuideRegistry::all() {
    const auto document = json::parseJson(GuideRegistry::resourceContent("model-guides.json"));
    const auto& entries = json::asArray(document);
    std::vector<ModelGuide> guides;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        guides.push_back(decodeGuide(json::asObject(entries[index]), "[" + std::to_string(index) + "]"));
    }
    return guides;
}

ModelGuide ModelGuideRegistry::guide(const std::string& model) {
    const std::string normalized = lowercased(trimmed(model));
    for (auto& guide : all()) {
        if (std::find(guide.models.begin(), guide.models.end(), normalized) != guide.models.end()) {
            return guide;
        }
    }
    throw ValidationError("No model guide for " + model + ". Run `zandrel guide --list-models`.");
}

std::string ModelGuideRegistry::renderList(bool json, bool markdown) {
    const auto guides = all();
    if (json) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& guide : guides) {
            list.push_back({{"topic", guide.topic},
                            {"title", guide.title},
                            {"category", guide.category},
                            {"models", guide.models},
                            {"resourceName", guide.resourceName}});
        }
        return JsonEncoder::encode(list, JsonEncoder::Options::prettySorted());
    }
    std::string text;
    if (markdown) {
        text = "| Topic | Category | Models | Title |\n| --- | --- | --- | --- |\n";
        for (const auto& guide : guides) {
            text += "| " + guide.topic + " | " + guide.category + " | " +
                    contract_text::joined(guide.models, "<br>") + " | " + guide.title + " |\n";
        }
        return text.substr(0, text.size() - 1);
    }
    for (const auto& guide : guides) {
        text += guide.topic + "  " + guide.title + " (" + guide.category + ")\n";
        text += "  models: " + contract_text::joined(guide.models, ", ") + "\n";
    }
    return text + "\nRead a guide with: zandrel guide --model image-klein-9b";
}

}  // namespace zandrel
