// The Base64 encoder against a plain reference, over every length that reaches each of its
// paths (short tails, the scalar head, the vector loop and its scalar rest).

#include "util/base64.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::string reference_base64(const std::string& in) {
    static const char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Going through unsigned char keeps bytes above 127 positive. A negative char would spread its
    // sign bits over the shifted value and index outside the alphabet.
    auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(in[i])); };
    std::string out;
    std::size_t i = 0;
    // Written as a sum because in.size() - 3 would wrap around for inputs shorter than three
    // bytes.
    for (; i + 3 <= in.size(); i += 3) {
        const unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], a[v & 63]};
    }
    if (in.size() - i == 1) {
        // One byte left gives two digits: "f" is 0x66, shifted to 0x660000, whose top six-bit
        // groups are 25 and 32, so "Zg==".
        const unsigned v = byte(i) << 16;
        out += {a[v >> 18], a[(v >> 12) & 63], '=', '='};
    } else if (in.size() - i == 2) {
        const unsigned v = byte(i) << 16 | byte(i + 1) << 8;
        out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], '='};
    }
    return out;
}

}  // namespace

TEST(Base64, KnownVectors) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff", "/w=="}, {"\xfb\xff", "+/8="}};
    for (const auto& c : cases) {
        std::string out;
        harlox::base64_append(c.in, out);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(Base64, MatchesTheReferenceForEveryLengthUpTo2000) {
    // The fixed seed gives the same inputs on each run, so a failing length can be reproduced.
    std::mt19937 random(42);
    for (std::size_t n = 0; n <= 2000; ++n) {
        std::string in(n, '\0');
        for (auto& c : in) c = static_cast<char>(random());
        // Existing text shows that the encoder appends and leaves what was there.
        std::string out = "prefix:";
        harlox::base64_append(in, out);
        ASSERT_EQ(out, "prefix:" + reference_base64(in)) << "length " << n;
    }
}
