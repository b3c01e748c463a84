#pragma once
// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks), tuned for screencast frames.

#include <cstddef>
#include <string>
#include <string_view>

namespace harlox {

inline constexpr std::size_t base64_length(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

// Writes base64_length(size) characters at out.
void base64_encode(const unsigned char* data, std::size_t size, char* out) noexcept;

// Appends the encoding of data to out.
void base64_append(std::string_view data, std::string& out);

}  // namespace harlox
