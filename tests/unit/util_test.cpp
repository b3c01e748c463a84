// The small helpers of src/util: UTF-8 checks (input lines, environment variables, binary CDP
// messages), the Base64 encoder of the frame path, and random version 4 UUIDs (session ids).

#include "support/base64_reference.hpp"
#include "util/base64.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <string_view>

using namespace harlox;
using harlox::test::random_bytes;
using harlox::test::reference_base64;
using namespace std::string_literals;

namespace {

// ---------------------------------------------------------------------------------------------
// UTF-8

TEST(Utf8, Validity) {
    // The text is a std::string, not a char pointer, so the entry with the s suffix keeps its
    // embedded NUL: all 12 bytes reach the check instead of the 3 before the NUL.
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii, long enough for the word loop", true},
        {"h\xC3\xA9llo", true},      // é
        {"\xE2\x82\xAC", true},      // €
        {"\xF0\x9F\x98\x80", true},  // U+1F600
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"nul \0 inside"s, true},
        {"\xFF", false},
        {"\xC0\xAF", false},          // overlong '/'
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate U+D800
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xC3", false},              // truncated
        {"abcdefgh\xE2\x82", false},  // truncated after the word loop
        {"\x80", false},              // lone continuation byte
    };
    for (const auto& c : cases) EXPECT_EQ(harlox::is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(Utf8, CodePointsAndBlankLines) {
    // Six bytes count as five, because the two-byte sequence is one code point.
    EXPECT_EQ(harlox::count_code_points("h\xC3\xA9llo"), 5u);
    EXPECT_EQ(harlox::count_code_points("\xF0\x9F\x98\x80!"), 2u);
    // Text is blank when every code point is white space, so the entries cover one-, two- and
    // three-byte sequences, alone and in a row.
    for (const char* blank : {"", " \t\r\x0B\x0C", "\xC2\xA0", "\xE3\x80\x80", "\xE2\x80\xA8\xE2\x80\xA9", "\xC2\x85",
                              "\xE1\x9A\x80", "\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F"}) {
        EXPECT_TRUE(harlox::is_unicode_blank(blank)) << blank;
    }
    // One visible character between spaces is enough to make the text not blank.
    for (const char* text : {"x", " x ", "\xE2\x80\x8B" /* zero-width space is not white space */, "\xEF\xBB\xBF"}) {
        EXPECT_FALSE(harlox::is_unicode_blank(text)) << text;
    }
}

// ---------------------------------------------------------------------------------------------
// Base64, against a reference that shares nothing with the encoder, over every length that reaches
// each of its paths (short tails, the scalar head, the vector loop and its scalar rest)

TEST(Base64, MatchesTheReferenceForEveryShortLengthAndAlignment) {
    std::mt19937 rng(64);
    // The largest offset is 7 and the longest slice 64 bytes, so the furthest read ends at byte 71
    // of 72.
    const std::string buffer = random_bytes(rng, 64 + 8);
    for (std::size_t offset = 0; offset < 8; ++offset) {
        for (std::size_t n = 0; n <= 64; ++n) {
            // Moving the start by 0 to 7 bytes gives the encoder differently aligned input for the
            // same length.
            const std::string_view data(buffer.data() + offset, n);
            // Checked before encoding, since this length sizes the buffer that base64_encode fills
            // through a bare pointer.
            ASSERT_EQ(base64_length(n), reference_base64(data).size());
            // '?' is outside the Base64 alphabet, so a position the encoder leaves unwritten shows
            // up in the comparison.
            std::string out(base64_length(n), '?');
            base64_encode(reinterpret_cast<const unsigned char*>(data.data()), n, out.data());
            ASSERT_EQ(out, reference_base64(data)) << "length " << n << ", offset " << offset;
        }
    }
}

TEST(Base64, KnownVectorsAndAppending) {
    // One leftover byte gives two '=' and two give one. The last entry splits into the 6-bit
    // values 62, 63, 62, 63, which reach the two non-alphanumeric characters.
    const struct {
        const char* in;
        const char* out;
    } vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF\xBF", "+/+/"},
    };
    for (const auto& v : vectors) {
        // Existing content must survive, with the encoded text placed after it.
        std::string out = "prefix:";
        base64_append(v.in, out);
        EXPECT_EQ(out, std::string("prefix:") + v.out);
    }
}

TEST(Base64, MatchesTheReferenceOnRandomData) {
    std::mt19937 rng(2024);
    // Both bounds are inclusive, and the fixed seed repeats the same sizes and bytes on every run
    // with the same library.
    std::uniform_int_distribution<std::size_t> size(0, 20000);
    for (int i = 0; i < 200; ++i) {
        const std::string data = random_bytes(rng, size(rng));
        std::string out;
        base64_append(data, out);
        ASSERT_EQ(out, reference_base64(data)) << "length " << data.size();
    }
}

TEST(Base64, MatchesTheReferenceForEveryLengthUpTo2000) {
    std::mt19937 random(42);
    for (std::size_t n = 0; n <= 2000; ++n) {
        std::string in(n, '\0');
        // The cast keeps the low 8 bits of each generated number, so all byte values can occur.
        for (auto& c : in) c = static_cast<char>(random());
        std::string out = "prefix:";
        base64_append(in, out);
        ASSERT_EQ(out, "prefix:" + reference_base64(in)) << "length " << n;
    }
}

// ---------------------------------------------------------------------------------------------
// Session ids

TEST(SessionId, RandomVersion4InItsTextForm) {
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string id = uuid_v4();
        // An assertion that ends the test, because the indexing below relies on 36 characters.
        ASSERT_EQ(id.size(), 36u) << id;
        // Positions count from 1, so the hyphens at 9, 14, 19 and 24 are indexes 8, 13, 18 and 23,
        // giving groups of 8, 4, 4, 4 and 12 digits.
        for (std::size_t pos = 1; pos <= 36; ++pos) {
            const char c = id[pos - 1];
            if (pos == 9 || pos == 14 || pos == 19 || pos == 24) {
                EXPECT_EQ(c, '-') << id;
            } else {
                EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
            }
        }
        // Index 14 counts from 0 and is the first digit of the third group, which holds the
        // version.
        EXPECT_EQ(id[14], '4') << id;
        // The variant fixes the top two bits of this digit to 10, leaving 8, 9, a or b.
        EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos) << id;
        // insert reports false in second when the id is already in the set, so a single repeat
        // among the 2000 fails.
        EXPECT_TRUE(seen.insert(id).second) << "repeated " << id;
    }
}

}  // namespace
