// Screencast frames: any message of 17 bytes or more gives a payload that is valid JSON, whose
// raw text is the synthesized message, which is valid JSON with the frame's size and image; its
// stand-in is valid JSON too, the same message without the image. Any text a remote browser
// sends gives a stand-in only when it is a frame message with its image first, and then one that
// is valid JSON whenever the text was.

#include "desktop/screencast_frame.hpp"
#include "json/json.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace harlox;
    if (size < desktop::min_frame_size) return 0;
    const std::string_view frame(reinterpret_cast<const char*>(data), size);
    const std::string message = desktop::synthesize_screencast_frame(frame);
    const std::string payload = desktop::frame_event_payload("pane \"1\"", frame);

    auto parsed_payload = json::parse(payload);
    if (!parsed_payload) std::abort();
    const auto& fields = parsed_payload->as_object();
    if (fields.at("pane_id").as_string() != "pane \"1\"" || fields.at("raw").as_string() != message) std::abort();

    auto parsed = json::parse(message);
    if (!parsed) std::abort();
    const auto& metadata = parsed->at_pointer("/params/metadata").as_object();
    if (metadata.at("deviceWidth").to_number<unsigned>() != (data[12] | data[13] << 8u)) std::abort();
    if (metadata.at("deviceHeight").to_number<unsigned>() != (data[14] | data[15] << 8u)) std::abort();
    if (parsed->at_pointer("/params/data").as_string().size() != (size - 16 + 2) / 3 * 4) std::abort();

    auto stand_in = json::parse(desktop::superseded_frame_payload("pane \"1\"", frame));
    if (!stand_in || !stand_in->as_object().at("superseded").as_bool()) std::abort();
    auto raw = json::parse(stand_in->as_object().at("raw").as_string());
    if (!raw || !raw->at_pointer("/params/data").as_string().empty()) std::abort();
    raw->as_object()["params"].as_object()["data"] = parsed->at_pointer("/params/data");
    if (*raw != *parsed) std::abort();

    // The same bytes as a remote browser's own text (the reader hands over JSON text only).
    const auto text_stand_in = desktop::superseded_message_payload("p", frame);
    if (text_stand_in && !frame.starts_with(R"({"method":"Page.screencastFrame","params":{"data":")")) std::abort();
    if (text_stand_in && json::parse(frame)) {
        auto outer = json::parse(*text_stand_in);
        if (!outer || !json::parse(outer->as_object().at("raw").as_string())) std::abort();
    }
    return 0;
}
