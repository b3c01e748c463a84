#pragma once
// JSON Pointers (RFC 6901) of the places of shared strings in a document (json::Document).

#include <string>
#include <string_view>

namespace harlox::json::detail {

// Appends "/" and the reference token of a member key: "~" as "~0", "/" as "~1".
void append_pointer_key(std::string& pointer, std::string_view key);

// True when `pointer` is `prefix` or lies under it.
bool pointer_within(std::string_view pointer, std::string_view prefix) noexcept;

}  // namespace harlox::json::detail
