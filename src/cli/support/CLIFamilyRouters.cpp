#include "cli/support/CLIFamilyRouters.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <string_view>
#include <utility>

namespace zandrel {
namespace {

// The back ends a caller may ask for; `automatic` leaves the choice to routing.
enum class ASRBackend { automatic, parakeet, qwen, rarezad, nemotron, zez };
enum class ASRTask { transcribe, translate };

constexpr std::array<std::pair<std::string_view, ASRBackend>, 6> kBackendSpellings = {{
    {"auto", ASRBackend::automatic},
    {"parakeet", ASRBackend::parakeet},
    {"qwen", ASRBackend::qwen},
    {"rarezad", ASRBackend::rarezad},
    {"nemotron", ASRBackend::nemotron},
    {"zez", ASRBackend::zez},
}};

std::optional<ASRBackend> backendNamed(std::string_view text) {
    const auto found = std::find_if(kBackendSpellings.begin(), kBackendSpellings.end(),
                                    [text](const auto& spelling) { return spelling.first == text; });
    return found == kBackendSpellings.end() ? std::nullopt : std::optional(found->second);
}

std::optional<ASRTask> taskNamed(std::string_view text) {
    if (text == "transcribe") {
        return ASRTask::transcribe;
    }
    if (text == "translate") {
        return ASRTask::translate;
    }
    return std::nullopt;
}

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// The languages Parakeet transcribes when no installed model says otherwise.
const std::set<std::string, std::less<>>& parakeetLanguageCodes() {
    static const std::set<std::string, std::less<>> codes{
        "aa", "ab", "af", "ak", "am", "ar", "as", "av", "ay", "az", "ba", "be", "bg", "bi", "bm", "bn", "bo",
        "br", "bs", "ca", "ce", "ch", "co", "cr", "cs", "cu", "cv", "cy", "da", "de", "dv", "dz", "ee", "el",
        "en", "eo", "es", "et", "eu", "fa", "ff", "fi", "fj", "fo", "fr", "fy", "ga", "gd", "gl", "gn", "gu",
        "gv", "ha", "he", "hi", "ho", "hr", "ht", "hu", "hy", "hz", "ia", "id", "ie", "ig", "ii", "ik", "io",
        "is", "it", "iu", "ja", "jv", "ka", "kg", "ki", "kj", "kk", "kl", "km", "kn", "ko", "kr", "ks", "ku",
        "kv", "kw", "ky", "la", "lb", "lg", "li", "ln", "lo", "lt", "lu", "lv", "mg", "mh", "mi", "mk", "ml",
        "mn", "mr", "ms", "mt", "my", "na", "nb", "nd", "ne", "ng", "nl", "nn", "no", "nr", "nv", "ny", "oc",
        "oj", "om", "or", "os", "pa", "pi", "pl", "ps", "pt", "qu", "rm", "rn", "ro", "ru", "rw", "sa", "sc",
        "sd", "se", "sg", "si", "sk", "sl", "sm", "sn", "so", "sq", "sr", "ss", "st", "su", "sv", "sw", "ta",
        "te", "tg", "th", "ti", "tk", "tl", "tn", "to", "tr", "ts", "tt", "tw", "ty", "ug", "uk", "ur", "uz",
        "ve", "vi", "vo", "wa", "wo", "xh", "yi", "yo", "za", "zh", "zu"};
    return codes;
}

// English language names users type instead of codes.
const std::map<std::string, std::string, std::less<>>& languageNames() {
    static const std::map<std::string, std::string, std::less<>> names{
        {"afrikaans", "af"},  {"arabic", "ar"},     {"armenian", "hy"},  {"azerbaijani", "az"},
        {"basque", "eu"},     {"belarusian", "be"}, {"bengali", "bn"},   {"bosnian", "bs"},
        {"bulgarian", "bg"},  {"burmese", "my"},    {"catalan", "ca"},   {"chinese", "zh"},
        {"mandarin", "zh"},   {"cantonese", "zh"},  {"croatian", "hr"},  {"czech", "cs"},
        {"danish", "da"},     {"dutch", "nl"},      {"english", "en"},   {"estonian", "et"},
        {"finnish", "fi"},    {"french", "fr"},     {"galician", "gl"},  {"german", "de"},
        {"greek", "el"},      {"gujarati", "gu"},   {"haitian", "ht"},   {"hausa", "ha"},
        {"hebrew", "he"},     {"hindi", "hi"},      {"hungarian", "hu"}, {"icelandic", "is"},
        {"indonesian", "id"}, {"irish", "ga"},      {"italian", "it"},   {"japanese", "ja"},
        {"javanese", "jv"},   {"kannada", "kn"},    {"kazakh", "kk"},    {"khmer", "km"},
        {"korean", "ko"},     {"lao", "lo"},        {"latvian", "lv"},   {"lithuanian", "lt"},
        {"macedonian", "mk"}, {"malay", "ms"},      {"malayalam", "ml"}, {"marathi", "mr"},
        {"mongolian", "mn"},  {"nepali", "ne"},     {"norwegian", "no"}, {"persian", "fa"},
        {"polish", "pl"},     {"portuguese", "pt"}, {"punjabi", "pa"},   {"romanian", "ro"},
        {"russian", "ru"},    {"serbian", "sr"},    {"slovak", "sk"},    {"slovenian", "sl"},
        {"somali", "so"},     {"spanish", "es"},    {"swahili", "sw"},   {"swedish", "sv"},
        {"tagalog", "tl"},    {"tamil", "ta"},      {"telugu", "te"},    {"thai", "th"},
        {"turkish", "tr"},    {"ukrainian", "uk"},  {"urdu", "ur"},      {"uzbek", "uz"},
        {"vietnamese", "vi"}, {"welsh", "cy"},      {"yiddish", "yi"},   {"yoruba", "yo"},
        {"zulu", "zu"}};
    return names;
}

bool isShortLetters(std::string_view text) {
    return (text.size() == 2 || text.size() == 3) &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalpha(c) != 0; });
}

// A hint as a language code: tokenizer tokens, English names and locale tags all reduce to their
// language. Text outside ASCII never names a Parakeet language, so it is left unnormalised.
std::optional<std::string> normalizedLanguage(std::string_view hint) {
    std::string text = lowercased(trimmed(hint));
    if (text.empty() || text == "auto") {
        return std::nullopt;
    }
    if (text.size() >= 4 && text.starts_with("<|") && text.ends_with("|>")) {
        text = text.substr(2, text.size() - 4);
    }
    if (const auto named = languageNames().find(text); named != languageNames().end()) {
        return named->second;
    }
    if (text.find_first_of("-_") != std::string::npos) {
        std::replace(text.begin(), text.end(), '_', '-');
        const auto start = text.find_first_not_of('-');
        if (start == std::string::npos) {
            return std::nullopt;
        }
        const std::string first = text.substr(start, text.find('-', start) - start);
        return first.size() == 2 || first.size() == 3 ? std::optional(first) : std::nullopt;
    }
    return isShortLetters(text) ? std::optional(text) : std::nullopt;
}

// A hint Parakeet cannot honour sends transcription to Qwen. "auto" is the speech commands'
// default and asks for detection, which Parakeet does itself.
bool needsQwenForLanguage(const std::optional<std::string>& hint) {
    if (!hint) {
        return false;
    }
    if (const std::string given = lowercased(trimmed(*hint)); given.empty() || given == "auto") {
        return false;
    }
    const auto code = normalizedLanguage(*hint);
    return !code || !parakeetLanguageCodes().contains(*code);
}

// A model override implies the back end that can load it; names that say nothing go to Qwen,
// whose loader takes any hub repository.
ASRBackend inferredFromOverride(const std::string& model) {
    const std::string lower = lowercased(model);
    if (lower == "speech-asr-rarezad" || lower == "cactus-compute/rarezad") {
        return ASRBackend::rarezad;
    }
    if (lower.find("parakeet") != std::string::npos) {
        return ASRBackend::parakeet;
    }
    return ASRBackend::qwen;
}

// The back end that serves the line when every back end is installed. Explicit choices of the
// single-purpose recognisers win; translation and languages Parakeet lacks need Qwen; otherwise
// Parakeet is preferred.
ASRBackend routed(ASRTask task, const std::optional<std::string>& languageHint, ASRBackend preferred) {
    switch (preferred) {
        case ASRBackend::rarezad:
        case ASRBackend::nemotron:
        case ASRBackend::zez:
            return preferred;
        default:
            break;
    }
    if (task == ASRTask::translate || needsQwenForLanguage(languageHint)) {
        return ASRBackend::qwen;
    }
    return preferred == ASRBackend::qwen ? ASRBackend::qwen : ASRBackend::parakeet;
}

std::string familyOf(ASRBackend backend) {
    switch (backend) {
        case ASRBackend::qwen:
            return "qwen3-asr";
        case ASRBackend::rarezad:
            return "rarezad";
        case ASRBackend::nemotron:
            return "nemotron-transcribe";
        case ASRBackend::zez:
            return "rud-uzozizarir";
        default:
            return "parakeet";
    }
}

}  // namespace

namespace CLIFamilyRouters {

std::optional<std::string> speechTranscribe(const ZandrelCommandInvocation& invocation) {
    const auto backend = backendNamed(invocation.value("--backend").value_or("auto"));
    const auto task = taskNamed(invocation.value("--task").value_or("transcribe"));
    if (!backend || !task) {
        return std::nullopt;
    }
    ASRBackend preferred = *backend;
    if (preferred == ASRBackend::automatic) {
        const std::string model = trimmed(invocation.value("--model").value_or(""));
        if (!model.empty()) {
            preferred = inferredFromOverride(model);
        }
    }
    return familyOf(routed(*task, invocation.value("--language"), preferred));
}

const RouterTable& speechRouters() {
    static const RouterTable table{{"speech.transcribe", speechTranscribe}};
    return table;
}

const std::vector<const RouterTable*>& domainRouters() {
    static const std::vector<const RouterTable*> tables{&speechRouters()};
    return tables;
}

const RouterTable& routers() {
    static const RouterTable table = [] {
        RouterTable all;
        for (const RouterTable* domain : domainRouters()) {
            all.insert(domain->begin(), domain->end());
        }
        return all;
    }();
    return table;
}

}  // namespace CLIFamilyRouters

}  // namespace zandrel
