#include "desktop/grant.hpp"

#include <array>

namespace harlox::desktop {

namespace {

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

}  // namespace

Grant page_grant() {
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

}  // namespace harlox::desktop
