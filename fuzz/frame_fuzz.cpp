// Screencast frames: any message of 17 bytes or more gives a payload that is valid JSON, whose
// raw text is the synthesized message, which is valid JSON with the frame's size and image.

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
    return 0;
}
