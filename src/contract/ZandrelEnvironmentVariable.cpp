#include "contract/ZandrelEnvironmentVariable.hpp"

#include "contract/EnvironmentEntryJson.hpp"

namespace zandrel {

nlohmann::ordered_json ZandrelEnvironmentVariable::toJson() const {
    return environment_entry_json::write("name", name, *this);
}

ZandrelEnvironmentVariable ZandrelEnvironmentVariable::fromJson(const nlohmann::json& value,
                                                                std::string_view path) {
    return environment_entry_json::read(value, "name", &ZandrelEnvironmentVariable::name, path);
}

}  // namespace zandrel
