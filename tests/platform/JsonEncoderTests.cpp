#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/JsonEncoder.hpp"

namespace zandrel {
namespace {

using Options = JsonEncoder::Options;

TEST(JsonEncoder, CompactFormHasNoWhiteSpace) {
    const auto value =
        nlohmann::json::parse(R"({"b": [1, 2], "a": 1, "c": {"d": null, "e": [true, false]}})");
    EXPECT_EQ(JsonEncoder::encode(value), R"({"a":1,"b":[1,2],"c":{"d":null,"e":[true,false]}})");
}

TEST(JsonEncoder, OrderedValuesKeepInsertionOrderUnlessSorted) {
    nlohmann::ordered_json value;
    value["zeta"] = 1;
    value["alpha"] = nlohmann::ordered_json::object();
    value["alpha"]["y"] = 2;
    value["alpha"]["x"] = 3;
    value["mid"] = nlohmann::ordered_json::array({nlohmann::ordered_json{{"q", 1}, {"p", 2}}});

    EXPECT_EQ(JsonEncoder::encode(value), R"({"zeta":1,"alpha":{"y":2,"x":3},"mid":[{"q":1,"p":2}]})");
    EXPECT_EQ(JsonEncoder::encode(value, {.sortedKeys = true}),
              R"({"alpha":{"x":3,"y":2},"mid":[{"p":2,"q":1}],"zeta":1})");
}

TEST(JsonEncoder, SortedKeysUseByteOrder) {
    nlohmann::ordered_json value;
    for (const char* key : {"\xc3\xa9", "a", "_", "B", "9", "10", "ab", "A"}) {
        value[key] = 0;
    }
    EXPECT_EQ(JsonEncoder::encode(value, {.sortedKeys = true}),
              "{\"10\":0,\"9\":0,\"A\":0,\"B\":0,\"_\":0,\"a\":0,\"ab\":0,\"\xc3\xa9\":0}");
}

TEST(JsonEncoder, PrettyPrintsNestedValuesWithTwoSpacesAndSpacedColons) {
    const auto value = nlohmann::json::parse(
        R"({"name": "run", "list": [1, {"x": null, "w": [[]]}], "empty": [], "none": {}, "flag": true})");
    const std::string expected = R"({
  "empty" : [],
  "flag" : true,
  "list" : [
    1,
    {
      "w" : [
        []
      ],
      "x" : null
    }
  ],
  "name" : "run",
  "none" : {}
})";
    EXPECT_EQ(JsonEncoder::encode(value, {.prettyPrinted = true}), expected);
}

TEST(JsonEncoder, PrettyPrintsTopLevelArraysAndScalars) {
    EXPECT_EQ(JsonEncoder::encode(nlohmann::json::array({1, "a"}), {.prettyPrinted = true}),
              "[\n  1,\n  \"a\"\n]");
    EXPECT_EQ(JsonEncoder::encode(nlohmann::json::array(), {.prettyPrinted = true}), "[]");
    EXPECT_EQ(JsonEncoder::encode(nlohmann::json::object(), {.prettyPrinted = true}), "{}");
    EXPECT_EQ(JsonEncoder::encode(nlohmann::json(7), {.prettyPrinted = true}), "7");
    EXPECT_EQ(JsonEncoder::encode(nlohmann::json(nullptr)), "null");
}

TEST(JsonEncoder, SlashesAreEscapedOnlyWhenAsked) {
    const nlohmann::json value = {{"path/key", "a/b//c"}};
    EXPECT_EQ(JsonEncoder::encode(value), R"({"path\/key":"a\/b\/\/c"})");
    EXPECT_EQ(JsonEncoder::encode(value, {.escapeSlashes = false}), R"({"path/key":"a/b//c"})");
}

TEST(JsonEncoder, CombinesAllOptions) {
    nlohmann::ordered_json value;
    value["url"] = "https://host/x";
    value["counts"] = {3, 1};
    const std::string expected = R"({
  "counts" : [
    3,
    1
  ],
  "url" : "https://host/x"
})";
    EXPECT_EQ(JsonEncoder::encode(value, {.sortedKeys = true, .prettyPrinted = true, .escapeSlashes = false}),
              expected);
    EXPECT_EQ(JsonEncoder::encode(value, Options::prettySortedPlainSlashes()), expected);
    EXPECT_EQ(JsonEncoder::encode(value, Options::prettySorted()),
              "{\n  \"counts\" : [\n    3,\n    1\n  ],\n  \"url\" : \"https:\\/\\/host\\/x\"\n}");
    EXPECT_EQ(JsonEncoder::encode(value, {.sortedKeys = true, .escapeSlashes = false}),
              R"({"counts":[3,1],"url":"https://host/x"})");
}

TEST(JsonEncoder, EscapesStrings) {
    struct Case {
        std::string raw;
        std::string encoded;
    };
    const std::vector<Case> cases = {
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("nul\0byte", 8), R"("nul\u0000byte")"},
        {"\x01\x1f\x1b", R"("\u0001\u001f\u001b")"},
        {"del\x7f stays", "\"del\x7f stays\""},
        {"h\xc3\xa9llo \xe2\x9c\x93 \xf0\x9f\x98\x80", "\"h\xc3\xa9llo \xe2\x9c\x93 \xf0\x9f\x98\x80\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonEncoder::encode(nlohmann::json(c.raw)), c.encoded) << c.encoded;
    }
    EXPECT_EQ(JsonEncoder::encode(nlohmann::json{{"tab\tkey", 1}}), R"({"tab\tkey":1})");
}

TEST(JsonEncoder, SpellsDoublesShortestAndPlainWherePeopleReadThem) {
    struct Case {
        double value;
        std::string encoded;
    };
    const std::vector<Case> cases = {
        {30.0, "30"},
        {-0.0, "-0"},
        {0.0, "0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1.0 / 3, "0.3333333333333333"},
        {123.456, "123.456"},
        {100000.0, "100000"},
        {1e15, "1000000000000000"},
        {9999999999999998.0, "9999999999999998"},
        {1e16, "1e+16"},
        {-1e16, "-1e+16"},
        {2.5e20, "2.5e+20"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {1e-5, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        const std::string text = JsonEncoder::encode(nlohmann::json(c.value));
        EXPECT_EQ(text, c.encoded);
        EXPECT_EQ(nlohmann::json::parse(text).get<double>(), c.value) << text << " does not read back";
    }
}

TEST(JsonEncoder, SpellsIntegersInPlainDecimal) {
    EXPECT_EQ(JsonEncoder::encode(nlohmann::json(std::int64_t{123456789012345678})), "123456789012345678");
    EXPECT_EQ(JsonEncoder::encode(nlohmann::json(std::numeric_limits<std::uint64_t>::max())),
              "18446744073709551615");
    EXPECT_EQ(JsonEncoder::encode(nlohmann::json(std::numeric_limits<std::int64_t>::min())),
              "-9223372036854775808");
    EXPECT_EQ(JsonEncoder::encode(nlohmann::json(-42)), "-42");
    EXPECT_EQ(JsonEncoder::encode(nlohmann::json(0u)), "0");
}

TEST(JsonEncoder, RefusesValuesJsonCannotSpell) {
    struct Case {
        double value;
        std::string message;
    };
    const std::vector<Case> cases = {
        {std::numeric_limits<double>::quiet_NaN(), "Unable to encode NaN (not a number) directly in JSON."},
        {std::numeric_limits<double>::infinity(), "Unable to encode infinity directly in JSON."},
        {-std::numeric_limits<double>::infinity(), "Unable to encode negative infinity directly in JSON."},
    };
    for (const auto& c : cases) {
        const nlohmann::json nested = {{"metrics", {{"loss", c.value}}}};
        try {
            JsonEncoder::encode(nested, Options::prettySorted());
            ADD_FAILURE() << "encoded " << c.value;
        } catch (const JsonEncodingError& error) {
            EXPECT_EQ(error.errorCase(), JsonEncodingError::Case::nonFiniteNumber);
            EXPECT_EQ(error.what(), c.message);
        }
    }
    try {
        JsonEncoder::encode(nlohmann::json::binary({1, 2}));
        ADD_FAILURE() << "encoded a binary value";
    } catch (const JsonEncodingError& error) {
        EXPECT_EQ(error.errorCase(), JsonEncodingError::Case::unsupportedValue);
    }
}

}  // namespace
}  // namespace zandrel
