/*
 * Turns 16 random bytes into UUID text after setting the version and variant bits.
 */
#include "util/uuid.hpp"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace harlox {

std::string uuid_v4() {
    std::array<unsigned char, 16> b{};
    // Any result but 1 means the bytes are not random, so no id is made from them.
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) throw std::runtime_error("no random bytes available");
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC variant
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Hyphens before these bytes give groups of 8-4-4-4-12 digits, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(hex[b[i] >> 4]);
        text.push_back(hex[b[i] & 15]);
    }
    return text;
}

}  // namespace harlox
