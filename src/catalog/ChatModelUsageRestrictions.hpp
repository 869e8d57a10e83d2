#pragma once

#include <string>
#include <string_view>

#include "store/ManagedModelUsageRestriction.hpp"

namespace zandrel {

// Usage terms that chat rows and their companion rows share, each pointing at the licence file
// of its own source repository and revision.
namespace ChatModelUsageRestrictions {

// The LFM2.5 models' open licence; the licence is the repository's "LICENSE".
ManagedModelUsageRestriction lfmOpenLicense(std::string_view repository, std::string_view revision);

// The Vozo Dovarud models' Apache licence with the upstream usage policy beside it.
ManagedModelUsageRestriction museGlimmerUsagePolicy(std::string component, std::string_view repository,
                                                    std::string_view revision);

}  // namespace ChatModelUsageRestrictions

}  // namespace zandrel
