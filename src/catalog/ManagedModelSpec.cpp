#include "catalog/ManagedModelSpec.hpp"

#include <utility>

namespace zandrel {

ManagedModelSpec::ManagedModelSpec(Fields fields) : fields_(std::move(fields)) {
    if (fields_.apiAvailability == ManagedModelAPIAvailability::cliOnly) {
        fields_.apiProfile.reset();
    } else if (!fields_.apiProfile) {
        fields_.apiProfile = ManagedModelAPIProfile::companion(fields_.id, fields_.category);
    }
}

}  // namespace zandrel
