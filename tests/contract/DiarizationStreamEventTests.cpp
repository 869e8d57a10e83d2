#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "contract/DiarizationStreamEvent.hpp"
#include "contract/DiarizationStreamTally.hpp"
#include "contract/JqTestSupport.hpp"
#include "contract/Nemotron3DiarizationStreamChunk.hpp"
#include "platform/JsonEncoder.hpp"
#include "platform/JsonRead.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

using Event = DiarizationStreamEvent;
using Kind = DiarizationStreamEvent::Kind;
using Segment = DiarizationStreamEvent::Segment;

Event decodeLine(const std::string& line) {
    return Event::fromJson(json::parseJson(line));
}

// The first stretch of a stream of 1.5 s: two speakers, a start in the middle of a frame's float
// rounding and an end past the audio received.
Event firstActivity(DiarizationStreamTally& tally) {
    tally.addSamples(24000);
    return tally.activityEvent({.startFrame = 123,
                                .endFrame = 200,
                                .segments = {{.start = 0.32f, .end = 1.2f, .speaker = 1},
                                             {.start = 0.5f, .end = 1.5f, .speaker = 0}}});
}

TEST(DiarizationStreamEvent, WritesGoldenLines) {
    DiarizationStreamTally tally;
    const Event activity = firstActivity(tally);
    const Event quiet = tally.activityEvent({.startFrame = 7, .endFrame = 140, .segments = {}});
    tally.addSamples(8000);

    const struct {
        const char* name;
        Event event;
        std::string line;
    } cases[] = {
        {"ready", Event::readyEvent("speech-diarization-nemotron3", "0.64", "pcm_s16le"),
         R"({"input_format":"pcm_s16le","latency":"0.64","model":"speech-diarization-nemotron3",)"
         R"("sample_rate":16000,"schema_version":1,"type":"ready"})"},
        {"activity", activity,
         R"({"audio_seconds":1.5,"end_seconds":1.5,"schema_version":1,"segments":[)"
         R"({"end_seconds":1.2000000476837158,"speaker":"speaker_1","speaker_index":1,)"
         R"("start_seconds":0.3199999928474426},)"
         R"({"end_seconds":1.5,"speaker":"speaker_0","speaker_index":0,"start_seconds":0.5}],)"
         R"("speaker_count":2,"start_seconds":1.2300000190734863,"type":"activity"})"},
        {"activity without segments", quiet,
         R"({"audio_seconds":1.5,"end_seconds":1.399999976158142,"schema_version":1,"segments":[],)"
         R"("speaker_count":2,"start_seconds":0.07000000029802322,"type":"activity"})"},
        {"final with integral seconds", tally.finalEvent("eof"),
         R"({"audio_seconds":2,"reason":"eof","schema_version":1,"speaker_count":2,"type":"final"})"},
        {"error keeps slashes plain", Event::errorEvent("Cannot read /dev/stdin: \"closed\""),
         R"({"code":"live_diarization_error","message":"Cannot read /dev/stdin: \"closed\"",)"
         R"("schema_version":1,"type":"error"})"},
        {"type only", Event{.type = Kind::activity}, R"({"schema_version":1,"type":"activity"})"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.event.encodedLine(), testCase.line + "\n") << testCase.name;
    }
}

TEST(DiarizationStreamEvent, UnsortedEncodingKeepsTheFieldOrder) {
    const Event event{.schemaVersion = 1,
                      .type = Kind::error,
                      .model = "m",
                      .latency = "offline",
                      .sampleRate = 16000,
                      .inputFormat = "pcm_s16le",
                      .startSeconds = 0,
                      .endSeconds = 1,
                      .audioSeconds = 1,
                      .speakerCount = 1,
                      .segments = std::vector<Segment>{Segment(0, 0, 1)},
                      .reason = "stopped",
                      .code = "c",
                      .message = "m"};
    const nlohmann::ordered_json document = event.toJson();
    std::vector<std::string> keys;
    for (const auto& item : document.items()) {
        keys.push_back(item.key());
    }
    const std::vector<std::string> expected = {
        "schema_version", "type",          "model",       "latency",       "sample_rate",
        "input_format",   "start_seconds", "end_seconds", "audio_seconds", "speaker_count",
        "segments",       "reason",        "code",        "message"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(JsonEncoder::encode(document["segments"][0]),
              R"({"speaker":"speaker_0","speaker_index":0,"start_seconds":0,"end_seconds":1})");
}

TEST(DiarizationStreamEvent, SegmentNamesTheSpeakerAfterItsIndex) {
    const struct {
        std::int64_t index;
        const char* speaker;
    } cases[] = {{0, "speaker_0"}, {3, "speaker_3"}, {12, "speaker_12"}};
    for (const auto& testCase : cases) {
        const Segment segment(testCase.index, 0.25, 0.75);
        EXPECT_EQ(segment.speaker, testCase.speaker);
        EXPECT_EQ(segment.speakerIndex, testCase.index);
        EXPECT_EQ(segment.startSeconds, 0.25);
        EXPECT_EQ(segment.endSeconds, 0.75);
    }
}

TEST(DiarizationStreamEvent, KindAcceptsExactlyItsFourRawValues) {
    for (const Kind kind : {Kind::ready, Kind::activity, Kind::final, Kind::error}) {
        EXPECT_EQ(Event::kindFromRawValue(Event::rawValue(kind)), kind);
    }
    EXPECT_EQ(Event::rawValue(Kind::final), "final");
    for (const char* text : {"done", "Ready", "ready ", ""}) {
        EXPECT_EQ(Event::kindFromRawValue(text), std::nullopt) << text;
    }
}

TEST(DiarizationStreamEvent, DecodesWhatItEncodes) {
    DiarizationStreamTally tally;
    const Event events[] = {Event::readyEvent("speech-diarization-nemotron3", "1.04", "coreaudio_16khz_mono"),
                            firstActivity(tally),
                            tally.activityEvent({.startFrame = 150, .endFrame = 150, .segments = {}}),
                            tally.finalEvent("stopped"), Event::errorEvent("boom")};
    for (const Event& event : events) {
        EXPECT_EQ(decodeLine(event.encodedLine()), event) << event.encodedLine();
    }
}

TEST(DiarizationStreamEvent, DecodingLeavesOmittedKeysAbsentAndAcceptsAnyVersion) {
    const Event bare = decodeLine(R"({"type":"final","schema_version":7})");
    EXPECT_EQ(bare, (Event{.schemaVersion = 7, .type = Kind::final}));

    const Event empty = decodeLine(R"({"type":"activity","schema_version":1,"segments":[]})");
    ASSERT_TRUE(empty.segments.has_value());
    EXPECT_TRUE(empty.segments->empty());
}

TEST(DiarizationStreamEvent, DecodingRefusesIncompleteOrUnknownLines) {
    using Case = JsonDecodingError::Case;
    const struct {
        const char* line;
        Case errorCase;
        const char* path;
    } cases[] = {
        {R"({"type":"ready"})", Case::missingKey, "schema_version"},
        {R"({"schema_version":1})", Case::missingKey, "type"},
        {R"({"schema_version":1,"type":"done"})", Case::typeMismatch, "type"},
        {R"({"schema_version":"1","type":"ready"})", Case::typeMismatch, "schema_version"},
        {R"({"schema_version":1.5,"type":"ready"})", Case::typeMismatch, "schema_version"},
        {R"({"schema_version":1,"type":"ready","sample_rate":"16000"})", Case::typeMismatch, "sample_rate"},
        {R"({"schema_version":1,"type":"activity","segments":[{"speaker":"speaker_0","speaker_index":0,)"
         R"("start_seconds":0}]})",
         Case::missingKey, "segments[0].end_seconds"},
        {R"({"schema_version":1,"type":"activity","segments":[{"speaker_index":0,"start_seconds":0,)"
         R"("end_seconds":1}]})",
         Case::missingKey, "segments[0].speaker"},
        {R"(["ready"])", Case::typeMismatch, ""},
    };
    for (const auto& testCase : cases) {
        try {
            decodeLine(testCase.line);
            ADD_FAILURE() << "decoded " << testCase.line;
        } catch (const JsonDecodingError& error) {
            EXPECT_EQ(error.errorCase(), testCase.errorCase) << testCase.line;
            EXPECT_EQ(error.path(), testCase.path) << testCase.line;
        }
    }
}

TEST(DiarizationStreamEvent, NonFiniteSecondsFailBeforeAnyTextExists) {
    const Event event{.type = Kind::activity, .audioSeconds = std::numeric_limits<double>::quiet_NaN()};
    EXPECT_THROW(event.encodedLine(), JsonEncodingError);
}

TEST(DiarizationStreamTally, StreamWithoutAudioClosesWithZeroes) {
    const DiarizationStreamTally tally;
    EXPECT_EQ(tally.finalEvent("eof").encodedLine(),
              R"({"audio_seconds":0,"reason":"eof","schema_version":1,"speaker_count":0,"type":"final"})"
              "\n");
}

TEST(DiarizationStreamTally, CountsDistinctSpeakersAndClampsTheEndToTheAudioReceived) {
    DiarizationStreamTally tally;
    tally.addSamples(8000);
    const Event first = tally.activityEvent(
        {.startFrame = 0, .endFrame = 80, .segments = {{.start = 0, .end = 0.4f, .speaker = 2}}});
    EXPECT_EQ(first.endSeconds, 0.5) << "frame 80 lies past the 0.5 s received";
    EXPECT_EQ(first.speakerCount, 1);

    tally.addSamples(16000);
    const Event second = tally.activityEvent({.startFrame = 80,
                                              .endFrame = 120,
                                              .segments = {{.start = 0.8f, .end = 1.0f, .speaker = 2},
                                                           {.start = 1.0f, .end = 1.2f, .speaker = 5}}});
    EXPECT_EQ(second.startSeconds, static_cast<double>(80 * 0.01f));
    EXPECT_EQ(second.endSeconds, static_cast<double>(120 * 0.01f));
    EXPECT_EQ(second.audioSeconds, 1.5);
    EXPECT_EQ(second.speakerCount, 2) << "speaker 2 was heard before";
    ASSERT_TRUE(second.segments.has_value());
    EXPECT_EQ(*second.segments, (std::vector<Segment>{Segment(2, static_cast<double>(0.8f), 1.0),
                                                      Segment(5, 1.0, static_cast<double>(1.2f))}));

    const Event closing = tally.finalEvent("stopped");
    EXPECT_EQ(closing,
              (Event{.type = Kind::final, .audioSeconds = 1.5, .speakerCount = 2, .reason = "stopped"}));
}

TEST(DiarizationStreamEvent, JqReadsTheLinesBackToTheSameValues) {
    if (!std::filesystem::exists(jqPath)) {
        GTEST_SKIP() << "jq is not installed at " << jqPath << " (scripts/install-deps installs it)";
    }
    DiarizationStreamTally tally;
    std::vector<Event> events = {Event::readyEvent("speech-diarization-nemotron3", "0.32", "pcm_s16le")};
    events.push_back(firstActivity(tally));
    tally.addSamples(1);
    events.push_back(tally.activityEvent(
        {.startFrame = 150, .endFrame = 151, .segments = {{.start = 1.0e-5f, .end = 1.51f, .speaker = 40}}}));
    events.push_back(tally.finalEvent("eof"));
    events.push_back(Event::errorEvent("Gerät /dev/audio \"busy\"\ttab"));

    const TemporaryFolder folder;
    const std::filesystem::path file = folder.path() / "events.jsonl";
    {
        std::ofstream out(file, std::ios::binary);
        for (const Event& event : events) {
            out << event.encodedLine();
        }
    }

    std::string compactLines;
    ASSERT_NO_FATAL_FAILURE(readWithJq(file, compactLines));

    std::vector<Event> readBack;
    std::string_view text = compactLines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        ASSERT_NE(end, std::string_view::npos) << "jq output ends without a line feed";
        readBack.push_back(Event::fromJson(json::parseJson(text.substr(0, end))));
        text.remove_prefix(end + 1);
    }
    EXPECT_EQ(readBack, events);
}

}  // namespace
}  // namespace zandrel
