#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/ZandrelCapabilityArgument.hpp"
#include "contract/ZandrelCapabilityOption.hpp"
#include "contract/ZandrelCapabilityOutput.hpp"
#include "contract/ZandrelCapabilityRouting.hpp"
#include "contract/ZandrelFamilyResolution.hpp"
#include "contract/ZandrelFamilyResolutionReport.hpp"
#include "contract/ZandrelFlagCondition.hpp"
#include "contract/ZandrelModelIdentification.hpp"
#include "contract/ZandrelOptionViolation.hpp"
#include "contract/ZandrelRuntimeFamily.hpp"

namespace zandrel {

struct ZandrelCommandInvocation;

// The machine-readable record of one command.
struct ZandrelCommandCapability {
    // Dotted, such as "text.chat".
    std::string id;
    // The command path as words after the program name, such as "text" then "chat".
    std::vector<std::string> command;
    std::string title;
    std::string summary;
    std::vector<ZandrelCapabilityArgument> arguments;
    std::vector<ZandrelCapabilityOption> options;
    ZandrelCapabilityOutput output;
    std::optional<ZandrelCapabilityRouting> routing;

    // Leaves every field empty; reading from JSON starts here so that options keep exactly what the
    // document says, without presentation filled in.
    ZandrelCommandCapability() = default;

    // The catalog's constructor: every option gets its display group and tier, so each record of
    // the program's own document carries both.
    ZandrelCommandCapability(std::string id, std::vector<std::string> command, std::string title,
                             std::string summary, std::vector<ZandrelCapabilityArgument> arguments,
                             std::vector<ZandrelCapabilityOption> options, ZandrelCapabilityOutput output,
                             std::optional<ZandrelCapabilityRouting> routing = std::nullopt);

    // What resolution asks of its caller. Each is called synchronously, possibly more than once, and
    // never kept, so it must be free of side effects. An empty function identifies nothing, chooses
    // nothing or routes nowhere.
    //
    // Places a model value that no family lists by name.
    using Identify = std::function<std::optional<ZandrelModelIdentification>(const std::string& model)>;
    // Picks the machine's default among candidate model ids.
    using ChooseDefault = std::function<std::optional<std::string>(const std::vector<std::string>& models)>;
    // The family the command's own router picks for the command line.
    using RoutedFamily = std::function<std::optional<std::string>()>;

    // Which runtime family runs the command line, and with which model, or why none can.
    ZandrelFamilyResolution resolveFamily(const ZandrelCommandInvocation& invocation,
                                          std::string_view platform, const Identify& identify,
                                          const ChooseDefault& chooseDefault,
                                          const RoutedFamily& routedFamily) const;
    // A resolved family's option violations sorted into errors and warnings, or the message of a
    // resolution that failed.
    ZandrelFamilyResolutionReport report(const ZandrelFamilyResolution& resolution,
                                         const ZandrelCommandInvocation& invocation,
                                         const Identify& identify = {}) const;
    ZandrelFamilyResolutionReport resolutionReport(const ZandrelCommandInvocation& invocation,
                                                   std::string_view platform, const Identify& identify,
                                                   const ChooseDefault& chooseDefault,
                                                   const RoutedFamily& routedFamily) const;

    // Every finding about the command line's options under the family, in the order of the options.
    // Nothing for a command without routing, a family the routing lacks, or a listing.
    std::vector<ZandrelOptionViolation> violations(const ZandrelCommandInvocation& invocation,
                                                   std::string_view family, const Identify& identify) const;

    // Whether the condition holds for the command line. `family` picks which per-family default an
    // option that is not given takes.
    bool holds(const ZandrelFlagCondition& condition, const ZandrelCommandInvocation& invocation,
               const std::optional<std::string>& family) const;
    // Every selector of the family holds, with the family as rule family.
    bool selectorsHold(const ZandrelRuntimeFamily& family, const ZandrelCommandInvocation& invocation) const;
    // The command-line words that make the condition hold, for messages. Named apart from the
    // `arguments` member, which C++ cannot share with a function.
    std::vector<std::string> argumentsSatisfying(const ZandrelFlagCondition& condition) const;
    // The options as the family sees them: those it does not take are dropped, and each keeps only
    // the family's first rule, folded into its own fields. No family: the options unchanged.
    std::vector<ZandrelCapabilityOption> optionsForFamily(const std::optional<std::string>& family) const;

    // An integral number as an integer ("8", not "8.0"); any other as its shortest round-trip text.
    static std::string format(double number);

    nlohmann::ordered_json toJson() const;
    static ZandrelCommandCapability fromJson(const nlohmann::json& object, std::string_view path = {});

    bool operator==(const ZandrelCommandCapability&) const = default;
};

}  // namespace zandrel
