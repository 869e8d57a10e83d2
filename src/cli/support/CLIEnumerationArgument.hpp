#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/enumerations/LagunaDFlashRoutingMode.hpp"
#include "contract/RawValueEnumeration.hpp"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace zandrel {

// The owner of the drafting modes keeps no list of them, so their options neither list values in
// help nor offer them to completion; each mode is still accepted by its exact name.
template <typename Enum>
inline constexpr bool listsCommandLineValues = true;
template <>
inline constexpr bool listsCommandLineValues<LagunaDFlashRoutingMode> = false;

// Shared enumerations as command-line value types. Any enumeration with a raw-value table can be
// an option or a positional argument of any command through `addOption`; the help text and the
// completion script read the same table as parsing, so the three cannot disagree.
struct CLIEnumerationArgument {
    // The case whose raw value is exactly the argument: case-sensitive, nothing trimmed.
    template <RawValueEnumeration Enum>
    static std::optional<Enum> make(std::string_view argument) {
        return fromString<Enum>(argument);
    }

    template <RawValueEnumeration Enum>
    static std::string defaultValueDescription(Enum value) {
        return std::string(toString(value));
    }

    // Every raw value in declaration order; empty for an enumeration that lists none.
    template <RawValueEnumeration Enum>
    static std::vector<std::string> allValueStrings() {
        std::vector<std::string> values;
        if constexpr (listsCommandLineValues<Enum>) {
            for (const auto& [value, text] : RawValues<Enum>::table) {
                values.emplace_back(text);
            }
        }
        return values;
    }

    // The fixed list completion offers; absent where the shell's default completion applies.
    template <RawValueEnumeration Enum>
    static std::optional<std::vector<std::string>> completionKind() {
        return fixedList(allValueStrings<Enum>());
    }

    // An option (a name with dashes) or positional argument (a bare name) whose value is a case of
    // `Enum`. The value `target` holds now is the default that help shows.
    template <RawValueEnumeration Enum>
    static CLI::Option* addOption(CLI::App& app, const std::string& name, Enum& target,
                                  const std::string& description) {
        return addChecked(app, name, description, describe<Enum>(), defaultValueDescription(target),
                          [&target](std::string_view text) { return store<Enum>(target, text); });
    }

    // The same for a value that may stay absent: help shows no default.
    template <RawValueEnumeration Enum>
    static CLI::Option* addOption(CLI::App& app, const std::string& name, std::optional<Enum>& target,
                                  const std::string& description) {
        return addChecked(app, name, description, describe<Enum>(), std::nullopt,
                          [&target](std::string_view text) { return store<Enum>(target, text); });
    }

    // The same for a value acted on as soon as it is read.
    template <RawValueEnumeration Enum>
    static CLI::Option* addOption(CLI::App& app, const std::string& name, std::function<void(Enum)> action,
                                  const std::string& description) {
        return addChecked(app, name, description, describe<Enum>(), std::nullopt,
                          [action = std::move(action)](std::string_view text) {
                              const auto value = make<Enum>(text);
                              if (value) {
                                  action(*value);
                              }
                              return value.has_value();
                          });
    }

    // What completion offers for the value of `option`: the fixed list of an enumeration option,
    // absent for every other option and for enumerations that list no values.
    static std::optional<std::vector<std::string>> completionValues(CLI::Option& option);

private:
    struct Values {
        std::vector<std::string> listed;
        std::function<bool(std::string_view)> accepts;
    };

    template <RawValueEnumeration Enum>
    static Values describe() {
        return {allValueStrings<Enum>(), [](std::string_view text) { return make<Enum>(text).has_value(); }};
    }

    // `Target` is the enumeration itself or an optional of it.
    template <RawValueEnumeration Enum, typename Target>
    static bool store(Target& target, std::string_view text) {
        const auto value = make<Enum>(text);
        if (value) {
            target = *value;
        }
        return value.has_value();
    }

    static std::optional<std::vector<std::string>> fixedList(std::vector<std::string> values);

    static CLI::Option* addChecked(CLI::App& app, const std::string& name, const std::string& description,
                                   Values values, const std::optional<std::string>& defaultText,
                                   std::function<bool(std::string_view)> assign);
};

}  // namespace zandrel
