#include "desktop/app_context.hpp"

#include "desktop/app_icons.hpp"
#include "net/endpoint.hpp"

#include <stdexcept>
#include <utility>

// The package information comes from the build, which makes the desktop entry and the Debian
// package from the same values.
#if !defined(HARLOX_VERSION) || !defined(HARLOX_PRODUCT_NAME) || !defined(HARLOX_SHORT_NAME) || \
    !defined(HARLOX_IDENTIFIER) || !defined(HARLOX_AUTHORS) || !defined(HARLOX_DESCRIPTION)
#error "the package information (HARLOX_VERSION, HARLOX_PRODUCT_NAME, ...) must be set by the build"
#endif

namespace harlox::desktop {

namespace {

constexpr std::string_view product_name = HARLOX_PRODUCT_NAME;
constexpr std::string_view identifier = HARLOX_IDENTIFIER;
constexpr std::string_view dev_url = "http://localhost:1420/";

// The authority of an endpoint setting ("https://api.example.com/v1" -> "api.example.com",
// "browser.example.com:8443" -> "browser.example.com:8443"): the scheme, path, query and
// fragment go, the port stays, since it is part of the origin.
std::string_view authority(std::string_view endpoint) {
    if (const auto scheme = endpoint.find("://"); scheme != std::string_view::npos) endpoint.remove_prefix(scheme + 3);
    return endpoint.substr(0, endpoint.find_first_of("/?#"));
}

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// MAJOR.MINOR.PATCH with an optional pre-release or build suffix, numbers without leading zeros.
bool semantic_version(std::string_view text) {
    text = text.substr(0, text.find_first_of("-+"));
    for (int part = 0; part < 3; ++part) {
        const auto dot = text.find('.');
        const auto number = text.substr(0, dot);
        if (!all_digits(number) || (number.size() > 1 && number.front() == '0')) return false;
        if ((part < 2) != (dot != std::string_view::npos)) return false;
        text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    }
    return true;
}

// An absolute http(s) URL with a host.
bool web_url(std::string_view text) {
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (text.starts_with(scheme)) return !authority(text).empty();
    }
    return false;
}

}  // namespace

std::string content_security_policy(std::string_view api_host, std::string_view browser_host) {
    std::string policy = "default-src 'self'; connect-src 'self' https://";
    policy += authority(api_host);
    policy += " wss://";
    policy += authority(browser_host);
    policy +=
        "; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; script-src 'self'; font-src 'self' data:";
    return policy;
}

ApplicationContext application_context(AssetTable assets) {
    ApplicationContext context;
    context.product_name = product_name;
    context.version = HARLOX_VERSION;
    context.identifier = identifier;

    context.window.label = "main";
    context.window.page = "index.html";
    context.window.title = product_name;
    context.window.width = 1280;
    context.window.height = 860;
    context.window.min_width = 960;
    context.window.min_height = 640;

    // The endpoints in effect (the build's, or the environment's overrides for tests and
    // staging): the page may reach exactly the hosts the native side talks to.
    context.content_security_policy = content_security_policy(net::api_url(), net::authority(net::browser_host()));

    context.tray.id = "main";
    context.tray.tooltip = product_name;
    context.tray.icon_as_template = true;
    context.tray.menu_on_left_click = true;

    if (!web_url(dev_url)) throw std::logic_error("the development server address is not a URL");
    context.dev_url = dev_url;
    context.dist_folder = "../dist";
    context.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                            "icons/icon.ico"};

    context.assets = std::make_unique<AssetTable>(std::move(assets));

    if (!semantic_version(context.version)) throw std::logic_error("the version is not a semantic version");
    context.package = {std::string(product_name), context.version, HARLOX_AUTHORS, HARLOX_DESCRIPTION,
                       HARLOX_SHORT_NAME};

    context.grant = page_grant();
    context.window_icon = default_window_icon();
    context.tray_icon = tray_icon_image();
    return context;
}

ApplicationContext build_context(AssetTable assets) { return application_context(std::move(assets)); }

}  // namespace harlox::desktop
