#pragma once
// The icons compiled into window mode as raw pixels, generated at build time from icons/ by
// tools/embed_icons (which checks their sizes).

#include "desktop/app_context.hpp"

namespace harlox::desktop {

// icons/icon-16.png: the window's icon, 16 x 16.
RgbaImage default_window_icon();
// icons/tray-icon.png: the tray image, 22 x 22, a monochrome template image.
RgbaImage tray_icon_image();

}  // namespace harlox::desktop
