// The JSON reader and writer: what parses writes back in a form that parses to the same value,
// and writing is stable from then on. A document that shares the strings of the text it was read
// from (json::parse_document) parses exactly the same texts and writes exactly the same.

#include "json/json.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = harlox::json::parse(text);
    // Every string of at least one byte without an escape is shared.
    auto document = harlox::json::parse_document(std::make_shared<std::string>(text), 1);
    if (value.has_value() != document.has_value()) std::abort();
    if (!value) return 0;
    const std::string compact = harlox::json::to_compact(*value);
    if (harlox::json::to_compact(*document) != compact) std::abort();
    harlox::json::CompactPieces pieces;
    harlox::json::write_compact(document->root, document->shared, pieces, 2);
    if (pieces.joined() != compact) std::abort();
    if (value->is_object()) {
        for (const auto& member : value->get_object()) {
            const harlox::json::Document part = harlox::json::Document(*document).member(member.key());
            if (harlox::json::to_compact(part) != harlox::json::to_compact(value->get_object().at(member.key()))) {
                std::abort();
            }
        }
    }
    if (std::move(*document).to_value() != *value) std::abort();
    auto again = harlox::json::parse(compact);
    if (!again) std::abort();
    if (harlox::json::to_compact(*again) != compact) std::abort();
    auto pretty = harlox::json::parse(harlox::json::to_pretty(*value));
    if (!pretty || harlox::json::to_compact(*pretty) != compact) std::abort();
    return 0;
}
