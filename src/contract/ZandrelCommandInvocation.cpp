#include "contract/ZandrelCommandInvocation.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "platform/Unicode.hpp"

namespace zandrel {

namespace {

using SpellingMap = std::unordered_map<std::string, const ZandrelCapabilityOption*>;

constexpr std::string_view endOfOptions = "--";

SpellingMap spellingMap(const std::vector<ZandrelCapabilityOption>& options) {
    SpellingMap map;
    for (const auto& option : options) {
        for (auto& spelling : option.spellings()) {
            // A later option takes over a shared spelling.
            map.insert_or_assign(std::move(spelling), &option);
        }
    }
    return map;
}

const ZandrelCapabilityOption* lookUp(const SpellingMap& map, const std::string& spelling) {
    const auto found = map.find(spelling);
    return found == map.end() ? nullptr : found->second;
}

// "-" alone stands for standard input or output, so it is a value, never an option.
bool isValueLike(const std::string& argument) {
    return argument.empty() || argument.front() != '-' || argument == "-";
}

bool isSwitch(const ZandrelCapabilityOption& option) {
    return option.kind == ZandrelCapabilityValueKind::boolean;
}

// A cluster counts by its base character, so a letter carrying combining marks is still a letter.
bool isLetterOrNumber(const std::string& cluster) {
    std::size_t offset = 0;
    UChar32 codePoint = 0;
    U8_NEXT(cluster.data(), offset, cluster.size(), codePoint);
    if (codePoint < 0) {
        return false;
    }
    return (U_GET_GC_MASK(codePoint) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// The single-letter spellings a word like "-vq" stands for, or nothing when it is no such group.
std::optional<std::vector<std::string>> shortFlagGroup(const std::string& argument) {
    if (argument.starts_with("--") || argument.find('=') != std::string::npos) {
        return std::nullopt;
    }
    const std::vector<std::string> characters = graphemeClusters(argument);
    if (characters.size() < 3) {
        return std::nullopt;
    }
    std::vector<std::string> spellings;
    spellings.reserve(characters.size() - 1);
    for (std::size_t index = 1; index < characters.size(); ++index) {
        if (!isLetterOrNumber(characters[index])) {
            return std::nullopt;
        }
        spellings.push_back("-" + characters[index]);
    }
    return spellings;
}

}  // namespace

ZandrelCommandInvocation::ZandrelCommandInvocation(std::map<std::string, std::vector<std::string>> values,
                                                   std::vector<std::string> positionals)
    : values(std::move(values)), positionals(std::move(positionals)) {}

ZandrelCommandInvocation::ZandrelCommandInvocation(const ZandrelCommandCapability& capability,
                                                   const std::vector<std::string>& arguments) {
    const SpellingMap spellings = spellingMap(capability.options);

    // A later value replaces an earlier one unless the option is repeatable, and an occurrence
    // without a value never removes a value given before.
    const auto record = [this](const ZandrelCapabilityOption& option, std::optional<std::string> given) {
        std::vector<std::string>& list = values[option.flag];
        if (!given || isSwitch(option)) {
            return;
        }
        if (!option.repeatable) {
            list.clear();
        }
        list.push_back(std::move(*given));
    };

    std::size_t index = 0;
    while (index < arguments.size()) {
        const std::string& argument = arguments[index];
        if (argument == endOfOptions) {
            positionals.insert(positionals.end(), arguments.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                               arguments.end());
            return;
        }
        if (isValueLike(argument)) {
            positionals.push_back(argument);
            ++index;
            continue;
        }

        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        if (const ZandrelCapabilityOption* option = lookUp(spellings, name)) {
            const bool hasFollowingValue = index + 1 < arguments.size() && isValueLike(arguments[index + 1]);
            if (isSwitch(*option)) {
                record(*option, std::nullopt);
                ++index;
            } else if (equals != std::string::npos) {
                record(*option, argument.substr(equals + 1));
                ++index;
            } else if (hasFollowingValue) {
                record(*option, arguments[index + 1]);
                index += 2;
            } else {
                record(*option, std::nullopt);
                ++index;
            }
            continue;
        }

        if (const auto group = shortFlagGroup(argument)) {
            // Value-taking letters of one group take the following arguments one each, in order.
            std::size_t next = index + 1;
            for (const auto& spelling : *group) {
                const ZandrelCapabilityOption* letter = lookUp(spellings, spelling);
                if (letter == nullptr) {
                    undeclared.push_back(spelling);
                } else if (!isSwitch(*letter) && next < arguments.size() && isValueLike(arguments[next])) {
                    record(*letter, arguments[next]);
                    ++next;
                } else {
                    record(*letter, std::nullopt);
                }
            }
            index = next;
            continue;
        }

        undeclared.push_back(argument);
        ++index;
    }
}

bool ZandrelCommandInvocation::contains(std::string_view flag) const {
    return values.contains(std::string(flag));
}

std::optional<std::string> ZandrelCommandInvocation::value(std::string_view flag) const {
    const auto found = values.find(std::string(flag));
    if (found == values.end() || found->second.empty()) {
        return std::nullopt;
    }
    return found->second.back();
}

}  // namespace zandrel
