// Wire-exact JSON: writer order and escaping, number texts, pretty text, and the strict reader.

#include "json/json.hpp"
#include "json/reader.hpp"
#include "json/scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace json = harlox::json;

namespace {

// --- compact writer -------------------------------------------------------------------------

TEST(JsonWriter, ObjectMembersComeOutInByteOrderOfKeys) {
    json::object o;
    o["b"] = 1;
    o["a"] = 2;
    o["ab"] = 3;
    o["B"] = 4;         // upper case sorts before lower case
    o["\xC3\xA9"] = 5;  // non-ASCII bytes sort after ASCII
    o["z"] = 6;
    o[""] = 7;
    // Keys compare as unsigned bytes, and a prefix of another key comes first: the empty key leads
    // and "a" stands before "ab". The last key starts with 0xC3, above the 0x7A of z; compared as
    // a signed byte it would be negative and move ahead of B.
    EXPECT_EQ(json::to_compact(o), R"({"":7,"B":4,"a":2,"ab":3,"b":1,"z":6,"é":5})");
}

TEST(JsonWriter, NestedObjectsAreSortedAndArraysKeepTheirOrder) {
    json::object inner;
    inner["y"] = "2";
    inner["x"] = nullptr;
    json::array arr;
    arr.emplace_back(3);
    arr.emplace_back(inner);
    arr.emplace_back(1);
    json::object outer;
    outer["list"] = arr;
    outer["flag"] = true;
    outer["off"] = false;
    EXPECT_EQ(json::to_compact(outer), R"({"flag":true,"list":[3,{"x":null,"y":"2"},1],"off":false})");
}

TEST(JsonWriter, LargeObjectsAreSortedToo) {
    // More members than fit the writer's small on-stack index.
    json::object o;
    std::string expected = "{";
    // Keys go in from A139 down to A100, the reverse of the expected order. Adding 100 gives each
    // number three digits, so byte order and numeric order agree; without it A10 would sort before
    // A2.
    for (int i = 39; i >= 0; --i) o[std::string(1, 'A') + std::to_string(100 + i)] = i;
    for (int i = 0; i < 40; ++i) {
        if (i) expected += ',';
        expected += "\"A" + std::to_string(100 + i) + "\":" + std::to_string(i);
    }
    expected += '}';
    EXPECT_EQ(json::to_compact(o), expected);
}

TEST(JsonWriter, IntegersKeepTheirKind) {
    EXPECT_EQ(json::to_compact(json::value(std::uint64_t{18446744073709551615ULL})), "18446744073709551615");
    EXPECT_EQ(json::to_compact(json::value(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
    EXPECT_EQ(json::to_compact(json::value(std::int64_t{0})), "0");
    EXPECT_EQ(json::to_compact(json::value(std::uint64_t{0})), "0");
    // A whole double keeps its fraction part, so that reading the text back gives a double again
    // and not an integer.
    EXPECT_EQ(json::to_compact(json::value(100.0)), "100.0");
    EXPECT_EQ(json::to_compact(json::value(std::nan(""))), "null");
}

struct EscapeCase {
    std::string text;
    std::string literal;
};

TEST(JsonWriter, StringLiteralsEscapeOnlyQuoteBackslashAndControls) {
    const EscapeCase cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"\"", R"("\"")"},
        {"\\", R"("\\")"},
        {"/", R"("/")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\x01\x0b\x1f", R"("\u0001\u000b\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80\""},
        {"<select>", R"("<select>")"},
        {"abcdefgh\"abcdefgh", R"("abcdefgh\"abcdefgh")"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::string_literal(c.text), c.literal) << c.literal;
}

TEST(JsonWriter, LongTextsAreEscapedWhereverTheSpecialByteFalls) {
    // The scan works a word at a time: put the special byte at every offset of a word.
    for (std::size_t at = 0; at < 24; ++at) {
        std::string text(40, 'Q');
        text[at] = '\n';
        std::string expected = "\"" + std::string(at, 'Q') + "\\n" + std::string(39 - at, 'Q') + "\"";
        EXPECT_EQ(json::string_literal(text), expected) << at;
    }
}

TEST(JsonScan, FindsTheFirstFlaggedByteWhereverItFalls) {
    // The scans take 128, 32 and 8 bytes per step before the last bytes one by one: every offset
    // of texts up to 300 bytes, for every kind of byte either scan must stop at, and none other.
    const auto naive = [](const std::string& text, bool utf8) {
        // Reference answer, one byte at a time: the index of the first byte to stop at, or the
        // size when there is none.
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Without the cast a signed char from 0x80 up would be negative and pass the test for
            // controls, even when UTF-8 bytes are to be ignored.
            const auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x20 || c == '"' || c == '\\' || (utf8 && c >= 0x80)) return i;
        }
        return text.size();
    };
    // Both ends of the control range and of the non-ASCII range are here. The last three stop
    // find_special but not find_escape, so one text can have a different answer for each scan.
    const unsigned char flagged[] = {'"', '\\', 0x00, 0x0A, 0x1F, 0x80, 0xC3, 0xFF};
    // Several of these sit next to a limit: 0x20 just above the controls, the exclamation mark
    // just below the quote, 0x7F just below the non-ASCII bytes.
    const unsigned char plain[] = {0x20, '!', '/', 'Q', 0x7F};
    // Sizes fall below, on and above the step widths, so the hand-over from wide steps to narrow
    // ones and to single bytes is crossed; size 0 checks the empty range.
    for (const std::size_t size : {0u, 1u, 7u, 8u, 31u, 32u, 33u, 127u, 128u, 129u, 200u, 300u}) {
        std::string base(size, '\0');
        for (std::size_t i = 0; i < size; ++i) base[i] = static_cast<char>(plain[i % std::size(plain)]);
        const auto check = [&](const std::string& text, const std::string& what) {
            const char* b = text.data();
            const char* e = b + text.size();
            EXPECT_EQ(static_cast<std::size_t>(json::detail::find_escape(b, e) - b), naive(text, false)) << what;
            EXPECT_EQ(static_cast<std::size_t>(json::detail::find_special(b, e) - b), naive(text, true)) << what;
        };
        check(base, "plain, " + std::to_string(size) + " bytes");
        for (std::size_t at = 0; at < size; ++at) {
            for (const unsigned char c : flagged) {
                std::string text = base;
                text[at] = static_cast<char>(c);
                // For size 8 with 0xC3 at 2, find_special must answer 2, while find_escape passes
                // over it and must answer 7, where the quote stands. At the last position a quote
                // would overwrite the byte under test, so none is added.
                if (at + 1 < size) text[size - 1] = '"';  // a later flagged byte must not win
                check(text, std::to_string(static_cast<unsigned>(c)) + " at " + std::to_string(at) + " of " +
                                std::to_string(size));
            }
        }
    }
}

TEST(JsonWriter, CompactPiecesJoinToTheCompactText) {
    // Long strings that need no escape are borrowed from the value; everything else is text.
    std::string image;
    for (std::size_t i = 0; i < 100000; ++i) image += "ABCDabcd0123+/=="[i % 16];
    // Long enough to borrow at 70,011 bytes, but the line feed makes its wire form differ from its
    // stored bytes, so it has to be written out as text.
    const std::string with_escape = std::string(70000, 'x') + "\n" + std::string(10, 'y');
    const std::string non_ascii = std::string(70000, 'x') + "\xC3\xA9";
    json::object item;
    item["type"] = "image";
    item["data"] = image;
    item["mimeType"] = "image/png";
    json::object result;
    result["content"] = json::array{item, json::value(with_escape), json::value(non_ascii), json::value("short")};
    // The borrowed pieces point into this value, so it has to outlive them and stay unchanged.
    const json::value value = result;

    json::CompactPieces pieces;
    pieces.text = "prefix:";
    json::write_compact(value, pieces, 64 * 1024);
    EXPECT_EQ(pieces.joined(), "prefix:" + json::to_compact(value));
    EXPECT_EQ(pieces.size(), pieces.joined().size());
    ASSERT_EQ(pieces.borrowed.size(), 2u);  // the image and the non-ASCII text
    const auto& content = value.at("content").as_array();
    EXPECT_EQ(pieces.borrowed[0].bytes.data(), content[0].at("data").as_string().data()) << "the image is not copied";
    EXPECT_EQ(pieces.borrowed[1].bytes.data(), content[2].as_string().data());
    // The text part holds everything but the bytes of the two borrowed strings, so the lengths add
    // up only if neither was also copied.
    EXPECT_EQ(pieces.text.size() + image.size() + non_ascii.size(), pieces.size());

    json::CompactPieces none;
    json::write_compact(value, none, std::numeric_limits<std::size_t>::max());
    EXPECT_TRUE(none.borrowed.empty());
    EXPECT_EQ(none.text, json::to_compact(value));
}

TEST(JsonWriter, StringLiteralAppends) {
    std::string out = "x=";
    json::write_string_literal("a\"b", out);
    EXPECT_EQ(out, R"(x="a\"b")");
}

// --- numbers --------------------------------------------------------------------------------

struct DoubleCase {
    double value;
    std::string text;
};

TEST(JsonNumbers, FloatsUseTheShortestFormWithFractionOrExponent) {
    // The form changes between 1e15, written out in full, and 1e16, and between 0.00001 and
    // 0.000001. Exponents carry no plus sign and no leading zeros, whole values in plain form end
    // in .0, and -0.0 keeps its sign.
    const DoubleCase cases[] = {
        {100.0, "100.0"},
        {1.5, "1.5"},
        {-1.5, "-1.5"},
        {12.34, "12.34"},
        {1e22, "1e22"},
        {1e16, "1e16"},
        {1.234e16, "1.234e16"},
        {1e15, "1000000000000000.0"},
        {1234567890123456.0, "1234567890123456.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {0.3, "0.3"},
        {0.001234, "0.001234"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {0.0000012, "1.2e-6"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {-1.7976931348623157e308, "-1.7976931348623157e308"},
        {2.220446049250313e-16, "2.220446049250313e-16"},
        {1.234e33, "1.234e33"},
        {123456.789, "123456.789"},
        {3.0, "3.0"},
    };
    for (const auto& c : cases) {
        std::string out;
        json::write_double(c.value, out);
        EXPECT_EQ(out, c.text);
    }
}

TEST(JsonNumbers, NonFiniteFloatsAreNull) {
    for (double d : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        std::string out;
        json::write_double(d, out);
        EXPECT_EQ(out, "null");
    }
}

TEST(JsonNumbers, PositionalFormNeverUsesAnExponent) {
    // Zeros take the place of an exponent: 1.5e300 is 15 followed by 299 zeros, and 5e-324 has 323
    // zeros between the point and its 5. Whole values get no .0, unlike in write_double, and
    // non-finite values get names, so the result is not always valid JSON.
    const DoubleCase cases[] = {
        {500.0, "500"},
        {-12.5, "-12.5"},
        {0.1, "0.1"},
        {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"},
        {-1e-7, "-0.0000001"},
        {0.0, "0"},
        {-0.0, "-0"},
        {123456.789, "123456.789"},
        {1.5e300, "15" + std::string(299, '0')},
        {5e-324, "0." + std::string(323, '0') + "5"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::format_positional(c.value), c.text);
}

// --- pretty text ----------------------------------------------------------------------------

TEST(JsonPretty, TwoSpacesPerLevelAndSortedKeys) {
    auto v = json::parse(R"({"b":"x","a":[1,{}]})");
    ASSERT_TRUE(v);
    // Each level indents by two spaces, and an empty container stays on one line instead of
    // opening an indented block.
    EXPECT_EQ(json::to_pretty(*v), "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": \"x\"\n}");
}

TEST(JsonPretty, ScalarsAndEmptyContainers) {
    EXPECT_EQ(json::to_pretty(json::value(nullptr)), "null");
    EXPECT_EQ(json::to_pretty(json::value(true)), "true");
    EXPECT_EQ(json::to_pretty(json::value("a\"\n")), R"("a\"\n")");
    EXPECT_EQ(json::to_pretty(json::value(1e22)), "1e22");
    EXPECT_EQ(json::to_pretty(json::object()), "{}");
    EXPECT_EQ(json::to_pretty(json::array()), "[]");
    auto v = json::parse(R"({"k":{"z":[],"y":{"n":-1}}})");
    ASSERT_TRUE(v);
    EXPECT_EQ(json::to_pretty(*v), "{\n  \"k\": {\n    \"y\": {\n      \"n\": -1\n    },\n    \"z\": []\n  }\n}");
}

// --- parser ---------------------------------------------------------------------------------

TEST(JsonParse, NumberKinds) {
    struct Case {
        const char* text;
        boost::json::kind kind;
        const char* written;
    };
    // Texts without fraction or exponent are integers if they fit: unsigned when not negative,
    // signed otherwise. One past either limit becomes a double, and so does -0, because an integer
    // would lose the sign. Range is judged by the value, not by the exponent as written: 0.1e309
    // is 1e308. Values too small for a double become a zero that keeps their sign.
    const Case cases[] = {
        {"0", boost::json::kind::uint64, "0"},
        {"7", boost::json::kind::uint64, "7"},
        {"18446744073709551615", boost::json::kind::uint64, "18446744073709551615"},
        {"18446744073709551616", boost::json::kind::double_, "1.8446744073709552e19"},
        {"-1", boost::json::kind::int64, "-1"},
        {"-9223372036854775808", boost::json::kind::int64, "-9223372036854775808"},
        {"-9223372036854775809", boost::json::kind::double_, "-9.223372036854776e18"},
        {"-0", boost::json::kind::double_, "-0.0"},
        {"0.0", boost::json::kind::double_, "0.0"},
        {"1e2", boost::json::kind::double_, "100.0"},
        {"1E+2", boost::json::kind::double_, "100.0"},
        {"1.50", boost::json::kind::double_, "1.5"},
        {"1e22", boost::json::kind::double_, "1e22"},
        {"-2.5e-3", boost::json::kind::double_, "-0.0025"},
        {"1e-400", boost::json::kind::double_, "0.0"},
        {"-1e-400", boost::json::kind::double_, "-0.0"},
        {"0.000000000000000000000000000001e-300", boost::json::kind::double_, "0.0"},
        {"4.9406564584124654e-324", boost::json::kind::double_, "5e-324"},
        {"1.7976931348623157e308", boost::json::kind::double_, "1.7976931348623157e308"},
        {"0.1e309", boost::json::kind::double_, "1e308"},
        {"0e999999999999", boost::json::kind::double_, "0.0"},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(v->kind(), c.kind) << c.text;
        EXPECT_EQ(json::to_compact(*v), c.written) << c.text;
    }
}

TEST(JsonParse, AcceptsWellFormedTexts) {
    struct Case {
        std::string text;
        std::string written;
    };
    // Of a repeated key the last value wins. Escapes come back decoded, so an escaped slash is
    // written bare and a surrogate pair becomes one four-byte character. The bytes ED 9F BF, EE 80
    // 80 and F4 8F BF BF are U+D7FF, U+E000 and U+10FFFF, the edges of the surrogate gap and the
    // end of Unicode.
    const Case cases[] = {
        {" \t\r\n[ 1 , \"a\" , true , false , null ] \n", R"([1,"a",true,false,null])"},
        {"{}", "{}"},
        {"[]", "[]"},
        {"\"\"", "\"\""},
        {R"({"a":1,"a":2})", R"({"a":2})"},
        {R"({"a":{"x":1},"b":0,"a":[]})", R"({"a":[],"b":0})"},
        {R"("\"\\\/\b\f\n\r\t")", R"("\"\\/\b\f\n\r\t")"},
        {R"("\u0041\u00e9\u20AC")", "\"A\xC3\xA9\xE2\x82\xAC\""},
        {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
        {R"("\u0000")", R"("\u0000")"},
        {"\"\x7f\"", "\"\x7f\""},
        {"\"caf\xC3\xA9 \xED\x9F\xBF \xEE\x80\x80 \xF4\x8F\xBF\xBF\"",
         "\"caf\xC3\xA9 \xED\x9F\xBF \xEE\x80\x80 \xF4\x8F\xBF\xBF\""},
        {R"({"k\u0065y":"v"})", R"({"key":"v"})"},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(json::to_compact(*v), c.written) << c.text;
    }
}

TEST(JsonParse, RejectsMalformedTexts) {
    // A text holds exactly one value, and a number that would round to infinity is refused rather
    // than clamped. Form feed and vertical tab count as space in C but not in JSON. The last case
    // passes its length so that the NUL byte stays inside the text.
    const std::string cases[] = {
        "",
        " ",
        "[1,]",
        "[1 2]",
        "{\"a\":1,}",
        "{\"a\" 1}",
        "{a:1}",
        "{'a':1}",
        "[1}",
        "{\"a\":1]",
        "[",
        "\"abc",
        "01",
        "-",
        "+1",
        ".5",
        "1.",
        "1.e3",
        "1e",
        "1e+",
        "0x10",
        "NaN",
        "Infinity",
        "-Infinity",
        "tru",
        "nul",
        "True",
        "1e400",
        "-1e400",
        "1.7976931348623159e308",
        "1e99999999999999999999",
        "[1] [2]",
        "1 2",
        "\xEF\xBB\xBF{}",  // byte order mark is not whitespace
        "\xC2\xA0{}",      // nor is U+00A0
        "{}\xC2\xA0",
        "\f1",
        "\v1",
        "\"a\tb\"",  // raw control character
        "\"a\nb\"",
        "\"\\x41\"",
        "\"\\u00g0\"",
        "\"\\u12\"",
        "\"\\ud800\"",         // lone high surrogate
        "\"\\udc00\"",         // lone low surrogate
        "\"\\ud800\\u0041\"",  // high surrogate without its low half
        "\"\\ud800x\"",
        "\"\xC3\"",              // truncated sequence
        "\"\xC0\xAF\"",          // overlong
        "\"\xE0\x80\xAF\"",      // overlong
        "\"\xED\xA0\x80\"",      // encoded surrogate
        "\"\xF4\x90\x80\x80\"",  // above U+10FFFF
        "\"\xFF\"",
        "\"\x80\"",
        std::string("[1,\0]", 5),
    };
    for (const auto& c : cases) EXPECT_FALSE(json::parse(c)) << c;
}

// Depth 3 with inner 1 gives [[[1]]]; with no inner text the innermost array is simply empty.
std::string nested_arrays(int depth, const std::string& inner = "") {
    return std::string(static_cast<std::size_t>(depth), '[') + inner +
           std::string(static_cast<std::size_t>(depth), ']');
}

TEST(JsonParse, NestingIsLimitedTo127Levels) {
    EXPECT_TRUE(json::parse(nested_arrays(json::max_depth)));
    EXPECT_TRUE(json::parse(nested_arrays(json::max_depth, "1")));
    EXPECT_FALSE(json::parse(nested_arrays(json::max_depth + 1)));

    std::string objects;
    // This opens 127 objects, and what goes inside them decides the outcome: an empty object is
    // level 128, while a number is not a level.
    for (int i = 0; i < json::max_depth; ++i) objects += "{\"a\":";
    std::string deep = objects + "{}" + std::string(static_cast<std::size_t>(json::max_depth), '}');
    EXPECT_FALSE(json::parse(deep));  // 128 levels
    deep = objects + "1" + std::string(static_cast<std::size_t>(json::max_depth), '}');
    EXPECT_TRUE(json::parse(deep));
}

TEST(JsonParse, HugeNestingFailsWithoutExhaustingTheStack) {
    // The text is unclosed as well as too deep; a reader that called itself once per bracket
    // without a limit could run out of stack before it noticed either.
    EXPECT_FALSE(json::parse(std::string(10'000'000, '[')));
    EXPECT_FALSE(json::parse(nested_arrays(1'000'000)));
}

TEST(JsonParse, LongStringsRoundTrip) {
    // A screenshot reply: one long base64 text inside a small object, then a text with escapes
    // and non-ASCII characters spread through it.
    std::string b64;
    b64.reserve(4 << 20);
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // 7 shares no factor with 64, so each run of 64 characters uses the whole alphabet once, and i
    // / 64 shifts the start of each run by one. The text thus repeats after 4,096 characters, not
    // 64.
    for (std::size_t i = 0; i < (4u << 20); ++i) b64 += alphabet[(i * 7 + i / 64) % 64];
    const std::string text = R"({"id":3,"result":{"data":")" + b64 + R"("}})";
    auto v = json::parse(text);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->at("result").at("data").get_string().size(), b64.size());
    EXPECT_EQ(json::to_compact(*v), text);

    std::string mixed;
    // The doubled backslashes leave JSON escapes in the text, spelled just as the writer spells
    // them, which is why the same text must come back.
    for (int i = 0; i < 1000; ++i) mixed += "abc\\n\xC3\xA9\\\"xyz\\u0001";
    auto m = json::parse("\"" + mixed + "\"");
    ASSERT_TRUE(m);
    EXPECT_EQ(json::to_compact(*m), "\"" + mixed + "\"");
}

TEST(JsonParse, CompactRoundTripOfAReply) {
    const std::string text = R"({"id":18446744073709551615,"result":{"a":[-1,0.5,"x",null,true,{"b":{}}],"e":-0.0}})";
    auto v = json::parse(text);
    ASSERT_TRUE(v);
    EXPECT_EQ(json::to_compact(*v), text);
}

// --- documents: long strings shared from the text they were read from ----------------------

// `n` bytes of Base64 text.
std::string base64_text(std::size_t n, std::size_t seed = 0) {
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(n);
    // The seed moves the starting letter, so the texts can be told apart: seed 0 starts with A,
    // seed 3 with D.
    for (std::size_t i = 0; i < n; ++i) out += alphabet[(i * 7 + i / 64 + seed) % 64];
    return out;
}

// Shortest string, in bytes, that these tests ask the reader to share: 65,536.
constexpr std::size_t share_min = 64 * 1024;

TEST(JsonDocument, LongPlainStringsStayInTheTextThatTheDocumentKeepsAlive) {
    const std::string image = base64_text(100'000);
    const std::string other = base64_text(share_min, 3);
    const std::string text =
        R"({"id":9,"result":{"data":")" + image + R"(","list":[")" + other + R"(",1],"small":"abc"}})";
    auto owner = std::make_shared<std::string>(text);
    // Taken before the pointer is moved away. Moving a shared_ptr leaves the string where it is,
    // so this address stays good for as long as the document holds the text.
    const char* const image_at = owner->data() + owner->find(image);
    auto document = json::parse_document(std::move(owner), share_min);
    ASSERT_TRUE(document);
    // Only the document holds the text now: what it shares must still be there.
    ASSERT_EQ(document->shared.size(), 2u);
    EXPECT_EQ(document->shared[0].first, "/result/data");
    EXPECT_EQ(document->shared[1].first, "/result/list/0");
    EXPECT_EQ(document->shared[0].second.bytes.data(), image_at) << "the image is not copied";
    EXPECT_EQ(document->shared[0].second.bytes, image);
    EXPECT_EQ(document->shared[1].second.bytes, other);
    // The tree has an empty string where a shared one belongs, so the root alone is not the whole
    // value; it has to be read together with the shared list.
    EXPECT_EQ(document->root.at("result").at("data"), "");
    EXPECT_EQ(document->root.at("result").at("small"), "abc");

    EXPECT_EQ(json::to_compact(*document), text);
    json::CompactPieces pieces;
    json::write_compact(document->root, document->shared, pieces, share_min);
    EXPECT_EQ(pieces.joined(), text);
    ASSERT_EQ(pieces.borrowed.size(), 2u);
    EXPECT_EQ(pieces.borrowed[0].bytes.data(), image_at) << "written from the text it was read from";
    // Below the borrowing size, a shared string is copied into the text.
    json::CompactPieces copied;
    // With the limit one byte higher, the 65,536-byte string is copied and only the 100,000-byte
    // image is still borrowed.
    json::write_compact(document->root, document->shared, copied, share_min + 1);
    EXPECT_EQ(copied.joined(), text);
    EXPECT_EQ(copied.borrowed.size(), 1u);

    // The conversion uses up the document and puts the shared strings back into the tree, so the
    // outcome equals what plain parse gives.
    EXPECT_EQ(std::move(*document).to_value(), *json::parse(text));
}

TEST(JsonDocument, OnlyLongStringsWrittenWithoutEscapesAreShared) {
    const std::string plain = base64_text(share_min);
    const struct {
        std::string text;
        // Number of strings expected in the shared list. One escape anywhere rules a string out,
        // since its source bytes then differ from its value. The last case has three long strings,
        // and the middle one, with its tab escape, is left out.
        std::size_t shared;
    } cases[] = {
        {"\"" + plain + "\"", 1},
        {R"({"a":")" + plain + R"("})", 1},
        {R"({"a":")" + plain.substr(1) + R"("})", 0},                     // one byte short
        {R"({"a":")" + plain + R"(\n"})", 0},                             // an escape
        {R"({"a":"\")" + plain + R"("})", 0},                             // an escaped quote
        {R"({"a":")" + plain + R"(\\\/\u0001\u00e9\ud83d\ude00"})", 0},   // escapes of every kind
        {R"({"a":")" + plain + "\xC3\xA9\xF0\x9F\x98\x80" + R"("})", 1},  // UTF-8 as it stands
        {R"([")" + plain + R"(",")" + plain + R"(\t",{"b":")" + plain + R"("}])", 2},
    };
    for (const auto& c : cases) {
        auto document = json::parse_document(std::make_shared<std::string>(c.text), share_min);
        ASSERT_TRUE(document) << c.text.substr(0, 40);
        EXPECT_EQ(document->shared.size(), c.shared) << c.text.substr(0, 40);
        const auto value = json::parse(c.text);
        // Escapes are written back in the wire form, whether a string was shared or copied.
        EXPECT_EQ(json::to_compact(*document), json::to_compact(*value)) << c.text.substr(0, 40);
        EXPECT_EQ(std::move(*document).to_value(), *value) << c.text.substr(0, 40);
    }
}

TEST(JsonDocument, ARepeatedKeyKeepsOnlyWhatItsLastValueShares) {
    const std::string a = base64_text(share_min, 1);
    const std::string b = base64_text(share_min, 2);
    // When a later value replaces an earlier one, what was shared at or below that place must go,
    // or it would end up in the new value. Whole keys have to match: replacing k drops /k but
    // keeps /kk. In a place, a slash inside a key is written ~1 and a tilde ~0, and an empty key
    // leaves two slashes in a row.
    const struct {
        std::string text;
        std::vector<std::string> places;  // of the shared strings, in order
    } cases[] = {
        {R"({"k":")" + a + R"(","k":")" + b + R"("})", {"/k"}},
        {R"({"k":")" + a + R"(","k":5})", {}},
        {R"({"k":")" + a + R"(","k":"short"})", {}},
        {R"({"k":{"x":")" + a + R"("},"k":[1]})", {}},
        {R"({"k":")" + a + R"(","kk":")" + b + R"(","k":null})", {"/kk"}},
        {R"({"k":[")" + a + R"("],"k":[")" + b + R"("]})", {"/k/0"}},
        {R"({"a/b~c":")" + a + R"(","":{"~":")" + b + R"("}})", {"/a~1b~0c", "//~0"}},
    };
    for (const auto& c : cases) {
        auto document = json::parse_document(std::make_shared<std::string>(c.text), share_min);
        ASSERT_TRUE(document) << c.text.substr(0, 40);
        std::vector<std::string> places;
        for (const auto& [place, text] : document->shared) places.push_back(place);
        std::sort(places.begin(), places.end());
        auto expected = c.places;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(places, expected) << c.text.substr(0, 40);
        const auto value = json::parse(c.text);
        EXPECT_EQ(json::to_compact(*document), json::to_compact(*value)) << c.text.substr(0, 40);
        EXPECT_EQ(std::move(*document).to_value(), *value) << c.text.substr(0, 40);
    }
}

TEST(JsonDocument, AMemberTakesTheSharedStringsUnderIt) {
    const std::string image = base64_text(share_min);
    const std::string text = R"({"id":1,"result":{"data":")" + image + R"(","n":2},"rest":")" + image + R"("})";
    auto document = json::parse_document(std::make_shared<std::string>(text), share_min);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->shared.size(), 2u);

    // Places are cut to the new root: /result/data becomes /data, and /rest is dropped.
    json::Document result = std::move(*document).member("result");
    ASSERT_EQ(result.shared.size(), 1u);
    EXPECT_EQ(result.shared[0].first, "/data");
    EXPECT_EQ(json::to_compact(result), R"({"data":")" + image + R"(","n":2})");

    // The call uses up the document it is made on, so a copy is passed and result stays whole for
    // the loop below.
    json::Document data = json::Document(result).member("data");
    ASSERT_EQ(data.shared.size(), 1u);
    EXPECT_EQ(data.shared[0].first, "");  // the string is the root now
    EXPECT_EQ(json::to_compact(data), "\"" + image + "\"");
    EXPECT_EQ(std::move(data).to_value(), json::value(image));

    for (const char* key : {"missing", "n"}) {
        json::Document other = json::Document(result).member(key);
        EXPECT_TRUE(other.shared.empty()) << key;
    }
    EXPECT_TRUE(json::Document(json::value(3)).member("x").root.is_null());
}

TEST(JsonDocument, MalformedTextsFailAsTheyDoInParse) {
    const std::string image = base64_text(share_min);
    // In the third and fourth text the bad byte follows 65,536 plain ones, so the checks have to
    // cover strings that are long enough to share.
    for (const std::string& text :
         {R"({"a":")" + image, R"({"a":")" + image + R"(",})", R"({"a":")" + image + "\x01\"}",
          R"({"a":")" + image + "\xC3\"}", R"(["x")" + image}) {
        EXPECT_FALSE(json::parse_document(std::make_shared<std::string>(text), share_min)) << text.substr(0, 40);
        EXPECT_FALSE(json::parse(text));
    }
    EXPECT_FALSE(json::parse_document(nullptr, share_min));
}

// --- reader ---------------------------------------------------------------------------------

TEST(JsonReader, SkipsDeepValuesWithoutALimit) {
    // The innermost object holds a number beyond the double range and a lone surrogate, both of
    // which parse refuses; skipping looks at the grammar alone. With 500,000 levels, one call
    // frame per level could exhaust the stack.
    const std::string deep = nested_arrays(500'000, R"({"a":[1,2.5e400,"\ud800",{}]})");
    const std::string text = deep + " ,";
    json::Reader reader(text);
    EXPECT_TRUE(reader.skip_value());
    // The skip stops right behind the value and leaves the space, so the caller steps over it
    // before asking for the comma.
    reader.skip_whitespace();
    EXPECT_TRUE(reader.consume(','));
    EXPECT_TRUE(reader.at_end());
}

TEST(JsonReader, SkipChecksTheGrammar) {
    // Counting brackets would not be enough: mismatched pairs, a number as key, a raw control
    // byte, a leading zero and an unknown escape must all be refused.
    const std::string bad[] = {"[1,]",       "{\"a\"}", "{\"a\":1,}", "[1}", "{1:2}",
                               "[\"\x01\"]", "[01]",    "\"\\q\"",    "[",   "{\"a\":[}"};
    for (const auto& b : bad) {
        json::Reader reader(b);
        EXPECT_FALSE(reader.skip_value()) << b;
    }
    const std::string good[] = {
        "[]", "{}", "[[],{}]", "{\"a\":{\"b\":[null,true,false]}}", "-0.5e+3", "\"x\"", "[ 1 , { \"k\" : \"v\" } ]"};
    for (const auto& g : good) {
        json::Reader reader(g);
        EXPECT_TRUE(reader.skip_value()) << g;
        EXPECT_TRUE(reader.at_end()) << g;
    }
}

}  // namespace
