// The JSON reader and writer: what parses writes back in a form that parses to the same value,
// and writing is stable from then on.

#include "json/json.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = harlox::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    const std::string compact = harlox::json::to_compact(*value);
    auto again = harlox::json::parse(compact);
    if (!again) std::abort();
    if (harlox::json::to_compact(*again) != compact) std::abort();
    auto pretty = harlox::json::parse(harlox::json::to_pretty(*value));
    if (!pretty || harlox::json::to_compact(*pretty) != compact) std::abort();
    return 0;
}
