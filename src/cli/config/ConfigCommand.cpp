#include "cli/config/ConfigCommand.hpp"

#include <CLI/CLI.hpp>

#include "cli/support/CLICommand.hpp"
#include "cli/support/CLIErrors.hpp"
#include "cli/support/CLIStderr.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {
namespace {

std::string validKeyList() {
    std::string list;
    for (const auto key : ZandrelConfig::allKeys) {
        list += (list.empty() ? "" : ", ") + std::string(rawValue(key));
    }
    return list;
}

std::string shown(ZandrelConfig::Key key, const std::string& value) {
    return isSecret(key) ? ZandrelConfig::masked(value) : value;
}

void printLine(const std::string& line) {
    CLIStdout::write(line + "\n");
}

std::optional<std::string> nonBlankTrimmed(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    std::string value = trimmed(*text);
    return value.empty() ? std::nullopt : std::optional(value);
}

// Storing can refuse a value (a plain-http endpoint on another host): that is the user's input.
void store(ZandrelConfig& config, ZandrelConfig::Key key, const std::optional<std::string>& value) {
    try {
        config.set(key, value);
    } catch (const ZandrelConfigError& error) {
        if (error.errorCase() == ZandrelConfigErrorCase::insecureEndpoint ||
            error.errorCase() == ZandrelConfigErrorCase::valueTooLong) {
            throw ValidationError(error.what());
        }
        throw;
    }
}

class SetCommand : public CLICommand {
public:
    void configure(CLI::App& app) override {
        app.add_option("key", key_, "Config key (hf-token, hf-endpoint).")->required();
        app.add_option("value", value_, "Value to store. Omit when using --from-env.");
        app.add_option("--from-env", fromEnvironment_, "Read the value from this environment variable.");
    }
    void validate() override {
        resolvedKey_ = ConfigCommand::resolveKey(key_);
        resolvedValue_ = ConfigCommand::resolvedValue(value_, fromEnvironment_, currentEnvironment());
        // A value the file would refuse is the user's input error, found before the file is read.
        ZandrelConfig probe;
        store(probe, resolvedKey_, resolvedValue_);
    }
    void run() override {
        const EnvironmentMap environment = currentEnvironment();
        ZandrelConfig::update(environment,
                              [&](ZandrelConfig& config) { store(config, resolvedKey_, resolvedValue_); });
        printLine("Set " + key_ + " = " + shown(resolvedKey_, resolvedValue_));
        printLine("Saved to " + ZandrelConfig::fileURL(environment).string());
    }

private:
    std::string key_;
    std::optional<std::string> value_;
    std::optional<std::string> fromEnvironment_;
    ZandrelConfig::Key resolvedKey_ = ZandrelConfig::Key::hfToken;
    std::string resolvedValue_;
};

class GetCommand : public CLICommand {
public:
    void configure(CLI::App& app) override {
        app.add_option("key", key_, "Config key.")->required();
        app.add_flag("--reveal", reveal_, "Reveal secret values in full instead of masking.");
    }
    void validate() override { resolvedKey_ = ConfigCommand::resolveKey(key_); }
    void run() override {
        const auto value = ZandrelConfig::load(currentEnvironment()).value(resolvedKey_);
        if (!value) {
            throw CleanExit(key_ + " is not set.");
        }
        printLine(reveal_ ? *value : shown(resolvedKey_, *value));
    }

private:
    std::string key_;
    bool reveal_ = false;
    ZandrelConfig::Key resolvedKey_ = ZandrelConfig::Key::hfToken;
};

class UnsetCommand : public CLICommand {
public:
    void configure(CLI::App& app) override { app.add_option("key", key_, "Config key.")->required(); }
    void validate() override { resolvedKey_ = ConfigCommand::resolveKey(key_); }
    void run() override {
        const EnvironmentMap environment = currentEnvironment();
        ZandrelConfig::update(environment,
                              [&](ZandrelConfig& config) { config.set(resolvedKey_, std::nullopt); });
        printLine("Unset " + key_);
    }

private:
    std::string key_;
    ZandrelConfig::Key resolvedKey_ = ZandrelConfig::Key::hfToken;
};

class ListCommand : public CLICommand {
public:
    void configure(CLI::App&) override {}
    void run() override {
        const EnvironmentMap environment = currentEnvironment();
        const ZandrelConfig config = ZandrelConfig::load(environment);
        printLine("config: " + ZandrelConfig::fileURL(environment).string());
        for (const auto key : ZandrelConfig::allKeys) {
            const auto value = config.value(key);
            printLine("  " + std::string(rawValue(key)) + " = " + (value ? shown(key, *value) : "(unset)"));
        }
    }
};

class PathCommand : public CLICommand {
public:
    void configure(CLI::App&) override {}
    void run() override { printLine(ZandrelConfig::fileURL(currentEnvironment()).string()); }
};

constexpr const char* kDiscussion =
    "Stores settings in ~/.local/share/zandrel/config.json so they\n"
    "survive across shells without environment variables. The Hugging Face token is\n"
    "used to pull gated models (e.g. image-flux1-dev).\n"
    "\n"
    "Resolution precedence for the HF token: HF_TOKEN (then HUGGING_FACE_HUB_TOKEN) env > config file.\n"
    "\n"
    "Keys: hf-token, hf-endpoint\n"
    "\n"
    "Examples:\n"
    "  ZANDREL_CONFIG_VALUE=hf_xxxxxxxx zandrel config set hf-token --from-env ZANDREL_CONFIG_VALUE\n"
    "  zandrel config get hf-token\n"
    "  zandrel config list\n"
    "  zandrel config unset hf-token\n"
    "  zandrel config path\n";

}  // namespace

void ConfigCommand::install(CLICommandTree& tree, CLI::App& group) {
    group.footer(kDiscussion);
    tree.addCommand(group, "set", "Set a config value.", std::make_unique<SetCommand>());
    tree.addCommand(group, "get", "Print a config value (secrets masked).", std::make_unique<GetCommand>());
    tree.addCommand(group, "unset", "Remove a config value.", std::make_unique<UnsetCommand>());
    tree.addCommand(group, "list", "Show all config values (secrets masked).",
                    std::make_unique<ListCommand>());
    tree.addCommand(group, "path", "Print the config file path.", std::make_unique<PathCommand>());
}

ZandrelConfig::Key ConfigCommand::resolveKey(const std::string& text) {
    if (const auto key = configKey(text)) {
        return *key;
    }
    throw ValidationError("Unknown config key '" + text + "'. Valid keys: " + validKeyList() + ".");
}

std::string ConfigCommand::resolvedValue(const std::optional<std::string>& explicitValue,
                                         const std::optional<std::string>& environmentKey,
                                         const EnvironmentMap& environment) {
    const auto value = nonBlankTrimmed(explicitValue);
    const auto variable = nonBlankTrimmed(environmentKey);
    if (value && variable) {
        throw ValidationError("Pass a value or --from-env, not both.");
    }
    if (value) {
        return *value;
    }
    if (!variable) {
        throw ValidationError("Pass a value or --from-env.");
    }
    const auto found = environment.find(*variable);
    if (found == environment.end() || found->second.empty()) {
        throw ValidationError("Environment variable " + *variable + " is empty or unset.");
    }
    return found->second;
}

}  // namespace zandrel
