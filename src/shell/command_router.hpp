#pragma once
// The page's commands by name, each with the rule of who may call it: the one place where a page
// call is checked and handed to the code that answers it. The shell's own commands, the secret
// store, the download outcomes and the pane commands each register their names here. No GUI
// library, so it is unit-tested on its own.

#include "desktop/grant.hpp"
#include "desktop/shell.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harlox::shell {

// The calling page, as the access rules see it.
struct Caller {
    std::string_view window;  // the label of the window that shows the page
    bool own_page = false;    // the page is one that the application serves itself
};

class CommandRouter final : public desktop::CommandRegistry {
public:
    using Handler = std::function<void(desktop::CommandCall)>;

    explicit CommandRouter(desktop::Grant grant) : grant_(std::move(grant)) {}

    // Throws std::logic_error for a name that is registered already.
    void add(std::string name, desktop::Access access, Handler handler) override;

    // A family of names: all those that begin with `prefix`. A name of it that nobody registered
    // is still checked against `access` before it is answered as unknown, so that a page learns
    // which of them exist only where it may call them.
    void add_family(std::string prefix, desktop::Access access);

    // Checks the call against the rule of its name and hands it to the name's handler, or rejects
    // it through its reply, before anything runs, with one of
    //   unknown command: <name>
    //   <name> not allowed: the page is not one of the application's own pages
    //   <name> not allowed: the command is not granted to the window "<window>"
    void route(desktop::CommandCall call, const Caller& caller) const;

    // Forgets every command: their handlers may hold what holds the router.
    void clear();

private:
    struct Entry {
        desktop::Access access;
        Handler handler;
    };

    std::optional<std::string> refusal(const std::string& name, desktop::Access access, const Caller& caller) const;

    std::map<std::string, Entry, std::less<>> commands_;
    std::vector<std::pair<std::string, desktop::Access>> families_;
    desktop::Grant grant_;
};

}  // namespace harlox::shell
