#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "contract/JqTestSupport.hpp"
#include "contract/ZaviConversationEvent.hpp"
#include "contract/ZaviConversationOutput.hpp"
#include "contract/ZaviConversationSummary.hpp"
#include "contract/ZaviReplyTranscript.hpp"
#include "contract/ZaviTranscriptSegment.hpp"
#include "platform/JsonRead.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

using Event = ZaviConversationEvent;
using Kind = ZaviConversationEvent::Kind;
using Segment = ZaviTranscriptSegment;
using Speaker = ZaviTranscriptSegment::Speaker;
using Summary = ZaviConversationSummary;

struct Frame {
    std::string text;
    std::int64_t startMs;
    bool speaking;
};

Segment zavi(std::int64_t startMs, std::string text) {
    return {.speaker = Speaker::zavi, .startMs = startMs, .text = std::move(text)};
}

Segment user(std::int64_t startMs, std::string text) {
    return {.speaker = Speaker::user, .startMs = startMs, .text = std::move(text)};
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.emplace_back(text);
            break;
        }
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

TEST(ZaviReplyTranscript, GathersFramesIntoTurns) {
    const struct {
        const char* name;
        std::vector<Frame> frames;
        std::vector<Segment> segments;
    } cases[] = {
        {"a pause closes the turn",
         {{"Hel", 0, true}, {"lo", 80, true}, {"", 160, false}, {"there", 240, false}},
         {zavi(0, "Hello"), zavi(240, "there")}},
        {"text of the frame where speaking stops joins the turn",
         {{"A", 0, true}, {"B", 80, false}},
         {zavi(0, "AB")}},
        {"next text after the stop opens a turn while silent",
         {{"A", 0, true}, {"B", 80, false}, {"C", 160, false}},
         {zavi(0, "AB"), zavi(160, "C")}},
        {"next text after the stop opens a turn while speaking",
         {{"A", 0, true}, {"B", 80, false}, {"C", 160, true}},
         {zavi(0, "AB"), zavi(160, "C")}},
        {"text while never speaking stays one turn",
         {{"one ", 0, false}, {"two", 80, false}},
         {zavi(0, "one two")}},
        {"empty texts alone make no turn",
         {{"", 0, true}, {"", 80, false}, {"", 160, true}, {"", 240, true}, {"", 320, false}},
         {}},
        {"a turn starts at its first text, not at the voice",
         {{"", 0, true}, {"", 80, false}, {"Hi", 160, true}},
         {zavi(160, "Hi")}},
    };
    for (const auto& testCase : cases) {
        ZaviReplyTranscript transcript;
        for (const Frame& frame : testCase.frames) {
            transcript.append(frame.text, frame.startMs, frame.speaking);
        }
        EXPECT_EQ(transcript.segments(), testCase.segments) << testCase.name;
    }
}

TEST(ZaviTranscriptSegment, ChronologicalKeepsTheGivenOrderAtEqualStarts) {
    const std::vector<Segment> sorted =
        Segment::chronological({zavi(300, "late"), user(100, "first"), zavi(100, "second")});
    EXPECT_EQ(sorted, (std::vector<Segment>{user(100, "first"), zavi(100, "second"), zavi(300, "late")}));
    EXPECT_TRUE(Segment::chronological({}).empty());
}

TEST(ZaviTranscriptSegment, SpeakersHaveRawValuesAndTitles) {
    EXPECT_EQ(Segment::rawValue(Speaker::user), "user");
    EXPECT_EQ(Segment::rawValue(Speaker::zavi), "zavi");
    EXPECT_EQ(Segment::title(Speaker::user), "You");
    EXPECT_EQ(Segment::title(Speaker::zavi), "Zavi");
    EXPECT_EQ(Segment::speakerFromRawValue("zavi"), Speaker::zavi);
    EXPECT_EQ(Segment::speakerFromRawValue("You"), std::nullopt);
}

TEST(ZaviConversationEvent, WritesGoldenLines) {
    const struct {
        Event event;
        const char* line;
    } cases[] = {
        {{.zaviEvent = Kind::capturing, .startMs = std::nullopt},
         R"({"zaviEvent":"capturing","speaking":false,"text":""})"},
        {{.zaviEvent = Kind::frame, .speaking = true, .text = "and/or", .startMs = 80},
         R"({"zaviEvent":"frame","speaking":true,"text":"and\/or","startMs":80})"},
        {{.zaviEvent = Kind::inputPartial, .text = "Héllo \"you\"", .startMs = 0},
         R"({"zaviEvent":"inputPartial","speaking":false,"text":"Héllo \"you\"","startMs":0})"},
        {{.zaviEvent = Kind::inputCommit, .text = "Hello", .startMs = 1200},
         R"({"zaviEvent":"inputCommit","speaking":false,"text":"Hello","startMs":1200})"},
        {{.zaviEvent = Kind::inputUnavailable,
          .text = "Install Parakeet to transcribe your microphone.",
          .startMs = std::nullopt},
         R"({"zaviEvent":"inputUnavailable","speaking":false,)"
         R"("text":"Install Parakeet to transcribe your microphone."})"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.event.encodedLine(), std::string(testCase.line) + "\n");
        EXPECT_EQ(Event::fromJson(json::parseJson(testCase.event.encodedLine())), testCase.event);
    }
}

TEST(ZaviConversationEvent, KindRawValuesAreTheCaseNames) {
    const struct {
        Kind kind;
        const char* text;
    } cases[] = {{Kind::capturing, "capturing"},
                 {Kind::frame, "frame"},
                 {Kind::inputPartial, "inputPartial"},
                 {Kind::inputCommit, "inputCommit"},
                 {Kind::inputUnavailable, "inputUnavailable"}};
    for (const auto& testCase : cases) {
        EXPECT_EQ(Event::rawValue(testCase.kind), testCase.text);
        EXPECT_EQ(Event::kindFromRawValue(testCase.text), testCase.kind);
    }
    EXPECT_EQ(Event::kindFromRawValue("input_partial"), std::nullopt);
}

TEST(ZaviConversationSummary, WritesGoldenLines) {
    const struct {
        const char* name;
        Summary summary;
        const char* line;
    } cases[] = {
        {"only the required fields",
         {.frames = 12, .sampleRate = 24000, .transcript = "Hi there"},
         R"({"frames":12,"sampleRate":24000,"transcript":"Hi there"})"},
        {"every field, sorted, with plain slashes",
         {.output = "/tmp/zavi out/reply.wav",
          .frames = 3,
          .sampleRate = 24000,
          .transcript = "Hello",
          .segments = std::vector<Segment>{user(0, "Hi"), zavi(80, "Hello")},
          .inputTranscriptionError = "Microphone transcription stopped."},
         R"({"frames":3,"inputTranscriptionError":"Microphone transcription stopped.",)"
         R"("output":"/tmp/zavi out/reply.wav","sampleRate":24000,"segments":[)"
         R"({"speaker":"user","startMs":0,"text":"Hi"},{"speaker":"zavi","startMs":80,"text":"Hello"}],)"
         R"("transcript":"Hello"})"},
        {"an empty segment list is still written",
         {.frames = 0, .sampleRate = 24000, .transcript = "", .segments = std::vector<Segment>{}},
         R"({"frames":0,"sampleRate":24000,"segments":[],"transcript":""})"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.summary.encodedLine(), std::string(testCase.line) + "\n") << testCase.name;
        EXPECT_EQ(Summary::fromJson(json::parseJson(testCase.summary.encodedLine())), testCase.summary)
            << testCase.name;
    }
}

TEST(ZaviConversationOutput, DecodingRefusesUnknownValuesAndMissingFields) {
    using Case = JsonDecodingError::Case;
    const struct {
        const char* document;
        bool isSummary;
        Case errorCase;
        const char* path;
    } cases[] = {
        {R"({"zaviEvent":"started","speaking":false,"text":""})", false, Case::typeMismatch, "zaviEvent"},
        {R"({"zaviEvent":"frame","text":""})", false, Case::missingKey, "speaking"},
        {R"({"zaviEvent":"frame","speaking":1,"text":""})", false, Case::typeMismatch, "speaking"},
        {R"({"zaviEvent":"frame","speaking":false})", false, Case::missingKey, "text"},
        {R"({"zaviEvent":"frame","speaking":false,"text":"","startMs":1.5})", false, Case::typeMismatch,
         "startMs"},
        {R"({"sampleRate":24000,"transcript":""})", true, Case::missingKey, "frames"},
        {R"({"frames":1,"sampleRate":24000})", true, Case::missingKey, "transcript"},
        {R"({"frames":1,"sampleRate":24000,"transcript":"",)"
         R"("segments":[{"speaker":"bot","startMs":0,"text":""}]})",
         true, Case::typeMismatch, "segments[0].speaker"},
        {R"({"frames":1,"sampleRate":24000,"transcript":"","segments":[{"speaker":"user","text":""}]})", true,
         Case::missingKey, "segments[0].startMs"},
    };
    for (const auto& testCase : cases) {
        try {
            const nlohmann::json document = json::parseJson(testCase.document);
            if (testCase.isSummary) {
                Summary::fromJson(document);
            } else {
                Event::fromJson(document);
            }
            ADD_FAILURE() << "decoded " << testCase.document;
        } catch (const JsonDecodingError& error) {
            EXPECT_EQ(error.errorCase(), testCase.errorCase) << testCase.document;
            EXPECT_EQ(error.path(), testCase.path) << testCase.document;
        }
    }
}

TEST(ZaviConversationOutput, OnlyTheExactValueOneTurnsASwitchOn) {
    const std::string events(Event::environmentKey);
    const std::string transcription(Event::inputTranscriptionEnvironmentKey);
    EXPECT_EQ(events, "ZANDREL_STUDIO_ZAVI_EVENTS");
    EXPECT_EQ(transcription, "ZANDREL_STUDIO_ZAVI_INPUT_TRANSCRIPT");

    const struct {
        std::optional<std::string> value;
        bool on;
    } cases[] = {{std::nullopt, false}, {"", false},    {"true", false}, {"0", false}, {"yes", false},
                 {" 1", false},         {"1\n", false}, {"11", false},   {"1", true}};
    for (const auto& testCase : cases) {
        EnvironmentMap environment{{"ZANDREL_STUDIO_ZAVI_OTHER", "1"}};
        if (testCase.value) {
            environment[events] = *testCase.value;
            environment[transcription] = *testCase.value;
        }
        const std::string shown = testCase.value.value_or("(unset)");
        EXPECT_EQ(ZaviConversationOutput::eventsEnabled(environment), testCase.on) << shown;
        EXPECT_EQ(ZaviConversationOutput::inputTranscriptionEnabled(environment), testCase.on) << shown;
    }
    EXPECT_TRUE(ZaviConversationOutput::eventsEnabled({{events, "1"}, {transcription, "true"}}));
    EXPECT_FALSE(ZaviConversationOutput::inputTranscriptionEnabled({{events, "1"}, {transcription, "true"}}));
}

// The sink below writes one byte at a time and has no lock of its own: only the writer's lock keeps
// the lines of the two threads from mixing.
TEST(ZaviConversationOutput, LinesFromConcurrentWritersNeverInterleave) {
    std::string standardOutput;
    std::string standardError;
    const ZaviConversationOutput::Write toOutput = [&](std::string_view text) {
        for (const char c : text) {
            standardOutput += c;
            std::this_thread::yield();
        }
    };
    const ZaviConversationOutput::Write toError = [&](std::string_view text) { standardError += text; };

    constexpr int eventsPerWriter = 200;
    const auto writeMany = [&](Kind kind, const std::string& text) {
        for (int index = 0; index < eventsPerWriter; ++index) {
            ZaviConversationOutput::writeEvent({.zaviEvent = kind, .text = text, .startMs = index}, toOutput,
                                               toError);
        }
    };
    {
        std::jthread loop(writeMany, Kind::frame, "reply text from the conversation loop");
        std::jthread worker(writeMany, Kind::inputPartial, "partial transcript from the worker");
    }

    const std::vector<std::string> lines = splitLines(standardOutput);
    ASSERT_EQ(lines.size(), 2u * eventsPerWriter);
    std::int64_t frames = 0;
    for (const std::string& line : lines) {
        const Event event = Event::fromJson(json::parseJson(line));
        frames += event.zaviEvent == Kind::frame ? 1 : 0;
    }
    EXPECT_EQ(frames, eventsPerWriter);
    EXPECT_EQ(standardError, "");
}

TEST(ZaviConversationOutput, JqReadsTheLinesBackToTheSameValues) {
    if (!std::filesystem::exists(jqPath)) {
        GTEST_SKIP() << "jq is not installed at " << jqPath << " (scripts/install-deps installs it)";
    }
    const std::vector<Event> events = {
        {.zaviEvent = Kind::capturing, .startMs = std::nullopt},
        {.zaviEvent = Kind::frame, .speaking = true, .text = "1/2 \"quoted\"\n", .startMs = 0},
        {.zaviEvent = Kind::inputCommit, .text = "Grüße", .startMs = 9007199254740992},
        {.zaviEvent = Kind::inputUnavailable,
         .text = "Microphone transcription stopped. Earlier transcript entries are kept.",
         .startMs = std::nullopt},
    };
    const Summary summary{.output = "/tmp/a/b.wav",
                          .frames = 42,
                          .sampleRate = 24000,
                          .transcript = "Hello there",
                          .segments = std::vector<Segment>{user(0, "Hi"), zavi(0, "Hello there")}};

    const TemporaryFolder folder;
    const std::filesystem::path file = folder.path() / "conversation.jsonl";
    {
        std::ofstream out(file, std::ios::binary);
        const ZaviConversationOutput::Write toFile = [&](std::string_view text) { out << text; };
        for (const Event& event : events) {
            ZaviConversationOutput::writeEvent(event, toFile, toFile);
        }
        out << summary.encodedLine();
    }

    std::string compactLines;
    ASSERT_NO_FATAL_FAILURE(readWithJq(file, compactLines));

    const std::vector<std::string> lines = splitLines(compactLines);
    ASSERT_EQ(lines.size(), events.size() + 1);
    for (std::size_t index = 0; index < events.size(); ++index) {
        EXPECT_EQ(Event::fromJson(json::parseJson(lines[index])), events[index]) << lines[index];
    }
    EXPECT_EQ(Summary::fromJson(json::parseJson(lines.back())), summary);
}

}  // namespace
}  // namespace zandrel
