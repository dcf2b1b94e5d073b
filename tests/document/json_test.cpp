#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emw_file_utils.h"
#include "test_support.h"

using namespace vestrel;
using vestrel::test::summary;

namespace {

TEST(JsonWrite, LayoutOfNestedValues) {
    Value v = parse_json_text(
        R"({"_channels":[{"name":"A","n":1.50,"ok":true,"no":null}],"G":{"_channels":[],"E":{}},"x":[1,[2],{}]})");
    EXPECT_EQ(to_json_text(v),
              "{\n"
              "    \"_channels\": [\n"
              "        {\n"
              "            \"name\": \"A\",\n"
              "            \"n\": 1.50,\n"
              "            \"ok\": true,\n"
              "            \"no\": null\n"
              "        }\n"
              "    ],\n"
              "    \"G\": {\n"
              "        \"_channels\": [],\n"
              "        \"E\": {}\n"
              "    },\n"
              "    \"x\": [\n"
              "        1,\n"
              "        [\n"
              "            2\n"
              "        ],\n"
              "        {}\n"
              "    ]\n"
              "}");
    EXPECT_EQ(to_json_text(Value::new_map()), "{}");
    EXPECT_EQ(to_json_text(Value::new_list()), "[]");
}

TEST(JsonWrite, EscapesOnlyWhatJsonRequires) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"plain /slash", "\"plain /slash\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
        {"\x7f", "\"\x7f\""},
        {"\u00e9\u4e2d\U0001F600\u2028", "\"\u00e9\u4e2d\U0001F600\u2028\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_json_text(Value(c.in)), c.out);
        // Keys take the same escapes.
        MapRef m = Map::make();
        m->set(c.in, Value());
        EXPECT_EQ(to_json_text(Value(m)), "{\n    " + c.out + ": null\n}");
        // And read back to the same text.
        EXPECT_EQ(parse_json_text(c.out).str(), c.in);
    }
}

TEST(JsonRead, KeysKeepFileOrderAndRepeatedKeysTheFirstPlace) {
    Value v = parse_json_text(R"({"b":1,"a":{"y":1,"x":2},"b":"later","c":[]})");
    EXPECT_EQ(summary(v), "{b:\"later\",a:{y:1,x:2},c:[]}");
}

TEST(JsonRead, NumbersWriteBackAsRead) {
    const std::string text = "[\n    1,\n    1.0,\n    -0,\n    1e3,\n    2.5E-7,\n    12345678901234567890123,\n    0.1000\n]";
    EXPECT_EQ(to_json_text(parse_json_text(text)), text);
}

TEST(JsonRead, RoundTripIsByteExact) {
    const std::string text = to_json_text(parse_json_text(
        "{\"_channels\":[{\"name\":\"\u00c4 \\u00e9 \\ud83d\\ude00\",\"_unique_id\":\"1\",\"logo_valid\":false}],"
        "\"\":{\"_channels\":[]},\"bare\":[{\"name\":\"x\"}],\"s\":\"t\",\"n\":null}"));
    EXPECT_EQ(to_json_text(parse_json_text(text)), text);
    EXPECT_NE(text.find("\u00c4 \u00e9 \U0001F600"), std::string::npos) << text;
}

TEST(JsonRead, BrokenJsonGivesWhatAndWhere) {
    struct Case {
        std::string text;
        std::string must_contain;
    };
    const std::vector<Case> cases = {
        {"{\"a\": 1,\n \"b\": }", "line 2"},
        {"{\"a\": [1, 2}", "not valid JSON"},
        {"{\"a\": tru}", "not valid JSON"},
        {"{\"a\": 01}", "not valid JSON"},
        {"{\"a\": 1,}", "not valid JSON"},
        {"{\"a\": \"unclosed}", "not valid JSON"},
        {"{\"a\": \"ctl\x01\"}", "not valid JSON"},
        {"{\"a\": 1} {}", "after the end"},
        {"{\"a\": 1} x", "not valid JSON"},
        {"{\"a\": \"\\ud800\"}", "not valid JSON"},
        {"{\"a\": \"\xc3\x28\"}", "not valid UTF-8"},
        {"", "not valid JSON"},
        {std::string(5000, '[') + std::string(5000, ']'), "nested too deeply"},
    };
    for (const Case& c : cases) {
        try {
            Value v = parse_json_text(c.text);
            ADD_FAILURE() << "accepted: " << c.text.substr(0, 40) << " as " << summary(v).substr(0, 40);
        } catch (const FileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.must_contain), std::string::npos)
                << c.text.substr(0, 40) << " -> " << e.what();
        }
    }
}

TEST(JsonRead, AnyValueAtTheTop) {
    EXPECT_EQ(summary(parse_json_text("[1, \"a\"]")), "[1,\"a\"]");
    EXPECT_EQ(summary(parse_json_text(" \"text\" ")), "\"text\"");
    EXPECT_EQ(summary(parse_json_text("null")), "null");
    EXPECT_EQ(summary(parse_json_text("3.25")), "3.25");
}

}  // namespace
