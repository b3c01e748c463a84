// UTF-8 checks used on input lines, environment variables and binary CDP messages.

#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

TEST(Utf8, Validity) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii, long enough for the word loop", true},
        {"h\xC3\xA9llo", true},                       // é
        {"\xE2\x82\xAC", true},                       // €
        {"\xF0\x9F\x98\x80", true},                   // U+1F600
        {"\xF4\x8F\xBF\xBF", true},                   // U+10FFFF
        {"nul \0 inside"s, true},
        {"\xFF", false},
        {"\xC0\xAF", false},                          // overlong '/'
        {"\xE0\x80\xAF", false},                      // overlong
        {"\xED\xA0\x80", false},                      // surrogate U+D800
        {"\xF4\x90\x80\x80", false},                  // above U+10FFFF
        {"\xC3", false},                              // truncated
        {"abcdefgh\xE2\x82", false},                  // truncated after the word loop
        {"\x80", false},                              // lone continuation byte
    };
    for (const auto& c : cases) EXPECT_EQ(harlox::is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(Utf8, CodePointsAndBlankLines) {
    EXPECT_EQ(harlox::count_code_points("h\xC3\xA9llo"), 5u);
    EXPECT_EQ(harlox::count_code_points("\xF0\x9F\x98\x80!"), 2u);
    for (const char* blank : {"", " \t\r\x0B\x0C", "\xC2\xA0", "\xE3\x80\x80", "\xE2\x80\xA8\xE2\x80\xA9", "\xC2\x85",
                              "\xE1\x9A\x80", "\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F"}) {
        EXPECT_TRUE(harlox::is_unicode_blank(blank)) << blank;
    }
    for (const char* text : {"x", " x ", "\xE2\x80\x8B" /* zero-width space is not white space */, "\xEF\xBB\xBF"}) {
        EXPECT_FALSE(harlox::is_unicode_blank(text)) << text;
    }
}
