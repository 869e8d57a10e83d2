#include "contract/ZandrelFamilyResolution.hpp"

namespace zandrel {

ZandrelFamilyResolution ZandrelFamilyResolution::family(std::string id, std::optional<std::string> model,
                                                        Source source) {
    return {Family{.id = std::move(id), .model = std::move(model), .source = source}};
}

ZandrelFamilyResolution ZandrelFamilyResolution::unidentified(std::string model) {
    return {Unidentified{.model = std::move(model)}};
}

ZandrelFamilyResolution ZandrelFamilyResolution::excluded(ZandrelExcludedModel record) {
    return {Excluded{.record = std::move(record)}};
}

ZandrelFamilyResolution ZandrelFamilyResolution::unmatched(std::optional<std::string> model,
                                                           std::string detail) {
    return {Unmatched{.model = std::move(model), .detail = std::move(detail)}};
}

ZandrelFamilyResolution ZandrelFamilyResolution::unrouted() {
    return {Unrouted{}};
}

}  // namespace zandrel
