#pragma once
// UTF-8 checks shared by the input reader, the environment readers and the CDP reader.

#include <cstddef>
#include <string_view>

namespace harlox {

// Length of the well-formed UTF-8 sequence at p (its first byte is >= 0x80), or 0 when it is
// not one: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8_sequence_length(const char* p, const char* end) noexcept;

// True when text is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text) noexcept;

// Number of code points of well-formed UTF-8 text.
std::size_t count_code_points(std::string_view text) noexcept;

// True when text is empty or holds only characters with the Unicode White_Space property.
// Expects well-formed UTF-8.
bool is_unicode_blank(std::string_view text) noexcept;

}  // namespace harlox
