#include <type_traits>

#include "contract/ZandrelCommandCapability.hpp"
#include "contract/ZandrelCommandInvocation.hpp"

namespace zandrel {

namespace {

using Resolution = ZandrelFamilyResolution;
using Report = ZandrelFamilyResolutionReport;

std::string commandText(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) {
        text += text.empty() ? word : " " + word;
    }
    return text;
}

}  // namespace

ZandrelFamilyResolutionReport ZandrelCommandCapability::report(const ZandrelFamilyResolution& resolution,
                                                               const ZandrelCommandInvocation& invocation,
                                                               const Identify& identify) const {
    Report result{.capability = id};
    std::visit(
        [&](const auto& payload) {
            using Payload = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Payload, Resolution::Family>) {
                result.model = payload.model;
                result.source = Report::sourceOf(payload.source);
                const auto family = routing ? routing->family(payload.id) : std::nullopt;
                if (!family) {
                    return;
                }
                result.family = family->id;
                result.familyTitle = family->title;
                for (auto& violation : violations(invocation, family->id, identify)) {
                    auto& messages = violation.severity == ZandrelOptionViolation::Severity::error
                                         ? result.violations
                                         : result.warnings;
                    messages.push_back(std::move(violation.message));
                }
            } else if constexpr (std::is_same_v<Payload, Resolution::Unidentified>) {
                result.model = payload.model;
                result.source = Report::Source::unidentified;
            } else if constexpr (std::is_same_v<Payload, Resolution::Excluded>) {
                result.model = payload.record.id;
                result.source = Report::Source::excluded;
                result.violations.push_back(payload.record.id + " can't run " + commandText(command) + ": " +
                                            payload.record.reason);
            } else if constexpr (std::is_same_v<Payload, Resolution::Unmatched>) {
                result.model = payload.model;
                result.source = Report::Source::unmatched;
                result.violations.push_back(payload.detail);
            } else {
                result.source = Report::Source::unrouted;
            }
        },
        resolution.value);
    return result;
}

}  // namespace zandrel
