#include "desktop/screencast_frame.hpp"

#include "json/json.hpp"
#include "util/base64.hpp"

#include <charconv>

namespace harlox::desktop {

namespace {

// The fixed pieces of the message around the image, the width and the height.
struct Template {
    std::string_view head, middle, height, tail;
    std::size_t size() const { return head.size() + middle.size() + height.size() + tail.size(); }
};

constexpr Template message_template{
    R"({"method":"Page.screencastFrame","params":{"data":")",
    R"(","sessionId":0,"metadata":{"offsetTop":0,"pageScaleFactor":1,"deviceWidth":)",
    R"(,"deviceHeight":)",
    "}}}",
};

// The same pieces as they stand inside the JSON string "raw" of a "browser:cdp" payload, which
// the payload's own members open and close.
constexpr Template payload_template{
    R"(,"raw":"{\"method\":\"Page.screencastFrame\",\"params\":{\"data\":\")",
    R"(\",\"sessionId\":0,\"metadata\":{\"offsetTop\":0,\"pageScaleFactor\":1,\"deviceWidth\":)",
    R"(,\"deviceHeight\":)",
    R"(}}}"})",
};

unsigned u16_le(std::string_view frame, std::size_t at) {
    return static_cast<unsigned char>(frame[at]) |
           (static_cast<unsigned>(static_cast<unsigned char>(frame[at + 1])) << 8);
}

void append_decimal(std::string& out, unsigned value) {
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// Writes the image's Base64 straight into out, without copying the image first.
void append_image(std::string& out, std::string_view frame) {
    const auto image = frame.substr(16);
    const std::size_t start = out.size();
    out.resize(start + base64_length(image.size()));
    base64_encode(reinterpret_cast<const unsigned char*>(image.data()), image.size(), out.data() + start);
}

// Appends the frame's message laid out by `t`: head, image, middle, width, height piece, height,
// tail; without the image, its place empty.
void append_frame(std::string& out, std::string_view frame, const Template& t, bool with_image = true) {
    out.append(t.head);
    if (with_image) append_image(out, frame);
    out.append(t.middle);
    append_decimal(out, u16_le(frame, 12));
    out.append(t.height);
    append_decimal(out, u16_le(frame, 14));
    out.append(t.tail);
}

// The "browser:cdp" payload of `raw`, marked as the stand-in of an outdated frame.
std::string superseded_payload(std::string_view pane_id, std::string_view raw) {
    std::string out;
    out.reserve(pane_id.size() + raw.size() + 64);
    out.append("{\"pane_id\":");
    json::write_string_literal(pane_id, out);
    out.append(",\"raw\":");
    json::write_string_literal(raw, out);
    out.append(",\"superseded\":true}");
    return out;
}

}  // namespace

std::string synthesize_screencast_frame(std::string_view frame) {
    std::string out;
    out.reserve(message_template.size() + base64_length(frame.size() - 16) + 10);
    append_frame(out, frame, message_template);
    return out;
}

std::string frame_event_payload(std::string_view pane_id, std::string_view frame) {
    std::string out;
    out.reserve(pane_id.size() + 16 + payload_template.size() + base64_length(frame.size() - 16) + 10);
    out.append("{\"pane_id\":");
    json::write_string_literal(pane_id, out);
    append_frame(out, frame, payload_template);
    return out;
}

std::string superseded_frame_payload(std::string_view pane_id, std::string_view frame) {
    std::string raw;
    append_frame(raw, frame, message_template, false);
    return superseded_payload(pane_id, raw);
}

std::optional<std::string> superseded_message_payload(std::string_view pane_id, std::string_view raw) {
    constexpr std::string_view head = message_template.head;
    if (!raw.starts_with(head)) return std::nullopt;
    const auto end = raw.find('"', head.size());
    // An escape inside the image would hide where it ends: such a message is left whole.
    if (end == std::string_view::npos ||
        raw.substr(head.size(), end - head.size()).find('\\') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string without_image(head);
    without_image.append(raw.substr(end));
    return superseded_payload(pane_id, without_image);
}

}  // namespace harlox::desktop
