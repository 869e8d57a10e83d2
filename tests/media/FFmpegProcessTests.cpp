#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/FFmpegProcess.hpp"
#include "media/MediaErrorTestSupport.hpp"
#include "media/MediaIOError.hpp"
#include "media/MediaToolTestSupport.hpp"
#include "support/FileInspection.hpp"
#include "support/ScopedEnvironmentVariable.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

class FFmpegProcessTest : public TemporaryFolderTest {
protected:
    // Temporary files of the runner land in this test's own folder, so leftovers can be seen.
    ScopedEnvironmentVariable temporaryFolder_{"TMPDIR", folder_.string()};

    std::vector<std::filesystem::path> leftovers() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            if (entry.path().filename().string().starts_with("zandrel-ffmpeg-")) {
                found.push_back(entry.path());
            }
        }
        return found;
    }
};

TEST_F(FFmpegProcessTest, BareNameIsFoundInTheFirstPathFolderHoldingAnExecutable) {
    std::filesystem::create_directories(folder_ / "plain");
    std::filesystem::create_directories(folder_ / "tools");
    std::ofstream(folder_ / "plain" / "ffmpeg") << "not executable";
    const auto tool = writeToolScript(folder_ / "tools" / "ffmpeg", "exit 0");
    const ScopedEnvironmentVariable path("PATH", (folder_ / "missing").string() +
                                                     "::" + (folder_ / "plain").string() + ":" +
                                                     (folder_ / "tools").string());

    EXPECT_EQ(FFmpegProcess::resolveTool("ffmpeg"), tool);
}

TEST_F(FFmpegProcessTest, ToolPathsAreNotSearchedAndMustBeExecutable) {
    const auto onPath = writeToolScript(folder_ / "ffmpeg", "exit 0");
    const ScopedEnvironmentVariable path("PATH", folder_.string());
    const std::filesystem::path plain = folder_ / "sub" / "ffmpeg";
    std::filesystem::create_directories(plain.parent_path());
    std::ofstream(plain) << "#!/bin/sh\n";
    ::chmod(plain.c_str(), 0644);

    const MediaIOError error = mediaErrorOf([&] { FFmpegProcess::resolveTool(plain.string()); });
    EXPECT_EQ(error.errorCase(), MediaIOErrorCase::missingTool);
    EXPECT_EQ(error.tool(), plain.string());
    EXPECT_EQ(FFmpegProcess::resolveTool(onPath.string()), onPath);

    const MediaIOError unset = mediaErrorOf([&] {
        const ScopedEnvironmentVariable noPath("PATH", std::nullopt);
        FFmpegProcess::resolveTool("ffmpeg");
    });
    EXPECT_EQ(std::string(unset.what()),
              "ffmpeg was not found. Install ffmpeg or set ZANDREL_FFMPEG to the executable path.");
}

TEST(FFmpegProcessArguments, OnlyFFmpegGetsNoStdinOnce) {
    struct Case {
        std::string executable;
        std::string rawTool;
        std::vector<std::string> arguments;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"/usr/bin/ffmpeg", "ffmpeg", {"-i", "a"}, {"-nostdin", "-i", "a"}},
        {"/usr/bin/ffmpeg", "ffmpeg", {"-i", "a", "-nostdin"}, {"-i", "a", "-nostdin"}},
        {"/usr/bin/ffprobe", "ffprobe", {"-i", "a"}, {"-i", "a"}},
        {"/opt/tools/FFMPEG", "/opt/tools/FFMPEG", {}, {"-nostdin"}},
        {"/opt/tools/encoder", "ffmpeg", {"x"}, {"-nostdin", "x"}},
        {"/opt/tools/encoder", "encoder", {"x"}, {"x"}},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(FFmpegProcess::argumentsWithDisabledStdin(testCase.executable, testCase.rawTool,
                                                            testCase.arguments),
                  testCase.expected)
            << testCase.executable;
    }
}

TEST_F(FFmpegProcessTest, ArgumentsArriveUnchangedAndStartNothingElse) {
    const auto tool = writeToolScript(folder_ / "tool", "printf '%s\\n' \"$@\" > \"$RECORD\"");
    const ScopedEnvironmentVariable record("RECORD", (folder_ / "record").string());
    const std::vector<std::string> arguments = {"it's a file.mp4",
                                                "$(touch " + (folder_ / "dollar").string() + ")",
                                                "`touch " + (folder_ / "backtick").string() + "`",
                                                "-leading dash",
                                                "a; touch x",
                                                "\"quoted\" \\ back"};

    const FFmpegProcess::Result result = FFmpegProcess::run(tool.string(), arguments);

    EXPECT_EQ(recordedLines(folder_ / "record"), arguments);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "dollar"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "backtick"));
    EXPECT_EQ(result, (FFmpegProcess::Result{"", ""}));
}

TEST_F(FFmpegProcessTest, OneShotInputAndOutputAreKeptByteForByte) {
    std::string bytes("\0\xff\xfe binary \x80 text\n", 19);
    for (int index = 0; index < 200000; ++index) {
        bytes.push_back(static_cast<char>(index * 7));
    }
    const auto tool = writeToolScript(folder_ / "tool", "cat; printf 'caf\\303\\251 \\377' >&2");

    const FFmpegProcess::Result result = FFmpegProcess::run(tool.string(), {}, bytes);

    EXPECT_EQ(result.outputData, bytes);
    EXPECT_EQ(result.errorText, "caf\xC3\xA9 \xEF\xBF\xBD");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(FFmpegProcessTest, FailuresCarryTheToolStatusAndTrimmedErrorText) {
    struct Case {
        std::string body;
        std::int32_t status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"printf '\\n  bad input\\n' >&2; exit 1", 1, "TOOL exited with status 1. bad input"},
        {"exit 1", 1, "TOOL exited with status 1."},
        {"printf ' \\n\\n ' >&2; exit 7", 7, "TOOL exited with status 7."},
    };
    for (const Case& testCase : cases) {
        const auto tool = writeToolScript(folder_ / "tool", testCase.body);
        const MediaIOError error = mediaErrorOf([&] { FFmpegProcess::run(tool.string(), {}); });
        EXPECT_EQ(error.errorCase(), MediaIOErrorCase::processFailed);
        EXPECT_EQ(error.status(), testCase.status);
        std::string expected = testCase.message;
        expected.replace(0, 4, tool.string());
        EXPECT_EQ(std::string(error.what()), expected);
    }
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(FFmpegProcessTest, RunsBeyondTheirLimitsAreStoppedAndFail) {
    const auto flood = writeToolScript(folder_ / "flood", "head -c 100000 /dev/zero");
    const auto hang = writeToolScript(folder_ / "hang", "exec sleep 30");

    const MediaIOError tooMuch = mediaErrorOf([&] {
        FFmpegProcess::run(flood.string(), {}, std::nullopt,
                           {.timeoutSeconds = 30, .outputLimitBytes = 1000});
    });
    const MediaIOError tooLong = mediaErrorOf([&] {
        FFmpegProcess::run(hang.string(), {}, std::nullopt,
                           {.timeoutSeconds = 0.2, .outputLimitBytes = 1000});
    });

    EXPECT_EQ(tooMuch.errorCase(), MediaIOErrorCase::processFailed);
    EXPECT_NE(std::string(tooMuch.what()).find("standard output exceeded 1000 bytes"), std::string::npos)
        << tooMuch.what();
    EXPECT_EQ(tooLong.errorCase(), MediaIOErrorCase::processFailed);
    EXPECT_NE(std::string(tooLong.what()).find("no progress within 0.2 seconds"), std::string::npos)
        << tooLong.what();
}

TEST_F(FFmpegProcessTest, StreamedInputReachesTheToolThroughItsInputArgument) {
    const auto tool =
        writeToolScript(folder_ / "tool", "printf '%s\\n' \"$@\" > \"$RECORD\"; exec cat \"${2#file:}\"");
    const ScopedEnvironmentVariable record("RECORD", (folder_ / "record").string());
    std::string expected;

    const FFmpegProcess::Result result = FFmpegProcess::runStreamingInput(
        tool.string(), {"-i", "pipe:0", "out"}, [&](FFmpegProcess::InputPipe& pipe) {
            for (int frame = 0; frame < 40; ++frame) {
                const std::string bytes(100000, static_cast<char>('a' + frame % 26));
                pipe.write(bytes);
                expected += bytes;
            }
        });

    EXPECT_EQ(result.outputData, expected);
    const std::vector<std::string> arguments = recordedLines(folder_ / "record");
    ASSERT_EQ(arguments.size(), 3u);
    EXPECT_TRUE(arguments[1].starts_with("file:" + folder_.string() + "/zandrel-ffmpeg-")) << arguments[1];
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(FFmpegProcessTest, AFailingProducerStopsTheToolAndReportsItsOwnError) {
    const auto tool =
        writeToolScript(folder_ / "tool", "echo $$ > \"$PIDFILE\"; exec cat \"${2#file:}\" > /dev/null");
    const ScopedEnvironmentVariable pidFile("PIDFILE", (folder_ / "pid").string());

    EXPECT_THROW(FFmpegProcess::runStreamingInput(tool.string(), {"-i", "pipe:0"},
                                                  [&](FFmpegProcess::InputPipe& pipe) {
                                                      pipe.write(std::string(1000, 'x'));
                                                      throw std::runtime_error("frame 3 is missing");
                                                  }),
                 std::runtime_error);

    const pid_t child = std::stoi(fileContents(folder_ / "pid"));
    EXPECT_EQ(::kill(child, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(FFmpegProcessTest, AToolThatFailsBeforeReadingIsReportedAsItsFailure) {
    const auto early = writeToolScript(folder_ / "early", "echo 'unknown encoder' >&2; exit 3");
    const auto midway = writeToolScript(
        folder_ / "midway", "head -c 10 \"${2#file:}\" > /dev/null; echo 'broken frame' >&2; exit 4");
    bool producerCalled = false;

    const MediaIOError beforeOpening = mediaErrorOf([&] {
        FFmpegProcess::runStreamingInput(early.string(), {"-i", "pipe:0"},
                                         [&](FFmpegProcess::InputPipe&) { producerCalled = true; });
    });
    const MediaIOError whileReading = mediaErrorOf([&] {
        FFmpegProcess::runStreamingInput(midway.string(), {"-i", "pipe:0"},
                                         [&](FFmpegProcess::InputPipe& pipe) {
                                             for (int frame = 0; frame < 1000; ++frame) {
                                                 pipe.write(std::string(65536, 'x'));
                                             }
                                         });
    });

    EXPECT_FALSE(producerCalled);
    EXPECT_EQ(beforeOpening.status(), 3);
    EXPECT_EQ(beforeOpening.standardError(), "unknown encoder\n");
    EXPECT_EQ(whileReading.status(), 4);
    EXPECT_EQ(whileReading.standardError(), "broken frame\n");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(FFmpegProcessTest, AToolThatStopsReadingIsStoppedAtTheTimeLimit) {
    const auto stuck = writeToolScript(folder_ / "stuck", "exec 3< \"${2#file:}\"; exec sleep 30");

    const MediaIOError error = mediaErrorOf([&] {
        FFmpegProcess::runStreamingInput(stuck.string(), {"-i", "pipe:0"},
                                         [&](FFmpegProcess::InputPipe& pipe) {
                                             for (int frame = 0; frame < 1000; ++frame) {
                                                 pipe.write(std::string(65536, 'x'));
                                             }
                                         },
                                         {.timeoutSeconds = 0.3, .outputLimitBytes = 1000});
    });

    EXPECT_EQ(error.errorCase(), MediaIOErrorCase::processFailed);
    EXPECT_NE(std::string(error.what()).find("no progress within 0.3 seconds"), std::string::npos)
        << error.what();
}

}  // namespace
}  // namespace zandrel
