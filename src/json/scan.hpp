#pragma once
// Plain runs of string bodies: the writer and the reader both skip bytes that need no attention
// in bulk and stop at the first one they must look at. Multi-MB Base64 images pass through here,
// so the scans use AVX2 where the processor has it, and eight bytes per step otherwise.

namespace harlox::json::detail {

// The first byte in [p, end) that a string literal escapes ('"', '\\' or a control byte below
// 0x20), or end.
const char* find_escape(const char* p, const char* end) noexcept;

// The first byte in [p, end) that ends a plain run of a string being read: one that is escaped,
// or one that starts or continues a multi-byte UTF-8 sequence (which the reader validates); or end.
const char* find_special(const char* p, const char* end) noexcept;

}  // namespace harlox::json::detail
