// The application context: the security policy text, the window, tray and package values, the
// compiled-in icons and the page's grant.

#include "desktop/app_context.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace harlox::desktop;

namespace {

// Cuts the text at each separator and keeps empty pieces, so even an empty text gives one piece
// and a separator at the very end gives a last empty one. The tests count on this: a stray
// separator shows up as a wrong count or an empty piece. The separator must not be empty, because
// the search would then match at the same place for ever.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> out;
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        // For the last piece end is npos, and substr cuts the overlong count down to the rest of
        // the text. The pieces are copies, so the caller may pass a temporary text.
        out.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return out;
        // After a separator that ends the text, start equals text.size(), which substr still
        // accepts, giving the empty last piece.
        start = end + separator.size();
    }
}

// For the tests that look at something other than the assets.
AssetTable empty_table() { return AssetTable({}, {}, {}); }

TEST(ContentSecurityPolicy, IsSixDirectivesInOrder) {
    const auto policy = content_security_policy("api.example.test", "browser.example.test");
    // The adjacent literals join into one string, so the order of the directives, their spacing
    // and the missing final semicolon are all compared exactly.
    EXPECT_EQ(policy,
              "default-src 'self'; "
              "connect-src 'self' https://api.example.test wss://browser.example.test; "
              "img-src 'self' data: blob:; "
              "style-src 'self' 'unsafe-inline'; "
              "script-src 'self'; "
              "font-src 'self' data:");
    const auto directives = split(policy, "; ");
    ASSERT_EQ(directives.size(), 6u);
    for (const auto& d : directives) {
        // The split takes only a semicolon followed by a space, so a semicolon written without the
        // space stays inside a piece and is found here.
        EXPECT_EQ(d.find(';'), std::string::npos) << d;
        EXPECT_FALSE(d.empty());
        EXPECT_NE(d.back(), ' ');
    }
    EXPECT_NE(policy.back(), ';');
}

TEST(ContentSecurityPolicy, ConnectSrcNamesOriginsOnly) {
    // Each row holds the API setting, the browser setting and the connect-src directive they must
    // give. A bare host and a full URL for the same host have to end in the same text.
    const std::pair<std::pair<std::string_view, std::string_view>, std::string_view> cases[] = {
        {{"api.example.test", "browser.example.test"},
         "connect-src 'self' https://api.example.test wss://browser.example.test"},
        // The settings as URLs: scheme, path and trailing slash go.
        {{"https://api.example.test", "browser.example.test"},
         "connect-src 'self' https://api.example.test wss://browser.example.test"},
        {{"https://api.example.test/", "wss://browser.example.test/v1/browser?token=x"},
         "connect-src 'self' https://api.example.test wss://browser.example.test"},
        {{"https://api.example.test/v1/base", "browser.example.test"},
         "connect-src 'self' https://api.example.test wss://browser.example.test"},
        // A port is part of the origin and stays.
        {{"https://127.0.0.1:8443/", "127.0.0.1:9443"},
         "connect-src 'self' https://127.0.0.1:8443 wss://127.0.0.1:9443"},
        {{"api.example.test", "[::1]:9443"}, "connect-src 'self' https://api.example.test wss://[::1]:9443"},
    };
    for (const auto& [hosts, expected] : cases) {
        const auto directives = split(content_security_policy(hosts.first, hosts.second), "; ");
        // ASSERT, since the next line indexes the pieces; it ends the whole test, whereas a
        // mismatch in the text below lets the remaining rows run.
        ASSERT_EQ(directives.size(), 6u);
        // Index 1 is connect-src, the second directive after default-src.
        EXPECT_EQ(directives[1], expected) << hosts.first << " " << hosts.second;
    }
}

TEST(ApplicationContext, PolicyFollowsTheEndpointOverrides) {
    ::setenv("HARLOX_API_URL", "https://127.0.0.1:8443/api", 1);
    ::setenv("HARLOX_BROWSER_HOST", "127.0.0.1:9443", 1);
    // The overrides must be in the environment before this call and are removed straight after it,
    // ahead of the first ASSERT, so that a failure here cannot leave them set for later tests in
    // the same process.
    const auto context = application_context(empty_table());
    ::unsetenv("HARLOX_API_URL");
    ::unsetenv("HARLOX_BROWSER_HOST");
    const auto directives = split(context.content_security_policy, "; ");
    ASSERT_EQ(directives.size(), 6u);
    // The path /api of the override is gone and both ports are kept.
    EXPECT_EQ(directives[1], "connect-src 'self' https://127.0.0.1:8443 wss://127.0.0.1:9443");
}

TEST(ApplicationContext, PolicyNamesTheBuildsEndpoints) {
    ::unsetenv("HARLOX_API_URL");
    ::unsetenv("HARLOX_BROWSER_HOST");
    const auto context = application_context(empty_table());
    // The expected text comes from the same function, so this line only checks which endpoints
    // went in. The form of the origins is checked separately below. Both variables are cleared
    // first because an override from the surrounding environment would change the result.
    EXPECT_EQ(context.content_security_policy, content_security_policy(HARLOX_TEST_API_URL, HARLOX_TEST_BROWSER_HOST));
    const auto directives = split(context.content_security_policy, "; ");
    ASSERT_EQ(directives.size(), 6u);
    // Splitting at single spaces gives the directive's name, 'self' and the two origins; a doubled
    // space would add an empty piece and break the count of four.
    const auto sources = split(directives[1], " ");
    ASSERT_EQ(sources.size(), 4u);
    EXPECT_EQ(sources[0], "connect-src");
    EXPECT_EQ(sources[1], "'self'");
    EXPECT_TRUE(sources[2].starts_with("https://"));
    EXPECT_TRUE(sources[3].starts_with("wss://"));
    for (const auto& origin : {sources[2], sources[3]}) {
        const auto rest = origin.substr(origin.find("://") + 3);
        EXPECT_FALSE(rest.empty());
        EXPECT_EQ(rest.find('/'), std::string::npos) << origin;
    }
}

TEST(ApplicationContext, Configuration) {
    const auto context = application_context(empty_table());
    EXPECT_EQ(context.product_name, "Harlox Browser");
    // The version is expected twice, here and in the package values below, so a new version means
    // changing both lines.
    EXPECT_EQ(context.version, "1.2.0");
    EXPECT_EQ(context.identifier, "io.harlox.browser");
    EXPECT_EQ(split(context.identifier, ".").size(), 3u);  // reverse-domain, three labels
    EXPECT_EQ(context.dev_url, "http://localhost:1420/");
    EXPECT_EQ(context.dist_folder, "../dist");
    EXPECT_EQ(context.bundle_icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                        "icons/icon.icns", "icons/icon.ico"}));

    const auto& w = context.window;
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.page, "index.html");
    EXPECT_EQ(w.title, "Harlox Browser");
    EXPECT_EQ(w.width, 1280);
    EXPECT_EQ(w.height, 860);
    EXPECT_EQ(w.min_width, 960);
    EXPECT_EQ(w.min_height, 640);
    // One check for five flags: a failure tells that one of them is off, but not which.
    EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.decorations);

    EXPECT_EQ(context.tray.id, "main");
    // Compared with the window's title instead of a literal, so the two must change together.
    EXPECT_EQ(context.tray.tooltip, context.window.title);
    EXPECT_TRUE(context.tray.icon_as_template);
    EXPECT_TRUE(context.tray.menu_on_left_click);

    EXPECT_EQ(context.package.name, "Harlox Browser");
    EXPECT_EQ(context.package.version, "1.2.0");
    EXPECT_EQ(context.package.authors, "Harlox Cloud");
    EXPECT_EQ(context.package.description, "Harlox Scraping Browser - Cross-platform desktop app");
    EXPECT_EQ(context.package.short_name, "harlox-browser");
}

TEST(ApplicationContext, OwnsTheAssetTableItWasGiven) {
    static const unsigned char stream[] = {0x06};  // Brotli for "no bytes"
    // The stream and the file list are static and so outlive every table and context made in the
    // loop. Both paths share the one stream.
    static const EmbeddedFile files[] = {{"/index.html", stream, 0}, {"/a.css", stream, 0}};
    // Both builders run through the same checks by way of a function pointer, which works only
    // while their signatures are identical.
    for (auto* build : {&application_context, &build_context}) {
        // The table is made anew in each round, as each builder is given one of its own.
        const auto context = build(AssetTable(files, {"'sha256-x'"}, {}));
        // ASSERT, because the lines below go through the pointer.
        ASSERT_TRUE(context.assets);
        EXPECT_EQ(context.assets->file_count(), 2u);
        EXPECT_EQ(context.assets->get("/index.html"), "");
        EXPECT_EQ(context.assets->global_script_hashes(), std::vector<std::string>{"'sha256-x'"});
    }
}

TEST(ApplicationContext, BuildContextGivesTheSameContext) {
    const auto a = application_context(empty_table());
    const auto b = build_context(empty_table());
    EXPECT_EQ(a.content_security_policy, b.content_security_policy);
    EXPECT_EQ(a.grant.commands, b.grant.commands);
    EXPECT_EQ(a.window.title, b.window.title);
    // Compares addresses, not bytes: both contexts have to refer to the same pixels in memory, so
    // a copy made for each context would fail here even with equal content.
    EXPECT_EQ(a.window_icon.pixels.data(), b.window_icon.pixels.data());
}

TEST(ApplicationContext, IconsAreRawRgbaOfTheirSize) {
    const auto context = application_context(empty_table());
    const auto& window = context.window_icon;
    EXPECT_EQ(window.width, 16u);
    EXPECT_EQ(window.height, 16u);
    // Four bytes a pixel: 16 * 16 * 4 = 1024, and for the tray 22 * 22 * 4 = 1936.
    EXPECT_EQ(window.pixels.size(), 1024u);
    const auto& tray = context.tray_icon;
    EXPECT_EQ(tray.width, 22u);
    EXPECT_EQ(tray.height, 22u);
    EXPECT_EQ(tray.pixels.size(), 1936u);

    // The window icon is the dark mark with the accent green in it; its corners are rounded off.
    bool accent = false;
    // Steps from pixel to pixel; reading up to i + 3 stays inside because the length is a multiple
    // of 4.
    for (std::size_t i = 0; i < window.pixels.size(); i += 4) {
        // One fully opaque pixel of exactly this colour is enough; a blended pixel at an edge does
        // not count.
        if (window.pixels[i] == 0x65 && window.pixels[i + 1] == 0xCC && window.pixels[i + 2] == 0x54 &&
            window.pixels[i + 3] == 0xFF) {
            accent = true;
        }
    }
    EXPECT_TRUE(accent);
    // Byte 3 is the alpha of the first pixel.
    EXPECT_EQ(window.pixels[3], 0) << "top-left corner transparent";
    // Row 8, column 8: pixel 136, whose bytes start at 544. With an even width there is no single
    // middle pixel; this is the lower right of the four around the centre.
    const std::size_t centre = (8 * 16 + 8) * 4;
    EXPECT_EQ(window.pixels[centre + 3], 0xFF) << "the middle is opaque";

    // The tray image is a template: one colour, the shape in the alpha channel alone.
    std::set<std::vector<unsigned char>> colours;
    std::size_t opaque = 0, clear = 0;
    for (std::size_t i = 0; i < tray.pixels.size(); i += 4) {
        const auto alpha = tray.pixels[i + 3];
        // The colour of a fully transparent pixel is never seen, so it is left out of the set of
        // colours.
        if (alpha == 0) {
            ++clear;
            continue;
        }
        // Partly transparent edge pixels count as neither opaque nor clear, but their colour still
        // goes into the set and must be the same one.
        if (alpha == 0xFF) ++opaque;
        colours.insert({tray.pixels[i], tray.pixels[i + 1], tray.pixels[i + 2]});
    }
    // Exactly one also rules out an image with no visible pixel, which would give none.
    EXPECT_EQ(colours.size(), 1u);
    // Both bounds are loose, out of 22 * 22 = 484 pixels, so the shape can be redrawn a little
    // without touching the test.
    EXPECT_GT(opaque, 40u);
    EXPECT_GT(clear, 100u);
}

// --- the grant ----------------------------------------------------------------------------------

const Grant& grant() {
    // Built at the first call and kept until the program ends, so the reference stays valid after
    // the context it came from is gone. All tests that use it share this one grant, hence const.
    static const Grant g = application_context(empty_table()).grant;
    return g;
}

// One row of the table below: who calls what, and the answer expected.
struct Call {
    std::string_view command;
    std::string_view window;
    bool own_page;
    bool allowed;
};

TEST(Grant, CallsFromThePage) {
    // A call passes only if command, window and page all fit. Many refused rows differ from a
    // granted one in a single value, so they show which condition refuses: listen passes from
    // "main", but not from "Main", nor from "main" on a foreign page.
    const Call cases[] = {
        // The page subscribes to browser:cdp and browser:status.
        {"plugin:event|listen", "main", true, true},
        {"plugin:event|unlisten", "main", true, true},
        {"plugin:event|emit", "main", true, true},
        {"plugin:event|emit_to", "main", true, true},
        // Only from the window "main" and only from the application's own pages.
        {"plugin:event|listen", "other", true, false},
        {"plugin:event|listen", "Main", true, false},
        {"plugin:event|listen", "", true, false},
        {"plugin:event|listen", "main", false, false},
        {"plugin:event|unlisten", "main", false, false},
        {"plugin:window|toggle_maximize", "other", true, false},
        // A double press on a drag region toggles the maximised state; a single press would
        // start a drag, which is refused, so the window does not move.
        {"plugin:window|toggle_maximize", "main", true, true},
        {"plugin:window|start_dragging", "main", true, false},
        {"plugin:window|start_resize_dragging", "main", true, false},
        // Reading windows is granted; changing them is not.
        {"plugin:window|title", "main", true, true},
        {"plugin:window|inner_size", "main", true, true},
        {"plugin:window|outer_size", "main", true, true},
        {"plugin:window|is_maximized", "main", true, true},
        {"plugin:window|cursor_position", "main", true, true},
        {"plugin:window|set_size", "main", true, false},
        {"plugin:window|set_title", "main", true, false},
        {"plugin:window|set_position", "main", true, false},
        {"plugin:window|close", "main", true, false},
        {"plugin:window|destroy", "main", true, false},
        {"plugin:window|create", "main", true, false},
        {"plugin:window|minimize", "main", true, false},
        {"plugin:window|maximize", "main", true, false},
        {"plugin:window|show", "main", true, false},
        {"plugin:window|hide", "main", true, false},
        {"plugin:webview|get_all_webviews", "main", true, true},
        {"plugin:webview|create_webview", "main", true, false},
        {"plugin:webview|set_webview_size", "main", true, false},
        {"plugin:app|name", "main", true, true},
        {"plugin:app|version", "main", true, true},
        {"plugin:app|identifier", "main", true, true},
        {"plugin:app|shell_version", "main", true, true},
        {"plugin:path|join", "main", true, true},
        {"plugin:resources|close", "main", true, true},
        {"plugin:image|new", "main", true, true},
        {"plugin:menu|new", "main", true, true},
        {"plugin:tray|set_tooltip", "main", true, true},
        // Restarting is granted, ending the process is not.
        {"plugin:process|restart", "main", true, true},
        {"plugin:process|exit", "main", true, false},
        // The opener opens URLs (within its scope) and reveals files, but never opens a path.
        {"plugin:opener|open_url", "main", true, true},
        {"plugin:opener|reveal_item_in_dir", "main", true, true},
        {"plugin:opener|open_path", "main", true, false},
        {"plugin:opener|open_url", "main", false, false},
        // The updater's default set passes the grant (the updater itself is not installed).
        {"plugin:updater|check", "main", true, true},
        {"plugin:updater|download_and_install", "main", true, true},
        // Names are matched whole.
        {"plugin:event|listen ", "main", true, false},
        {"plugin:event|", "main", true, false},
        {"event|listen", "main", true, false},
        {"listen", "main", true, false},
        {"plugin:*|*", "main", true, false},
    };
    for (const auto& c : cases) {
        // EXPECT, so one wrong row does not hide the others; the message names the row.
        EXPECT_EQ(grant().allows(c.command, c.window, c.own_page), c.allowed)
            << c.command << " from " << c.window << (c.own_page ? " (own page)" : " (foreign page)");
    }
}

TEST(Grant, NamesNoneOfTheProgramsOwnCommands) {
    for (const std::string_view command : {"connect_browser", "disconnect_browser", "is_connected", "send_cdp"}) {
        EXPECT_FALSE(grant().allows(command, "main", true)) << command;
        for (const auto& granted : grant().commands) {
            // Searches for the name anywhere in the entry, so one hidden behind a plugin prefix is
            // found too, which the exact call above would miss.
            EXPECT_EQ(granted.find(command), std::string::npos) << granted;
        }
    }
}

TEST(Grant, Shape) {
    const auto& g = grant();
    EXPECT_EQ(g.window, "main");
    EXPECT_TRUE(g.own_pages_only);
    for (const auto& command : g.commands) {
        EXPECT_TRUE(command.starts_with("plugin:")) << command;
        // Exactly one bar between group and operation; the cut at the first bar further down
        // relies on it.
        EXPECT_EQ(std::count(command.begin(), command.end(), '|'), 1) << command;
    }
    // The event operations are granted twice, and both entries are kept.
    for (const std::string_view op : {"listen", "unlisten", "emit", "emit_to"}) {
        // Removing the duplicates from the list would change no answer of allows, yet it fails
        // here.
        EXPECT_EQ(std::count(g.commands.begin(), g.commands.end(), "plugin:event|" + std::string(op)), 2) << op;
    }
    // Every other command once.
    std::set<std::string> seen;
    for (const auto& command : g.commands) {
        if (!command.starts_with("plugin:event|")) {
            // insert reports false when the command is already in the set, that is, at its second
            // appearance.
            EXPECT_TRUE(seen.insert(command).second) << command;
        }
    }
    // Nothing of the groups that change windows or web views beyond the maximise toggle.
    for (const auto& command : g.commands) {
        if (command.starts_with("plugin:window|") || command.starts_with("plugin:webview|")) {
            // "plugin:window|set_size" gives "set_size". The name toggle_maximize begins with none
            // of the three prefixes and passes; operations such as close and hide are covered by
            // rows in CallsFromThePage instead.
            const auto name = command.substr(command.find('|') + 1);
            EXPECT_FALSE(name.starts_with("set_")) << command;
            EXPECT_FALSE(name.starts_with("start_")) << command;
            EXPECT_FALSE(name.starts_with("create")) << command;
        }
    }
}

TEST(Grant, OpenerScope) {
    // The order of the patterns is compared as well.
    EXPECT_EQ(grant().opener_urls, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
    const std::pair<std::string_view, bool> cases[] = {
        {"https://example.com/", true},
        {"https://example.com/path?q=1#x", true},
        {"http://localhost:8080", true},
        {"https://", true},
        {"mailto:someone@example.com", true},
        {"tel:+15555550100", true},
        {"file:///etc/passwd", false},
        {"file:/C:/Windows", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com", false},
        {"https:/example.com", false},
        {"data:text/html,hi", false},
        {"about:blank", false},
        {"/relative/path", false},
        {"", false},
        {" https://example.com", false},
    };
    for (const auto& [url, allowed] : cases) {
        EXPECT_EQ(grant().opener_allows(url), allowed) << url;
    }
}

TEST(Grant, PatternsMatchWithStarAnywhere) {
    // A grant made by hand, to test the matching itself apart from the application's own lists.
    Grant g;
    g.window = "pane-*";
    g.commands = {"plugin:event|listen"};
    g.opener_urls = {"https://*.example.com/*", "x"};
    EXPECT_TRUE(g.allows("plugin:event|listen", "pane-1", true));
    EXPECT_TRUE(g.allows("plugin:event|listen", "pane-", true));
    EXPECT_FALSE(g.allows("plugin:event|listen", "main", true));
    EXPECT_TRUE(g.opener_allows("https://docs.example.com/a"));
    EXPECT_TRUE(g.opener_allows("https://a.b.example.com/"));
    EXPECT_FALSE(g.opener_allows("https://example.com/"));
    EXPECT_FALSE(g.opener_allows("https://docs.example.org/a"));
    EXPECT_TRUE(g.opener_allows("x"));
    EXPECT_FALSE(g.opener_allows("xx"));
    // Lifts only the condition on the page; the window must still fit "pane-*", as "pane-2" does.
    g.own_pages_only = false;
    EXPECT_TRUE(g.allows("plugin:event|listen", "pane-2", false));
}

}  // namespace
