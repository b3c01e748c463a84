#include "desktop/pane_registry.hpp"

namespace harlox::desktop {

std::string to_json(const CdpEventPayload& payload) {
    std::string out;
    out.reserve(payload.raw.size() + payload.pane_id.size() + 32);
    out.append("{\"pane_id\":");
    json::write_string_literal(payload.pane_id, out);
    out.append(",\"raw\":");
    json::write_string_literal(payload.raw, out);
    out.push_back('}');
    return out;
}

std::string to_json(const StatusEventPayload& payload) {
    std::string out = "{\"pane_id\":";
    json::write_string_literal(payload.pane_id, out);
    out.append(payload.connected ? ",\"connected\":true" : ",\"connected\":false");
    out.append(",\"error\":");
    if (payload.error) json::write_string_literal(*payload.error, out);
    else out.append("null");
    out.append(",\"session_id\":");
    if (payload.session_id) json::write_string_literal(*payload.session_id, out);
    else out.append("null");
    out.push_back('}');
    return out;
}

}  // namespace harlox::desktop
