// Pure pieces of the tools: page scripts, coordinate and distance formatting, key tables,
// argument readers and the stealth parse.

#include "mcp/catalogue.hpp"
#include "mcp/page_scripts.hpp"
#include "mcp/tools.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace harlox;
using namespace harlox::mcp;

namespace {

// A parse failure is recorded with EXPECT, not ASSERT, so the test is marked as failed but carries
// on with a default json::value instead of reading an empty result.
json::value parsed(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : json::value();
}

// Spells out the indentation inside the expected scripts. n must not be negative, since the cast
// would turn it into an enormous length.
std::string pad(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

}  // namespace

TEST(PageScripts, ExtractScriptIsThirteenLinesOf619Bytes) {
    EXPECT_EQ(extract_script.size(), 619u);
    // Twelve newlines separate thirteen lines because the last line has none after it.
    EXPECT_EQ(std::count(extract_script.begin(), extract_script.end(), '\n'), 12);
    // Only the two ends are compared literally, which pins the 16-space body and the 12-space
    // closing line. The middle is covered by the size and the line count alone.
    EXPECT_TRUE(extract_script.starts_with("(() => {\n" + pad(16) + "const text = document.body?.innerText || '';\n"));
    EXPECT_TRUE(extract_script.ends_with("\n" + pad(16) + "});\n" + pad(12) + "})()"));
}

TEST(PageScripts, ElementCentreScriptInsertsTheSelectorAsALiteral) {
    // Both outcomes leave the page as JSON text, either an error object or the centre, so a
    // rectangle at x 10 with width 40 reports x as 30.
    const std::string expected =
        "(() => {\n" + pad(24) + "const el = document.querySelector(\"a[title=\\\"x\\\\y\\\"]\");\n" + pad(24) +
        "if (!el) return JSON.stringify({ error: \"Element not found\" });\n" + pad(24) +
        "const r = el.getBoundingClientRect();\n" + pad(24) +
        "return JSON.stringify({ x: r.x + r.width/2, y: r.y + r.height/2 });\n" + pad(20) + "})()";
    // The selector passed in is a[title="x\y"]. Its two quotes and its backslash each gain a
    // backslash in the script, so the selector cannot end the JavaScript string early.
    EXPECT_EQ(element_centre_script("a[title=\"x\\y\"]"), expected);
}

TEST(PageScripts, ScrollAndSelectScripts) {
    // Unlike the centre script, this one answers with a bare word or sentence rather than JSON, so
    // a caller has to compare the string itself.
    EXPECT_EQ(scroll_into_view_script("#b"), "(() => {\n" + pad(24) + "const el = document.querySelector(\"#b\");\n" +
                                                 pad(24) + "if (!el) return \"Element not found\";\n" + pad(24) +
                                                 "el.scrollIntoView({ behavior: \"smooth\", block: \"center\" });\n" +
                                                 pad(24) + "return \"ok\";\n" + pad(20) + "})()");
    // The line break in the value must reach the script as the two characters \n, because a raw
    // one is not allowed inside a quoted JavaScript string. The change event is sent by hand since
    // assigning to value from a script fires none.
    EXPECT_EQ(select_by_value_script("#s", "v\n"),
              "(() => {\n" + pad(24) + "const sel = document.querySelector(\"#s\");\n" + pad(24) +
                  "if (!sel) return \"Element not found\";\n" + pad(24) + "sel.value = \"v\\n\";\n" + pad(24) +
                  "sel.dispatchEvent(new Event('change', { bubbles: true }));\n" + pad(24) + "return \"ok\";\n" +
                  pad(20) + "})()");
    // Matching by label trims the option's text but not the label, then copies that option's value
    // into the select. The slash and the é go through unescaped. A missing option has its own
    // answer, distinct from a missing element.
    EXPECT_EQ(select_by_label_script("#s", "Apple/é"),
              "(() => {\n" + pad(24) + "const sel = document.querySelector(\"#s\");\n" + pad(24) +
                  "if (!sel) return \"Element not found\";\n" + pad(24) +
                  "const opt = [...sel.options].find(o => o.text.trim() === \"Apple/é\");\n" + pad(24) +
                  "if (!opt) return \"Option not found\";\n" + pad(24) + "sel.value = opt.value;\n" + pad(24) +
                  "sel.dispatchEvent(new Event('change', { bubbles: true }));\n" + pad(24) + "return \"ok\";\n" +
                  pad(20) + "})()");
}

TEST(PageScripts, WaitScript) {
    // The script is a promise, so its result arrives only once it settles. It looks for the
    // element before observing, as one already present would cause no mutation to react to. The
    // timeout goes in as a bare number, and the timer firing after a match does no harm because a
    // promise settles once.
    const std::string script = wait_script("[data-x=\"1\"]", 300);
    const std::string expected =
        "new Promise((resolve) => {\n" + pad(24) + "const sel = \"[data-x=\\\"1\\\"]\";\n" + pad(24) +
        "const timeout = 300;\n" + pad(24) + "if (document.querySelector(sel)) { resolve(\"found\"); return; }\n" +
        pad(24) + "const observer = new MutationObserver(() => {\n" + pad(28) +
        "if (document.querySelector(sel)) { observer.disconnect(); resolve(\"found\"); }\n" + pad(24) + "});\n" +
        pad(24) + "observer.observe(document.body, { childList: true, subtree: true });\n" + pad(24) +
        "setTimeout(() => { observer.disconnect(); resolve(\"timeout\"); }, timeout);\n" + pad(20) + "})";
    EXPECT_EQ(script, expected);
}

TEST(PageScripts, ScrollByWritesPositionalDistances) {
    // Distances are written as plain decimals, never with an exponent: 1e21 becomes a 1 with 21
    // zeros and 1e-7 becomes 0.0000001. Negative zero keeps its sign.
    const struct {
        double x, y;
        const char* expected;
    } cases[] = {
        {0, 500, "window.scrollBy(0, 500)"},
        {-12.5, 0.1, "window.scrollBy(-12.5, 0.1)"},
        {300, 1e21, "window.scrollBy(300, 1000000000000000000000)"},
        {1e-7, -0.0, "window.scrollBy(0.0000001, -0)"},
    };
    for (const auto& c : cases) EXPECT_EQ(scroll_by_expression(c.x, c.y), c.expected);
}

TEST(PointerCoordinate, RoundsHalfAwayFromZeroAndSaturates) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // Halves move away from zero, so 2.5 gives 3 and -2.5 gives -3. 9223372036854775808.0 is 2^63,
    // one more than the largest int64, and must clamp to max, while -2^63 is exactly min. The
    // range has to be checked before converting, because casting an out-of-range double or a NaN
    // to an integer is undefined in C++.
    const struct {
        double in;
        std::int64_t out;
    } cases[] = {
        {10.5, 11},
        {-10.5, -11},
        {10.49, 10},
        {-0.4, 0},
        {2.5, 3},
        {-2.5, -3},
        {0.49, 0},
        {7, 7},
        {1e300, max},
        {-1e300, min},
        {9223372036854775808.0, max},
        {-9223372036854775808.0, min},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), max},
        {-std::numeric_limits<double>::infinity(), min},
    };
    for (const auto& c : cases) EXPECT_EQ(pointer_coordinate(c.in), c.out) << c.in;
}

TEST(KeyTables, VirtualKeyCodes) {
    // Both cases of a letter share the code of the capital, so "a" and "A" give 65. Named keys
    // must match exactly: "enter" and "Enter " with a trailing space give 0, the same answer as
    // for a key the table lacks.
    const struct {
        const char* key;
        std::int32_t code;
    } cases[] = {
        {"a", 65},        {"z", 90},    {"A", 65},         {" ", 32},       {"1", 49},          {";", 59},
        {"Backspace", 8}, {"Tab", 9},   {"Enter", 13},     {"Escape", 27},  {"PageUp", 33},     {"PageDown", 34},
        {"End", 35},      {"Home", 36}, {"ArrowLeft", 37}, {"ArrowUp", 38}, {"ArrowRight", 39}, {"ArrowDown", 40},
        {"Delete", 46},   {"enter", 0}, {"F1", 0},         {"", 0},         {"é", 0},           {"Enter ", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(virtual_key_code(c.key), c.code) << c.key;
}

TEST(KeyTables, ModifierMask) {
    // Each name sets one bit: Alt 1, Control 2, Meta 4, Shift 8. Bits are combined with OR, so
    // Control, Shift, Control is 2 | 8 = 10 and the repeat adds nothing. Unknown names and entries
    // that are not strings are skipped, and nested arrays or objects are not searched.
    const struct {
        const char* modifiers;
        std::uint32_t mask;
    } cases[] = {
        {R"([])", 0},
        {R"(["Shift"])", 8},
        {R"(["Control","Shift","Control"])", 10},
        {R"(["shift"])", 0},
        {R"([1,"Alt",null])", 1},
        {R"(["Alt","Control","Meta","Shift"])", 15},
        {R"([["Alt"],{"Meta":1}])", 0},
    };
    for (const auto& c : cases) {
        const auto v = parsed(c.modifiers);
        EXPECT_EQ(modifier_mask(v.if_array()), c.mask) << c.modifiers;
    }
    // No array at all gives nullopt, whereas an empty array gives mask 0, so a caller can tell
    // "not supplied" from "no modifiers held".
    EXPECT_EQ(modifier_mask(nullptr), std::nullopt);
}

TEST(Arguments, KindsAndAbsence) {
    const auto args = parsed(R"({"s":"x","n":12,"neg":-12.5,"f":80.0,"str12":"12","c":80,"big":18446744073709551615,
                                "negc":-1,"exp":1e3,"nul":null})");
    EXPECT_EQ(text_argument(args, "s"), "x");
    EXPECT_EQ(text_argument(args, "n"), std::nullopt);
    // An integer in the JSON is widened to a double here, but the string "12" below is not
    // converted.
    EXPECT_EQ(number_argument(args, "n"), 12.0);
    EXPECT_EQ(number_argument(args, "neg"), -12.5);
    EXPECT_EQ(number_argument(args, "str12"), std::nullopt);
    EXPECT_EQ(count_argument(args, "c"), 80u);
    // This is 2^64 - 1, the largest unsigned 64-bit value. It does not fit a signed integer, so
    // the reader must handle the unsigned kind as well.
    EXPECT_EQ(count_argument(args, "big"), 18446744073709551615u);
    // A count has to be written as a non-negative integer. 80.0 and 1e3 are whole numbers but
    // parse as doubles, so they are refused just like -1, null and a missing key.
    for (const char* absent : {"f", "str12", "negc", "exp", "nul", "missing"}) {
        EXPECT_EQ(count_argument(args, absent), std::nullopt) << absent;
    }
    ASSERT_NE(argument(args, "nul"), nullptr);  // a value argument may be null
    // Looking up "0" in [1,2] must not be taken as an array index; only objects have arguments.
    for (const char* not_an_object : {"[1,2]", "\"text\"", "null", "5"}) {
        EXPECT_EQ(argument(parsed(not_an_object), "0"), nullptr) << not_an_object;
    }
}

TEST(Stealth, ParseTable) {
    // One leading plus and any leading zeros are accepted, up to 255. A minus is refused even for
    // "-0", and spaces are not trimmed. The twenty-digit case exceeds 64 bits, so overflow has to
    // be detected rather than wrapped into range.
    const struct {
        const char* text;
        std::optional<std::uint8_t> value;
    } cases[] = {
        {"3", 3},    {"+3", 3},  {"007", 7},  {"0", 0},   {"255", 255}, {"+255", 255},
        {"256", {}}, {"-1", {}}, {"-0", {}},  {"+", {}},  {"-", {}},    {"", {}},
        {" 3", {}},  {"3 ", {}}, {"1.5", {}}, {"3a", {}}, {"++3", {}},  {"99999999999999999999", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_stealth(c.text), c.value) << '"' << c.text << '"';
}

TEST(Results, ShapesWriteInKeyOrder) {
    // The comparison is on the serialized text, so key order counts: "text" comes before "type",
    // and in the image "data", "mimeType", "type".
    EXPECT_EQ(json::to_compact(text_result("Disconnected from browser")),
              R"({"content":[{"text":"Disconnected from browser","type":"text"}]})");
    EXPECT_EQ(json::to_compact(image_result("QUJD", "image/png")),
              R"({"content":[{"data":"QUJD","mimeType":"image/png","type":"image"}]})");
}

TEST(Dispatch, RunsExactlyTheToolsOfTheCatalogue) {
    const auto catalogue = tool_definitions();
    // ASSERT stops the test here on a mismatch, since the loop indexes tools() with the
    // catalogue's positions.
    ASSERT_EQ(catalogue.size(), tools().size());
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const auto& name = catalogue[i].as_object().at("name").as_string();
        EXPECT_EQ(std::string_view(name), tools()[i].name);
        const Tool* tool = find_tool(name);
        ASSERT_NE(tool, nullptr) << name;
        // Comparing addresses shows that the lookup returns the table's own entry. It also catches
        // duplicate names, because one lookup result cannot equal two different entries.
        EXPECT_EQ(tool, &tools()[i]);
        EXPECT_NE(tool->run, nullptr) << name;
    }
    // Lookup is exact: a different capital, a space at either end or a mere prefix finds nothing.
    for (const char* other :
         {"", "Harlox_navigate", " harlox_navigate", "harlox_navigate ", "harlox_connect", "harlox"}) {
        EXPECT_EQ(find_tool(other), nullptr) << '"' << other << '"';
    }
}
