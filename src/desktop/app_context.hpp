#pragma once
// The application context: everything the window shell builds window mode from, fixed at build
// time (configuration, security policy, page permissions, icons, embedded assets).

#include "desktop/asset_table.hpp"
#include "desktop/grant.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace harlox::desktop {

// Raw pixels: 8 bits per channel, RGBA, rows from the top.
struct RgbaImage {
    unsigned width = 0;
    unsigned height = 0;
    std::span<const unsigned char> pixels;  // width * height * 4 bytes, compiled in
};

struct WindowConfig {
    std::string label;  // "main"
    std::string page;   // "index.html"
    std::string title;
    int width = 0, height = 0, min_width = 0, min_height = 0;
    bool resizable = true, maximizable = true, minimizable = true, closable = true, decorations = true;
};

struct TrayConfig {
    std::string id;       // "main"
    std::string tooltip;  // "Harlox Browser"
    bool icon_as_template = true;
    bool menu_on_left_click = true;
};

struct PackageInfo {
    std::string name, version, authors, description, short_name;
};

struct ApplicationContext {
    std::string product_name;  // "Harlox Browser"
    std::string version;       // "1.2.0"
    std::string identifier;
    std::string dev_url;      // "http://localhost:1420/"
    std::string dist_folder;  // "../dist"
    WindowConfig window;
    std::string content_security_policy;
    TrayConfig tray;
    std::vector<std::string> bundle_icons;
    PackageInfo package;
    RgbaImage window_icon;  // 16 x 16
    RgbaImage tray_icon;    // 22 x 22
    std::unique_ptr<AssetTable> assets;
    Grant grant;
};

// The six-directive policy; connect-src names the two endpoint origins.
std::string content_security_policy(std::string_view api_host, std::string_view browser_host);

// Builds the context from the asset table (called once, on the context thread).
ApplicationContext application_context(AssetTable assets);
ApplicationContext build_context(AssetTable assets);

}  // namespace harlox::desktop
