#include "cli/support/CLICompletionScript.hpp"

#include <CLI/CLI.hpp>
#include <optional>
#include <vector>

#include "cli/support/CLIEnumerationArgument.hpp"
#include "cli/support/CLIErrors.hpp"
#include "cli/support/CLIStderr.hpp"

namespace zandrel {
namespace {

// The executable is built as `pelio` while the root command is named "zandrel"; people type either.
constexpr std::string_view kExecutableName = "pelio";

using ValueList = std::optional<std::vector<std::string>>;

struct ValueOption {
    std::vector<std::string> spellings;
    ValueList values;
};

struct CommandEntry {
    std::string path;
    std::vector<std::string> subcommands;
    std::vector<std::string> optionSpellings;
    std::vector<ValueOption> valueOptions;
    std::vector<ValueList> positionals;
};

void collect(CLI::App& app, const std::string& path, std::vector<CommandEntry>& entries) {
    CommandEntry entry{path, {}, {}, {}, {}};
    for (CLI::Option* option : app.get_options()) {
        if (option->get_group().empty()) {
            continue;  // hidden
        }
        ValueList values = CLIEnumerationArgument::completionValues(*option);
        if (!option->nonpositional()) {
            entry.positionals.push_back(std::move(values));
            continue;
        }
        std::vector<std::string> spellings;
        for (const auto& name : option->get_snames()) {
            spellings.push_back("-" + name);
        }
        for (const auto& name : option->get_lnames()) {
            spellings.push_back("--" + name);
        }
        entry.optionSpellings.insert(entry.optionSpellings.end(), spellings.begin(), spellings.end());
        if (option->get_items_expected_max() > 0) {
            entry.valueOptions.push_back({std::move(spellings), std::move(values)});
        }
    }
    const std::size_t index = entries.size();
    entries.push_back(std::move(entry));
    for (CLI::App* subcommand :
         app.get_subcommands([](CLI::App* candidate) { return !candidate->get_group().empty(); })) {
        entries[index].subcommands.push_back(subcommand->get_name());
        collect(*subcommand, path + " " + subcommand->get_name(), entries);
    }
}

std::string shellQuoted(std::string_view word) {
    std::string text = "'";
    for (const char character : word) {
        text += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return text + "'";
}

std::string quotedWords(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) {
        text += " " + shellQuoted(word);
    }
    return text;
}

// What differs between the shells; the walk over the typed words is the same in both.
struct ShellDialect {
    std::string current;   // the word under the cursor
    std::string previous;  // the word before it
    std::string beforePrevious;
    std::string firstWord;  // index of the first word after the command name
    std::string cursorIndex;
    std::string wordAt;  // the word at index i
    std::string offerFunction;
    std::string defaultCompletion;
};

ShellDialect dialect(CLICompletionShell shell, const std::string& function) {
    if (shell == CLICompletionShell::bash) {
        return {"${COMP_WORDS[COMP_CWORD]}",
                "${COMP_WORDS[COMP_CWORD-1]}",
                "${COMP_WORDS[COMP_CWORD-2]}",
                "1",
                "COMP_CWORD",
                "${COMP_WORDS[i]}",
                function +
                    "_offer() {\n    local IFS=$'\\n'\n"
                    "    COMPREPLY=($(compgen -P \"$prefix\" -W \"$*\" -- \"$cur\"))\n}\n",
                "COMPREPLY=()"};
    }
    return {"${words[CURRENT]}",
            "${words[CURRENT-1]}",
            "${words[CURRENT-2]}",
            "2",
            "CURRENT",
            "${words[i]}",
            function + "_offer() {\n    [[ -n $prefix ]] && compset -P '*='\n    compadd -- \"$@\"\n}\n",
            "_default"};
}

// A `case` statement over `subject`, or nothing when it has no arms.
std::string caseBlock(const std::string& indent, const std::string& subject,
                      const std::vector<std::pair<std::string, std::string>>& arms) {
    if (arms.empty()) {
        return "";
    }
    std::string text = indent + "case \"" + subject + "\" in\n";
    for (const auto& [pattern, action] : arms) {
        text += indent + "    " + pattern + ") " + action + " ;;\n";
    }
    return text + indent + "esac\n";
}

std::string offer(const std::string& function, const std::vector<std::string>& words) {
    return function + "_offer" + quotedWords(words);
}

std::string pattern(const std::string& path, std::string_view word) {
    return shellQuoted(path + "|" + std::string(word));
}

std::string completionFunction(const std::vector<CommandEntry>& entries, const std::string& function,
                               const ShellDialect& shell) {
    std::vector<std::pair<std::string, std::string>> valueOptionArms;
    std::vector<std::pair<std::string, std::string>> descentArms;
    std::vector<std::pair<std::string, std::string>> optionValueArms;
    std::vector<std::pair<std::string, std::string>> optionNameArms;
    std::vector<std::pair<std::string, std::string>> positionalArms;
    std::vector<std::pair<std::string, std::string>> subcommandArms;
    for (const CommandEntry& entry : entries) {
        for (const ValueOption& option : entry.valueOptions) {
            std::string patterns;
            for (const auto& spelling : option.spellings) {
                patterns += (patterns.empty() ? "" : "|") + pattern(entry.path, spelling);
            }
            valueOptionArms.emplace_back(patterns, "[[ $word == *=* ]] || skip=1");
            optionValueArms.emplace_back(
                patterns,
                (option.values ? offer(function, *option.values) : shell.defaultCompletion) + "; return");
        }
        for (const auto& name : entry.subcommands) {
            descentArms.emplace_back(
                pattern(entry.path, name),
                "command_path=" + shellQuoted(entry.path + " " + name) + "; positional=0; continue");
        }
        if (!entry.optionSpellings.empty()) {
            optionNameArms.emplace_back(shellQuoted(entry.path), offer(function, entry.optionSpellings));
        }
        for (std::size_t index = 0; index < entry.positionals.size(); ++index) {
            const ValueList& values = entry.positionals[index];
            positionalArms.emplace_back(
                pattern(entry.path, std::to_string(index)),
                (values ? offer(function, *values) : shell.defaultCompletion) + "; return");
        }
        if (!entry.subcommands.empty()) {
            subcommandArms.emplace_back(shellQuoted(entry.path), offer(function, entry.subcommands));
        }
    }

    const std::string& root = entries.front().path;
    std::string text = function + "() {\n";
    text += "    local cur=\"" + shell.current + "\" prev=\"" + shell.previous + "\"\n";
    text += "    local command_path=" + shellQuoted(root) + " word option= prefix= skip=0 positional=0 i\n";
    text += "    for ((i = " + shell.firstWord + "; i < " + shell.cursorIndex + "; i++)); do\n";
    text += "        word=\"" + shell.wordAt + "\"\n";
    // Bash splits "--option=value" into three words, so a lone "=" keeps the value still to come.
    text +=
        "        if ((skip)); then\n            [[ $word == '=' ]] || skip=0\n            continue\n        "
        "fi\n";
    text += "        if [[ $word == -* ]]; then\n";
    text += caseBlock("            ", "$command_path|${word%%=*}", valueOptionArms);
    text += "            continue\n        fi\n";
    text += caseBlock("        ", "$command_path|$word", descentArms);
    text += "        positional=$((positional + 1))\n";
    text += "    done\n";
    text += "    if [[ $cur == -*=* ]]; then\n";
    text += "        option=${cur%%=*}; prefix=\"$option=\"; cur=${cur#*=}\n";
    text += "    elif [[ $cur == '=' ]]; then\n        option=$prev; cur=\n";
    text += "    elif [[ $prev == '=' ]]; then\n        option=\"" + shell.beforePrevious + "\"\n";
    text += "    elif [[ $prev == -* ]]; then\n        option=$prev\n";
    text += "    fi\n";
    text += "    if [[ -n $option ]]; then\n";
    text += caseBlock("        ", "$command_path|$option", optionValueArms);
    text += "    fi\n";
    text += "    if [[ $cur == -* ]]; then\n";
    text += caseBlock("        ", "$command_path", optionNameArms);
    text += "        return\n    fi\n";
    text += caseBlock("    ", "$command_path|$positional", positionalArms);
    text += caseBlock("    ", "$command_path", subcommandArms);
    text += "}\n";
    return text;
}

}  // namespace

std::string CLICompletionScript::generate(CLI::App& root, CLICompletionShell shell) {
    std::vector<CommandEntry> entries;
    collect(root, root.get_name(), entries);
    const std::string function = "_" + root.get_name();
    const ShellDialect words = dialect(shell, function);
    const std::string commands = shellQuoted(root.get_name()) + " " + shellQuoted(kExecutableName);

    std::string script;
    if (shell == CLICompletionShell::zsh) {
        script += "#compdef " + root.get_name() + " " + std::string(kExecutableName) + "\n\n";
    } else {
        script += "# bash completion for " + root.get_name() + "\n\n";
    }
    script += words.offerFunction + "\n" + completionFunction(entries, function, words) + "\n";
    if (shell == CLICompletionShell::zsh) {
        // Autoloaded from the function path the file body is the completion itself; sourced, it
        // registers the function instead.
        script += "if [[ ${zsh_eval_context[-1]} == loadautofunc ]]; then\n    " + function +
                  " \"$@\"\nelse\n    compdef " + function + " " + commands + "\nfi\n";
    } else {
        // Values with no list of their own fall back to file names.
        script += "complete -o default -F " + function + " " + commands + "\n";
    }
    return script;
}

void CLICompletionScript::install(CLI::App& root) {
    auto print = [&root](CLICompletionShell shell) {
        // A request answered by the parser itself: nothing else of the start-up may run, so the
        // script leaves through the parser's clean exit, which adds the final new line back.
        std::string script = generate(root, shell);
        if (!script.empty() && script.back() == '\n') {
            script.pop_back();
        }
        throw CleanExit(script);
    };
    CLIEnumerationArgument::addOption<CLICompletionShell>(root, "--generate-completion-script", print,
                                                          "Generate a completion script for the given shell.")
        ->trigger_on_parse()
        ->group("");
}

}  // namespace zandrel
