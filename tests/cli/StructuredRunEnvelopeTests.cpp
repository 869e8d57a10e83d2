#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "cli/support/CLIErrors.hpp"
#include "cli/support/StructuredRunEnvelope.hpp"
#include "cli/support/StructuredRunOutput.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {
namespace {

struct ProbeRequest {
    std::string data;
    nlohmann::ordered_json toJson() const { return {{"data", data}}; }
    static ProbeRequest fromJson(const nlohmann::json& object, std::string_view path) {
        return {json::requireString(object, "data", path)};
    }
    bool operator==(const ProbeRequest&) const = default;
};

struct ProbeResult {
    int pairs = 0;
    nlohmann::ordered_json toJson() const { return {{"pairs", pairs}}; }
    static ProbeResult fromJson(const nlohmann::json& object, std::string_view path) {
        return {static_cast<int>(json::requireInt64(object, "pairs", path))};
    }
    bool operator==(const ProbeResult&) const = default;
};

using Envelope = StructuredRunEnvelope<ProbeRequest, ProbeResult>;

std::chrono::system_clock::time_point march1At083005750() {
    using namespace std::chrono;
    return sys_days{year{2026} / 3 / 1} + hours{8} + minutes{30} + seconds{5} + milliseconds{750};
}

Envelope sampleEnvelope() {
    Envelope envelope;
    envelope.command = {"image", "dataset"};
    envelope.mode = StructuredRunMode::inspection;
    envelope.createdAt = march1At083005750();
    envelope.cwd = "/tmp/x";
    envelope.summary = "Found 3 pairs.";
    envelope.request = {"/data/cats"};
    envelope.result = {3};
    return envelope;
}

TEST(StructuredRunEnvelope, WritesEveryKeyWithEscapedSlashesAndWholeSecondDates) {
    const std::string text = StructuredRunOutput::encode(sampleEnvelope());
    EXPECT_NE(text.find(R"("cwd" : "\/tmp\/x")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("created_at" : "2026-03-01T08:30:05Z")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("zandrel_version" : "0.80.1")"), std::string::npos) << text;
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(text, StructuredRunOutput::encode(sampleEnvelope()));

    const auto parsed = nlohmann::json::parse(text);
    EXPECT_EQ(parsed.size(), 12u);
    EXPECT_EQ(parsed["diagnostics"], nlohmann::json::array());
    EXPECT_EQ(parsed["actions"], nlohmann::json::array());
    EXPECT_EQ(parsed["cwd"], "/tmp/x");
    EXPECT_EQ(parsed["schema_version"], 1);
    EXPECT_EQ(parsed["mode"], "inspection");

    // Keys come out sorted, whatever order the records declare them in.
    EXPECT_LT(text.find("\"actions\""), text.find("\"command\""));
    EXPECT_LT(text.find("\"status\""), text.find("\"summary\""));
}

TEST(StructuredRunEnvelope, RoundTripsThroughItsText) {
    auto envelope = sampleEnvelope();
    envelope.createdAt = std::chrono::floor<std::chrono::seconds>(envelope.createdAt);
    envelope.diagnostics = {{.id = "model-missing",
                             .severity = PreflightDiagnosticSeverity::blocker,
                             .title = "Model missing",
                             .message = "Pull it first.",
                             .locations = {{.kind = "file", .path = "/m", .line = 3}},
                             .suggestedActionIDs = {"pull-model-x"}}};
    envelope.actions = {{.id = "pull-model-x", .label = "Pull", .kind = DeclarativeActionKind::none}};
    envelope.status = structuredRunStatusForDiagnostics(envelope.diagnostics);
    const auto text = StructuredRunOutput::encode(envelope);
    EXPECT_EQ(Envelope::fromJson(nlohmann::json::parse(text)), envelope);
}

TEST(StructuredRunEnvelope, ReadingRefusesMissingKeysAndUnknownTexts) {
    const auto valid = nlohmann::json::parse(StructuredRunOutput::encode(sampleEnvelope()));
    for (const auto& [key, value] : valid.items()) {
        auto document = valid;
        document.erase(key);
        EXPECT_THROW(Envelope::fromJson(document), JsonDecodingError) << key;
    }
    const std::vector<std::pair<std::string, nlohmann::json>> mistyped = {
        {"mode", "planning"}, {"status", "done"}, {"created_at", "yesterday"}, {"command", "image"}};
    for (const auto& [key, value] : mistyped) {
        auto document = valid;
        document[key] = value;
        EXPECT_THROW(Envelope::fromJson(document), JsonDecodingError) << key;
    }
}

TEST(StructuredRunOutput, RefusesTextThatIsNotUTF8) {
    const nlohmann::ordered_json value = {{"name", std::string("bad \xC3\x28 byte")}};
    try {
        StructuredRunOutput::encode(value);
        FAIL() << "expected a validation error";
    } catch (const ValidationError& error) {
        EXPECT_STREQ(error.what(), "Could not encode structured output as UTF-8.");
    }
    EXPECT_NO_THROW(StructuredRunOutput::encode(nlohmann::ordered_json{{"name", "Größe ✓ 🙂"}}));
    for (const std::string bad : {"\xE0\x80\xAF", "\xED\xA0\x80", "\xF0\x9F\x99", "\xFF"}) {
        EXPECT_FALSE(StructuredRunOutput::isValidUTF8(bad));
    }
}

TEST(StructuredRunStatus, ForDiagnosticsTakesTheWorstBlockingSeverity) {
    using Severity = PreflightDiagnosticSeverity;
    const auto diagnostics = [](std::vector<Severity> severities) {
        std::vector<PreflightDiagnostic> list;
        for (auto severity : severities) {
            list.push_back({.id = "d", .severity = severity});
        }
        return list;
    };
    const std::vector<std::pair<std::vector<Severity>, StructuredRunStatus>> cases = {
        {{}, StructuredRunStatus::ok},
        {{Severity::note, Severity::estimate}, StructuredRunStatus::ok},
        {{Severity::note, Severity::warning}, StructuredRunStatus::warning},
        {{Severity::warning, Severity::blocker, Severity::note}, StructuredRunStatus::blocked},
    };
    for (const auto& [severities, expected] : cases) {
        EXPECT_EQ(structuredRunStatusForDiagnostics(diagnostics(severities)), expected);
    }
}

TEST(PreflightDiagnostic, WritesAllKeysAndReplacesSuggestedActions) {
    const PreflightDiagnostic diagnostic{.id = "low-memory",
                                         .severity = PreflightDiagnosticSeverity::warning};
    const auto json = diagnostic.toJson();
    EXPECT_EQ(json.dump(),
              R"({"id":"low-memory","severity":"warning","title":"","message":"","locations":[],)"
              R"("suggested_action_ids":[]})");
    const auto updated = diagnostic.withSuggestedActionIDs({"start-generation"});
    EXPECT_EQ(updated.suggestedActionIDs, std::vector<std::string>{"start-generation"});
    EXPECT_TRUE(diagnostic.suggestedActionIDs.empty());
    EXPECT_EQ(DiagnosticLocation::fromJson(nlohmann::json{{"kind", "option"}}),
              DiagnosticLocation{.kind = "option"});
}

}  // namespace
}  // namespace zandrel
