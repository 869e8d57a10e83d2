#include "cli/support/CLIEnumerationArgument.hpp"

#include <CLI/CLI.hpp>
#include <utility>

namespace zandrel {
namespace {

// The parser keeps no data of ours on an option, so the value list travels in the name of the
// validator that checks it; completion reads it back from there. Raw values hold no blanks.
constexpr std::string_view kValidatorPrefix = "zandrel-enumeration:";

std::string joined(const std::vector<std::string>& values, std::string_view separator) {
    std::string text;
    for (const auto& value : values) {
        text += (text.empty() ? "" : std::string(separator)) + value;
    }
    return text;
}

std::vector<std::string> split(std::string_view text) {
    std::vector<std::string> words;
    while (!text.empty()) {
        const auto end = text.find(' ');
        words.emplace_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return words;
}

CLI::Validator enumerationValidator(const std::vector<std::string>& listed,
                                    std::function<bool(std::string_view)> accepts) {
    const std::string help = listed.empty() ? "" : "{" + joined(listed, ",") + "}";
    const std::string expected = listed.empty() ? "" : "; expected one of: " + joined(listed, ", ");
    auto check = [accepts = std::move(accepts), expected](std::string& text) -> std::string {
        return accepts(text) ? std::string() : "'" + text + "' is not a valid value" + expected;
    };
    return CLI::Validator(std::move(check), help, std::string(kValidatorPrefix) + joined(listed, " "));
}

}  // namespace

std::optional<std::vector<std::string>> CLIEnumerationArgument::fixedList(std::vector<std::string> values) {
    return values.empty() ? std::nullopt : std::optional(std::move(values));
}

CLI::Option* CLIEnumerationArgument::addChecked(CLI::App& app, const std::string& name,
                                                const std::string& description, Values values,
                                                const std::optional<std::string>& defaultText,
                                                std::function<bool(std::string_view)> assign) {
    auto store = [assign = std::move(assign)](const CLI::results_t& results) {
        return !results.empty() && assign(results.back());
    };
    CLI::Option* option = app.add_option(name, std::move(store), description);
    option->type_name("TEXT");
    option->type_size(1);
    option->expected(1);
    option->check(enumerationValidator(values.listed, std::move(values.accepts)));
    if (defaultText) {
        option->default_str(*defaultText);
    }
    return option;
}

std::optional<std::vector<std::string>> CLIEnumerationArgument::completionValues(CLI::Option& option) {
    try {
        for (int index = 0;; ++index) {
            const std::string& name = option.get_validator(index)->get_name();
            if (name.starts_with(kValidatorPrefix)) {
                return fixedList(split(std::string_view(name).substr(kValidatorPrefix.size())));
            }
        }
    } catch (const CLI::OptionNotFound&) {
        // The parser ends the walk over an option's validators this way.
    }
    return std::nullopt;
}

}  // namespace zandrel
