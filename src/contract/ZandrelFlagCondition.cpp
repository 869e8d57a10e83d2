#include "contract/ZandrelFlagCondition.hpp"

#include <algorithm>
#include <utility>

#include "contract/ContractJson.hpp"
#include "contract/ContractNumber.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

namespace {

// A value that does not read as a number never satisfies a minimum.
bool anyReachesMinimum(const std::vector<std::string>& values, double minimum) {
    return std::ranges::any_of(values, [minimum](const std::string& value) {
        const auto number = contractNumber(value);
        return number && *number >= minimum;
    });
}

bool sharesValue(const std::vector<std::string>& left, const std::vector<std::string>& right) {
    return std::ranges::any_of(
        left, [&right](const std::string& value) { return std::ranges::find(right, value) != right.end(); });
}

}  // namespace

ZandrelFlagCondition::ZandrelFlagCondition(std::string flag, std::optional<std::vector<std::string>> values)
    : flag(std::move(flag)), values(std::move(values)) {}

ZandrelFlagCondition ZandrelFlagCondition::whenAbsent(std::string flag) {
    ZandrelFlagCondition condition(std::move(flag));
    condition.absent = true;
    return condition;
}

ZandrelFlagCondition ZandrelFlagCondition::atLeast(std::string flag, double minimum) {
    ZandrelFlagCondition condition(std::move(flag));
    condition.minimum = minimum;
    return condition;
}

bool ZandrelFlagCondition::testsValue() const {
    return values.has_value() || minimum.has_value();
}

bool ZandrelFlagCondition::excludes(const ZandrelFlagCondition& other) const {
    if (flag != other.flag) {
        return false;
    }
    if (absent && other.absent) {
        return false;
    }
    if (absent || other.absent) {
        // A value test can still hold through a default while the flag is not given; only a plain
        // presence test is the exact opposite of absence.
        const ZandrelFlagCondition& present = absent ? other : *this;
        return !present.testsValue();
    }
    if (values && other.values) {
        return !sharesValue(*values, *other.values);
    }
    if (!minimum) {
        return other.minimum && values && !anyReachesMinimum(*values, *other.minimum);
    }
    return other.values && !anyReachesMinimum(*other.values, *minimum);
}

nlohmann::ordered_json ZandrelFlagCondition::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["flag"] = flag;
    if (values) {
        object["values"] = contract_json::stringsJson(*values);
    }
    if (minimum) {
        object["minimum"] = *minimum;
    }
    if (absent) {
        object["absent"] = true;
    }
    return object;
}

ZandrelFlagCondition ZandrelFlagCondition::fromJson(const nlohmann::json& object, std::string_view path) {
    ZandrelFlagCondition condition(json::requireString(object, "flag", path),
                                   contract_json::optionalStrings(object, "values", path));
    condition.minimum = json::optionalDouble(object, "minimum", path);
    condition.absent = contract_json::boolOrFalse(object, "absent", path);
    return condition;
}

}  // namespace zandrel
