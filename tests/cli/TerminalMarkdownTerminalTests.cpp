// The rendered output shown by a real terminal emulator: what the byte tables cannot show is how
// a terminal lays the text out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/support/TerminalMarkdownStream.hpp"
#include "platform/BoundedProcessRunner.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

const std::filesystem::path kTmux = "/usr/bin/tmux";
constexpr std::size_t kColumns = 60;

class TerminalMarkdownInTmux : public testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kTmux)) {
            GTEST_SKIP() << "tmux is not installed";
        }
    }

    void TearDown() override {
        if (started_) {
            tmux({"kill-server"});
        }
    }

    // A server of its own on a socket in the test's folder, without any user configuration, so
    // that parallel runs and the user's sessions never meet.
    BoundedProcessRunner::RunResult tmux(const std::vector<std::string>& arguments) {
        BoundedProcessRunner::RunParameters parameters;
        parameters.executable = kTmux;
        parameters.arguments = {"-S", (folder_.path() / "socket").string(), "-f", "/dev/null"};
        parameters.arguments.insert(parameters.arguments.end(), arguments.begin(), arguments.end());
        parameters.environment = EnvironmentMap{
            {"HOME", folder_.path().string()}, {"PATH", "/usr/bin:/bin"}, {"TERM", "xterm-256color"}};
        parameters.timeoutSeconds = 20;
        parameters.outputLimitBytes = 1 << 20;
        return BoundedProcessRunner::run(parameters);
    }

    // Shows the file in a detached 60-column window and returns the visible lines once the
    // last line has appeared.
    std::vector<std::string> showInTerminal(const std::string& rendered, const std::string& lastLine) {
        const auto file = folder_.path() / "rendered.txt";
        std::ofstream(file, std::ios::binary) << rendered;
        const auto started = tmux({"new-session", "-d", "-x", std::to_string(kColumns), "-y", "20",
                                   "printf '%s' \"$(cat '" + file.string() + "')\"; sleep 60"});
        EXPECT_EQ(started.terminationStatus, 0) << started.standardError.text;
        started_ = true;
        std::vector<std::string> lines;
        // Readiness, not speed: the shell needs a moment to start and print.
        for (int attempt = 0; attempt < 200; ++attempt) {
            lines = paneLines(tmux({"capture-pane", "-p"}).standardOutput.text);
            if (std::find(lines.begin(), lines.end(), lastLine) != lines.end()) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return lines;
    }

    static std::vector<std::string> paneLines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    TemporaryFolder folder_;
    bool started_ = false;
};

std::vector<std::size_t> barColumns(const std::string& line) {
    std::vector<std::size_t> columns;
    for (std::size_t index = 0; index < line.size(); ++index) {
        if (line[index] == '|') {
            columns.push_back(index);
        }
    }
    return columns;
}

TEST_F(TerminalMarkdownInTmux, TableCodeBlockAndLongLineAsTheTerminalShowsThem) {
    std::string longLine;
    for (int index = 0; index < 10; ++index) {
        longLine += "0123456789";
    }
    const std::string markdown =
        "# Report\n"
        "| Name | Size |\n"
        "|------|------|\n"
        "| a    | 1    |\n"
        "```cpp\n"
        "int main() {}\n"
        "```\n" +
        longLine + "\nEND";
    std::string rendered;
    TerminalMarkdownStream stream({true, true, true}, [&](std::string_view text) { rendered += text; });
    for (std::size_t offset = 0; offset < markdown.size(); offset += 5) {
        stream.append(markdown.substr(offset, 5));
    }
    stream.finish();

    const auto lines = showInTerminal(rendered, "END");
    const auto find = [&](const std::string& wanted) {
        return std::find(lines.begin(), lines.end(), wanted);
    };
    ASSERT_NE(find("END"), lines.end()) << testing::PrintToString(lines);

    EXPECT_NE(find("Report"), lines.end());
    // Rendering never touches a table: the borders the model aligned stay aligned.
    const auto header = find("| Name | Size |");
    ASSERT_NE(header, lines.end()) << testing::PrintToString(lines);
    ASSERT_GE(std::distance(header, lines.end()), 3);
    EXPECT_EQ(barColumns(*(header + 1)), barColumns(*header)) << *(header + 1);
    EXPECT_EQ(barColumns(*(header + 2)), barColumns(*header)) << *(header + 2);

    const auto top = find("\u250c\u2500 cpp");
    ASSERT_NE(top, lines.end()) << testing::PrintToString(lines);
    EXPECT_EQ(*(top + 1), "\u2502 int main() {}");
    EXPECT_EQ(*(top + 2), "\u2514\u2500");

    const auto wrapped = find(longLine.substr(0, kColumns));
    ASSERT_NE(wrapped, lines.end()) << testing::PrintToString(lines);
    EXPECT_EQ(*(wrapped + 1), longLine.substr(kColumns));
}

}  // namespace
}  // namespace zandrel
