#pragma once
// The tool catalogue that "tools/list" returns.

#include "json/json.hpp"

#include <array>
#include <string_view>

namespace harlox::mcp {

// The seventeen tool names, in catalogue order.
inline constexpr std::array<std::string_view, 17> tool_names = {
    "harlox_navigate",   "harlox_screenshot",    "harlox_click",   "harlox_type",
    "harlox_evaluate",   "harlox_extract_content", "harlox_get_url", "harlox_send_cdp",
    "harlox_scroll",     "harlox_hover",         "harlox_select_option", "harlox_wait",
    "harlox_go_back",    "harlox_go_forward",    "harlox_press_key", "harlox_get_title",
    "harlox_disconnect",
};

// The catalogue array, built anew on every call.
json::array tool_definitions();

}  // namespace harlox::mcp
