#pragma once
// Binary screencast frames of the remote browser endpoint, turned into the DevTools message the
// page expects. A frame is at least 17 bytes: bytes 0-11 unused, 12-13 width and 14-15 height
// (unsigned 16-bit little-endian), the JPEG image from byte 16.

#include <cstddef>
#include <optional>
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

// The stand-in of a frame that a newer frame of its pane outdated before the page took it: the
// "browser:cdp" payload of the same message without its image, marked "superseded":true, for
// which the page acknowledges the frame and draws nothing.
std::string superseded_frame_payload(std::string_view pane_id, std::string_view frame);

// The same for a remote browser's own Page.screencastFrame message (text, the image first, as
// Chromium writes it); none when `raw` is not such a message.
std::optional<std::string> superseded_message_payload(std::string_view pane_id, std::string_view raw);

}  // namespace harlox::desktop
