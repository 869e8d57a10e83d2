#include "store/ModelLocationCandidate.hpp"

#include <utility>

#include "store/StorePath.hpp"

namespace zandrel {

ModelLocationCandidate::ModelLocationCandidate(std::string modelID, const std::filesystem::path& rootURL,
                                               ModelLocationKind kind,
                                               const std::optional<std::filesystem::path>& catalogRootURL,
                                               bool usageTermsAcknowledged)
    : modelID(std::move(modelID)),
      rootURL(storepath::standardized(rootURL)),
      kind(kind),
      catalogRootURL(catalogRootURL ? std::optional(storepath::standardized(*catalogRootURL)) : std::nullopt),
      usageTermsAcknowledged(usageTermsAcknowledged) {}

}  // namespace zandrel
