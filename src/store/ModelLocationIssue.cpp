#include "store/ModelLocationIssue.hpp"

#include "platform/JsonRead.hpp"

namespace zandrel {

nlohmann::json ModelLocationIssue::toJson() const {
    return {{"path", path}, {"problem", std::string(toString(problem))}};
}

ModelLocationIssue ModelLocationIssue::fromJson(const nlohmann::json& object) {
    json::asObject(object);
    const auto word = json::requireString(object, "problem");
    const auto problem = fromString<ModelLocationProblem>(word);
    if (!problem) {
        throw JsonDecodingError(JsonDecodingErrorCase::typeMismatch, "problem",
                                "Unknown location problem \"" + word + "\" at problem");
    }
    return {json::requireString(object, "path"), *problem};
}

}  // namespace zandrel
