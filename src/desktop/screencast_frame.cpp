#include "desktop/screencast_frame.hpp"

#include "json/json.hpp"
#include "util/base64.hpp"

#include <charconv>

namespace harlox::desktop {

namespace {

constexpr std::string_view frame_head = R"({"method":"Page.screencastFrame","params":{"data":")";
constexpr std::string_view frame_middle =
    R"(","sessionId":0,"metadata":{"offsetTop":0,"pageScaleFactor":1,"deviceWidth":)";
constexpr std::string_view frame_height = R"(,"deviceHeight":)";
constexpr std::string_view frame_tail = "}}}";

// The same pieces as they stand inside the JSON string of a "browser:cdp" payload.
constexpr std::string_view escaped_frame_head = R"(,"raw":"{\"method\":\"Page.screencastFrame\",\"params\":{\"data\":\")";
constexpr std::string_view escaped_frame_middle =
    R"(\",\"sessionId\":0,\"metadata\":{\"offsetTop\":0,\"pageScaleFactor\":1,\"deviceWidth\":)";
constexpr std::string_view escaped_frame_height = R"(,\"deviceHeight\":)";
constexpr std::string_view escaped_frame_tail = R"(}}}"})";

unsigned u16_le(std::string_view frame, std::size_t at) {
    return static_cast<unsigned char>(frame[at]) | (static_cast<unsigned>(static_cast<unsigned char>(frame[at + 1])) << 8);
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

}  // namespace

std::string synthesize_screencast_frame(std::string_view frame) {
    std::string out;
    out.reserve(frame_head.size() + base64_length(frame.size() - 16) + frame_middle.size() + frame_height.size() +
                frame_tail.size() + 10);
    out.append(frame_head);
    append_image(out, frame);
    out.append(frame_middle);
    append_decimal(out, u16_le(frame, 12));
    out.append(frame_height);
    append_decimal(out, u16_le(frame, 14));
    out.append(frame_tail);
    return out;
}

std::string frame_event_payload(std::string_view pane_id, std::string_view frame) {
    std::string out;
    out.reserve(pane_id.size() + 16 + escaped_frame_head.size() + base64_length(frame.size() - 16) +
                escaped_frame_middle.size() + escaped_frame_height.size() + escaped_frame_tail.size() + 10);
    out.append("{\"pane_id\":");
    json::write_string_literal(pane_id, out);
    out.append(escaped_frame_head);
    append_image(out, frame);
    out.append(escaped_frame_middle);
    append_decimal(out, u16_le(frame, 12));
    out.append(escaped_frame_height);
    append_decimal(out, u16_le(frame, 14));
    out.append(escaped_frame_tail);
    return out;
}

}  // namespace harlox::desktop
