#pragma once
// The page permissions: what the shell lets the window's page call of the shell's own commands,
// fixed at build time and checked by the shell before any such command runs.

#include <string>
#include <string_view>
#include <vector>

namespace harlox::desktop {

// The grant that the shell checks each call of its own commands against. Commands are named
// "plugin:<group>|<command>". The program's own commands are never in it and never checked.
struct Grant {
    std::string window;  // the one window label granted, "main"
    bool own_pages_only = true;
    std::vector<std::string> commands;     // every granted shell command (an entry per grant, duplicates kept)
    std::vector<std::string> opener_urls;  // URL scope of the opener: "mailto:*", "tel:*", "http://*", "https://*"

    // The call may go ahead: a granted command, from the granted window, from one of our pages.
    bool allows(std::string_view command, std::string_view window_label, bool from_own_page) const;
    // The opener may open this URL.
    bool opener_allows(std::string_view url) const;
};

// The grant of the window "main": the default sets of the shell's groups, the opener with its URL
// scope, the process restart alone and the updater, for our own pages only.
Grant page_grant();

}  // namespace harlox::desktop
