#include "desktop/app_context.hpp"

#include "desktop/app_icons.hpp"
#include "net/endpoint.hpp"

#include <array>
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

// One granted set: the shell's command group and the commands of it that the set allows.
struct GrantedSet {
    std::string_view group;
    std::vector<std::string_view> commands;
};

// The page's grant, in the order the sets are granted. Each command becomes one entry
// "plugin:<group>|<command>"; a command granted by two sets keeps both entries. The program's own
// commands (connect_browser, ...) have no entry: the shell hands them over without a check.
std::vector<GrantedSet> granted_sets() {
    return {
        // app, default set: queries about the application and listeners of its events.
        {"app",
         {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener"}},
        // event, default set: the page subscribes to browser:cdp and browser:status with these.
        {"event", {"listen", "unlisten", "emit", "emit_to"}},
        // image, default set: creating and reading images.
        {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
        // menu, default set: the menu operations.
        {"menu",
         {"new",
          "append",
          "prepend",
          "insert",
          "remove",
          "remove_at",
          "items",
          "get",
          "popup",
          "create_default",
          "set_as_app_menu",
          "set_as_window_menu",
          "text",
          "set_text",
          "is_enabled",
          "set_enabled",
          "set_accelerator",
          "set_as_windows_menu_for_nsapp",
          "set_as_help_menu_for_nsapp",
          "is_checked",
          "set_checked",
          "set_icon"}},
        // path, default set: pure path operations.
        {"path",
         {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
        // resources, default set: closing a resource handle.
        {"resources", {"close"}},
        // tray, default set: the tray icon operations.
        {"tray",
         {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
          "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"}},
        // webview, default set: reading web views and toggling their developer tools; nothing that
        // creates or changes one.
        {"webview", {"get_all_webviews", "webview_position", "webview_size", "toggle_devtools"}},
        // window, default set: reading windows, and toggling the maximised state (a double press on a
        // drag region). Not granted: start_dragging, start_resize_dragging, every set_*, show, hide,
        // close, create, destroy, minimize, maximize and the like.
        {"window",
         {"get_all_windows",    "scale_factor",       "inner_position",  "outer_position",  "inner_size",
          "outer_size",         "is_fullscreen",      "is_minimized",    "is_maximized",    "is_focused",
          "is_decorated",       "is_resizable",       "is_maximizable",  "is_minimizable",  "is_closable",
          "is_visible",         "is_enabled",         "title",           "current_monitor", "primary_monitor",
          "monitor_from_point", "available_monitors", "cursor_position", "theme",           "is_always_on_top",
          "toggle_maximize"}},
        // opener, default set: URLs within the scope below, and revealing a file in its folder; not
        // open_path.
        {"opener", {"open_url", "reveal_item_in_dir"}},
        // process: restarting alone; exit is not granted.
        {"process", {"restart"}},
        // updater, default set. The updater is not installed in this configuration, so the shell
        // answers these as calls to a plugin that does not exist.
        {"updater", {"check", "download", "install", "download_and_install"}},
        // event once more (a second grant of the same set): entries are kept, not merged.
        {"event", {"listen", "unlisten", "emit", "emit_to"}},
    };
}

// The opener's URL scope, in order; nothing is denied.
constexpr std::array<std::string_view, 4> opener_scope{"mailto:*", "tel:*", "http://*", "https://*"};

// A pattern where "*" matches any run of characters (also none); every other character matches
// itself.
bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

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

Grant make_grant() {
    Grant grant;
    grant.window = "main";
    grant.own_pages_only = true;
    for (const auto& set : granted_sets()) {
        for (const auto command : set.commands) {
            grant.commands.push_back("plugin:" + std::string(set.group) + "|" + std::string(command));
        }
    }
    grant.opener_urls.assign(opener_scope.begin(), opener_scope.end());
    return grant;
}

}  // namespace

bool Grant::allows(std::string_view command, std::string_view window_label, bool from_own_page) const {
    if (own_pages_only && !from_own_page) return false;
    if (!glob_match(window, window_label)) return false;
    for (const auto& granted : commands) {
        if (granted == command) return true;
    }
    return false;
}

bool Grant::opener_allows(std::string_view url) const {
    for (const auto& pattern : opener_urls) {
        if (glob_match(pattern, url)) return true;
    }
    return false;
}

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

    context.grant = make_grant();
    context.window_icon = default_window_icon();
    context.tray_icon = tray_icon_image();
    return context;
}

ApplicationContext build_context(AssetTable assets) { return application_context(std::move(assets)); }

}  // namespace harlox::desktop
