#include "contract/ZandrelEnvironmentPrefix.hpp"

#include "contract/EnvironmentEntryJson.hpp"

namespace zandrel {

nlohmann::ordered_json ZandrelEnvironmentPrefix::toJson() const {
    return environment_entry_json::write("prefix", prefix, *this);
}

ZandrelEnvironmentPrefix ZandrelEnvironmentPrefix::fromJson(const nlohmann::json& value,
                                                            std::string_view path) {
    return environment_entry_json::read(value, "prefix", &ZandrelEnvironmentPrefix::prefix, path);
}

}  // namespace zandrel
