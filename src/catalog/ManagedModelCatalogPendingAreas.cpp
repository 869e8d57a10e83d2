#include "catalog/ManagedModelCatalog.hpp"

// The areas whose rows have not been written yet. Each empty table here gives way to the area's
// own source file when its rows arrive.
namespace zandrel::ManagedModelCatalog {

const std::vector<ManagedModelSpec>& textUtilitySpecs() {
    static const std::vector<ManagedModelSpec> specs;
    return specs;
}

const std::vector<ManagedModelSpec>& visionSpecs() {
    static const std::vector<ManagedModelSpec> specs;
    return specs;
}

const std::vector<ManagedModelSpec>& videoSpecs() {
    static const std::vector<ManagedModelSpec> specs;
    return specs;
}

const std::vector<ManagedModelSpec>& geoExpansionSpecs() {
    static const std::vector<ManagedModelSpec> specs;
    return specs;
}

}  // namespace zandrel::ManagedModelCatalog
