#pragma once
// Binary screencast frames of the remote browser endpoint, turned into the DevTools message the
// page expects. A frame is at least 17 bytes: bytes 0-11 unused, 12-13 width and 14-15 height
// (unsigned 16-bit little-endian), the JPEG image from byte 16.

#include <cstddef>
#include <string>
#include <string_view>

namespace harlox::desktop {

// Binary messages shorter than this are not frames.
inline constexpr std::size_t min_frame_size = 17;

// The Page.screencastFrame message of one frame: a fixed template holding the image in Base64,
// sessionId 0 and the frame's width and height.
std::string synthesize_screencast_frame(std::string_view frame);

// The "browser:cdp" payload of one frame, written in one pass (equal to
// to_json(CdpEventPayload{pane_id, synthesize_screencast_frame(frame)})).
std::string frame_event_payload(std::string_view pane_id, std::string_view frame);

}  // namespace harlox::desktop
