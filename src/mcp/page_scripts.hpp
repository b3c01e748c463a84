#pragma once
// The fixed page scripts of the tools, the pointer coordinate rule and the key tables.
// Inserted texts (selectors, values, labels) go in as JSON string literals.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"

namespace harlox::mcp {

// Title, URL, text, markup and links of the page as one JSON text.
extern const std::string_view extract_script;

std::string element_centre_script(std::string_view selector);
std::string scroll_into_view_script(std::string_view selector);
std::string scroll_by_expression(double x, double y);
std::string select_by_value_script(std::string_view selector, std::string_view value);
std::string select_by_label_script(std::string_view selector, std::string_view label);
std::string wait_script(std::string_view selector, std::uint64_t timeout_ms);

// A viewport coordinate as the whole number that pointer events carry: rounded half away from
// zero, saturated to the signed 64-bit range, NaN as 0.
std::int64_t pointer_coordinate(double v);

// DevTools modifier bits of an array of names (Alt 1, Control 2, Meta 4, Shift 8); others add
// nothing. No array gives nullopt.
std::optional<std::uint32_t> modifier_mask(const json::array* modifiers);

// Windows virtual key code of a key text: one ASCII byte gives its (upper-cased) code, the named
// keys their codes, everything else 0.
std::int32_t virtual_key_code(std::string_view key);

}  // namespace harlox::mcp
