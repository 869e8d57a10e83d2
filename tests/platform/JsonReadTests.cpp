#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/JsonRead.hpp"

namespace zandrel {
namespace {

using ErrorCase = JsonDecodingError::Case;

// Runs `read` and gives the decoding error it raised, or nothing.
std::optional<JsonDecodingError> errorOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const JsonDecodingError& error) {
        return error;
    }
    return std::nullopt;
}

template <typename T>
struct ReadCase {
    std::string text;
    std::optional<T> accepted;  // nothing when the reader must refuse
    ErrorCase refusal = ErrorCase::typeMismatch;
};

template <typename T, typename Reader>
void checkTable(const std::vector<ReadCase<T>>& cases, Reader read) {
    for (const auto& c : cases) {
        const auto document = json::parseJson(R"({"v": )" + c.text + "}");
        if (c.accepted) {
            EXPECT_EQ(read(document, "v", std::string_view{}), *c.accepted) << c.text;
        } else {
            const auto error = errorOf([&] { read(document, "v", std::string_view{}); });
            ASSERT_TRUE(error) << c.text << " was accepted";
            EXPECT_EQ(error->errorCase(), c.refusal) << c.text;
            EXPECT_EQ(error->path(), "v");
        }
    }
}

constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();
constexpr auto uint64Max = std::numeric_limits<std::uint64_t>::max();

TEST(JsonRead, Int64AcceptsOnlyIntegralNumbersInRange) {
    checkTable<std::int64_t>({{"1", 1},
                              {"-7", -7},
                              {"1.0", 1},
                              {"-0.0", 0},
                              {"1e2", 100},
                              {"9223372036854775807", int64Max},
                              {"-9223372036854775808", int64Min},
                              {"1.5", {}},
                              {"-0.5", {}},
                              {"true", {}},
                              {"\"1\"", {}},
                              {"null", {}},
                              {"[1]", {}},
                              {"9223372036854775808", {}, ErrorCase::numberOutOfRange},
                              {"1e19", {}, ErrorCase::numberOutOfRange},
                              {"-9.3e18", {}, ErrorCase::numberOutOfRange}},
                             json::requireInt64);
}

TEST(JsonRead, UInt64AcceptsOnlyNonNegativeIntegralNumbersInRange) {
    checkTable<std::uint64_t>({{"0", 0},
                               {"3.0", 3},
                               {"18446744073709551615", uint64Max},
                               {"1.5", {}},
                               {"false", {}},
                               {"\"3\"", {}},
                               {"-1", {}, ErrorCase::numberOutOfRange},
                               {"-1.0", {}, ErrorCase::numberOutOfRange},
                               {"1.8446744073709552e19", {}, ErrorCase::numberOutOfRange}},
                              json::requireUInt64);
}

TEST(JsonRead, DoubleAcceptsAnyNumberButNothingElse) {
    checkTable<double>({{"1.5", 1.5},
                        {"2", 2.0},
                        {"-3", -3.0},
                        {"1e-5", 1e-5},
                        {"18446744073709551615", 18446744073709551615.0},
                        {"true", {}},
                        {"\"1.5\"", {}},
                        {"null", {}},
                        {"{}", {}}},
                       json::requireDouble);
}

TEST(JsonRead, BoolAndStringAcceptOnlyTheirOwnKind) {
    checkTable<bool>({{"true", true}, {"false", false}, {"0", {}}, {"1", {}}, {"\"true\"", {}}, {"null", {}}},
                     json::requireBool);
    checkTable<std::string>(
        {{R"("x\/y")", "x/y"}, {R"("")", ""}, {"1", {}}, {"true", {}}, {"null", {}}, {"[]", {}}},
        json::requireString);
}

TEST(JsonRead, ArraysAndObjectsAreHandedOutInPlace) {
    const auto document = json::parseJson(R"({"list": [1, 2], "map": {"k": "v"}, "none": null})");
    EXPECT_EQ(&json::requireArray(document, "list"), &document.at("list"));
    EXPECT_EQ(&json::requireObject(document, "map"), &document.at("map"));
    EXPECT_EQ(json::optionalArray(document, "list"), &document.at("list"));
    EXPECT_EQ(json::optionalObject(document, "map"), &document.at("map"));
    EXPECT_EQ(json::optionalArray(document, "none"), nullptr);
    EXPECT_EQ(json::optionalObject(document, "absent"), nullptr);
    EXPECT_EQ(errorOf([&] { json::requireArray(document, "map"); })->errorCase(), ErrorCase::typeMismatch);
    EXPECT_EQ(errorOf([&] { json::optionalObject(document, "list"); })->errorCase(), ErrorCase::typeMismatch);
}

TEST(JsonRead, OptionalReadersTreatMissingAndNullAsAbsent) {
    const auto document = json::parseJson(R"({"n": 4, "s": "a", "gone": null, "bad": 1.5})");
    EXPECT_EQ(json::optionalInt64(document, "n"), 4);
    EXPECT_EQ(json::optionalUInt64(document, "n"), 4u);
    EXPECT_EQ(json::optionalDouble(document, "n"), 4.0);
    EXPECT_EQ(json::optionalString(document, "s"), "a");
    EXPECT_EQ(json::optionalInt64(document, "gone"), std::nullopt);
    EXPECT_EQ(json::optionalBool(document, "missing"), std::nullopt);
    EXPECT_EQ(json::optionalString(document, "gone"), std::nullopt);
    // Present but wrong is still an error, not absence.
    EXPECT_EQ(errorOf([&] { json::optionalInt64(document, "bad"); })->errorCase(), ErrorCase::typeMismatch);
    EXPECT_EQ(errorOf([&] { json::optionalBool(document, "n"); })->errorCase(), ErrorCase::typeMismatch);
}

TEST(JsonRead, MessagesNameThePathTheExpectationAndTheValue) {
    const auto document = json::parseJson(
        R"({"maxTokens": 1.5, "name": 7, "seed": "12", "on": 1, "big": 1e20, "count": -1, "gone": null,
            "prompt": "a very long prompt that should not be repeated back in full",
            "messages": [{"role": true}]})");
    struct Case {
        std::function<void()> read;
        std::string message;
        std::string path;
    };
    const auto& message = document.at("messages").at(0);
    const std::vector<Case> cases = {
        {[&] { json::requireInt64(document, "maxTokens"); },
         R"(Expected an integer for "maxTokens" but found 1.5.)", "maxTokens"},
        {[&] { json::requireString(document, "name"); }, R"(Expected a string for "name" but found 7.)",
         "name"},
        {[&] { json::requireUInt64(document, "seed"); },
         R"(Expected a non-negative integer for "seed" but found "12".)", "seed"},
        {[&] { json::requireBool(document, "on"); }, R"(Expected a boolean for "on" but found 1.)", "on"},
        {[&] { json::requireInt64(document, "big"); },
         R"(Expected an integer between -9223372036854775808 and 9223372036854775807 for "big" but found 1e+20.)",
         "big"},
        {[&] { json::requireUInt64(document, "count"); },
         R"(Expected an integer between 0 and 18446744073709551615 for "count" but found -1.)", "count"},
        {[&] { json::requireDouble(document, "gone"); }, R"(Expected a number for "gone" but found null.)",
         "gone"},
        {[&] { json::requireInt64(document, "prompt"); },
         R"(Expected an integer for "prompt" but found a string.)", "prompt"},
        {[&] { json::requireDouble(document, "messages"); },
         R"(Expected a number for "messages" but found an array.)", "messages"},
        {[&] { json::requireString(message, "role", "messages[0]"); },
         R"(Expected a string for "messages[0].role" but found true.)", "messages[0].role"},
        {[&] { json::requireString(document, "model"); }, R"(Missing required key "model".)", "model"},
        {[&] { json::requireString(message, "content", "messages[0]"); },
         R"(Missing required key "messages[0].content".)", "messages[0].content"},
        {[&] { json::requireString(document.at("messages"), "role", "messages"); },
         R"(Expected an object for "messages" but found an array.)", "messages"},
        {[&] { json::optionalString(nlohmann::json(3), "role"); }, "Expected an object but found 3.", ""},
        {[&] { json::asInt64(nlohmann::json(0.25)); }, "Expected an integer but found 0.25.", ""},
    };
    for (const auto& c : cases) {
        const auto error = errorOf(c.read);
        ASSERT_TRUE(error) << c.message;
        EXPECT_EQ(error->what(), c.message);
        EXPECT_EQ(error->path(), c.path);
    }
    EXPECT_EQ(errorOf(cases[10].read)->errorCase(), ErrorCase::missingKey);
}

TEST(JsonRead, ParsesOnlyWholeValidDocuments) {
    const auto document = json::parseJson(" {\"a\": [1, 2.5, \"x\"]}\n");
    EXPECT_EQ(document, nlohmann::json({{"a", {1, 2.5, "x"}}}));

    const std::vector<std::string> invalid = {
        "", "{", "{} x", "1 2", "[1,]", "{'a': 1}", "tru", "1e400", "{\"a\": 1} // note", "\"\xff\""};
    for (const auto& text : invalid) {
        const auto error = errorOf([&] { json::parseJson(text); });
        ASSERT_TRUE(error) << text;
        EXPECT_EQ(error->errorCase(), ErrorCase::invalidSyntax) << text;
        const std::string message = error->what();
        EXPECT_EQ(message.rfind("The data is not valid JSON: ", 0), 0u) << message;
        EXPECT_EQ(message.find("json.exception"), std::string::npos) << message;
    }
    EXPECT_STREQ(
        errorOf([] { json::parseJson("[1,]"); })->what(),
        "The data is not valid JSON: parse error at line 1, column 4: syntax error while parsing value - "
        "unexpected ']'; expected '[', '{', or a literal.");
}

TEST(JsonRead, SyntaxErrorsNeverQuoteTheDocument) {
    // Each of these makes the parser stop inside a value that may be a secret.
    const std::vector<std::string> broken = {
        R"({"hf_token": "hf_SecretValue42)", R"({"hf_token": hf_SecretValue42})",
        "{\"hf_token\": \"hf_SecretValue42\t\"}", R"({"hf_token": "hf_SecretValue42\q"})"};
    for (const auto& text : broken) {
        const auto error = errorOf([&] { json::parseJson(text); });
        ASSERT_TRUE(error) << text;
        EXPECT_EQ(std::string(error->what()).find("SecretValue"), std::string::npos) << error->what();
    }
}

// `depth` arrays, or objects under the key "k", around a 0.
std::string nested(std::size_t depth, bool objects) {
    std::string text;
    for (std::size_t level = 0; level < depth; ++level) {
        text += objects ? "{\"k\":" : "[";
    }
    text += "0";
    text.append(depth, objects ? '}' : ']');
    return text;
}

TEST(JsonRead, NestingDeeperThanTheLimitIsRefusedByBothParsers) {
    constexpr std::size_t limit = json::maximumNestingDepth;
    static_assert(limit == 128);
    struct Case {
        std::string text;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {nested(limit, false), true},
        {nested(limit, true), true},
        {nested(limit + 1, false), false},
        {nested(limit + 1, true), false},
        {"[" + nested(limit, true) + "]", false},
        // Far past the limit, as a hostile file would be: refused long before the end.
        {nested(200000, false), false},
        {std::string(655360, '['), false},
    };
    for (const auto parse : {json::parseJson, json::parseJsonWithUniqueKeys}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text.substr(0, 20) + "... of " + std::to_string(c.text.size()) + " bytes");
            const auto error = errorOf([&] { parse(c.text); });
            if (c.accepted) {
                EXPECT_FALSE(error) << error->what();
                continue;
            }
            ASSERT_TRUE(error);
            EXPECT_EQ(error->errorCase(), ErrorCase::nestedTooDeep);
            EXPECT_STREQ(error->what(), "The data is nested more than 128 levels deep.");
        }
    }
}

TEST(JsonRead, OnlyTheStrictParserRefusesARepeatedKeyNamingItAndWhereItIs) {
    EXPECT_EQ(json::parseJson(R"({"a": 1, "a": 2})"), nlohmann::json({{"a", 2}}));

    struct Case {
        std::string text;
        std::string path;     // empty when every key is unique
        std::string message;  // after "The key "
    };
    const std::vector<Case> cases = {
        {R"({"a": {"k": 1}, "b": {"k": 1}, "k": [{"k": 1}, {"k": 2}]})", "", ""},
        {R"({"id": "a", "id": "a"})", "id", R"("id" occurs more than once in the document.)"},
        {R"({"bindings": [{"path": "a"}, {"path": "b", "model_id": "m", "path": "b"}]})", "bindings[1].path",
         R"("path" occurs more than once in "bindings[1]".)"},
        {R"({"a": [[], [{"x": {}}, {"k": null, "k": null}]]})", "a[1][1].k",
         R"("k" occurs more than once in "a[1][1]".)"},
        {R"([{"k": 1, "k": 1}])", "[0].k", R"("k" occurs more than once in "[0]".)"},
        {R"({"c": {"d": {"": 1, "": 2}}})", "c.d.", R"("" occurs more than once in "c.d".)"},
        {R"({"x\n": 1, "x\u000a": 2})", "x\n", "\"x\\n\" occurs more than once in the document."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.path.empty()) {
            EXPECT_EQ(json::parseJsonWithUniqueKeys(c.text), json::parseJson(c.text));
            continue;
        }
        const auto error = errorOf([&] { json::parseJsonWithUniqueKeys(c.text); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), ErrorCase::duplicateKey);
        EXPECT_EQ(error->path(), c.path);
        EXPECT_EQ(error->what(), "The key " + c.message);
    }
    const auto secret = errorOf(
        [] { json::parseJsonWithUniqueKeys(R"({"hf_token": "hf_SecretValue42", "hf_token": "hf_Other"})"); });
    ASSERT_TRUE(secret);
    EXPECT_STREQ(secret->what(), R"(The key "hf_token" occurs more than once in the document.)");
}

}  // namespace
}  // namespace zandrel
