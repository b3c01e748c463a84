#pragma once
// The shell's own commands ("plugin:<group>|<command>"), every one checked against the grant
// before it runs: the event group on the bridge's listeners, the application's name and version,
// and the window, opener and process groups, whose work the platform does (WindowActions).

#include "desktop/app_context.hpp"
#include "json/json.hpp"
#include "util/result.hpp"

#include <memory>
#include <string>

namespace harlox::shell {

class PageBridge;

// What the shell's own commands need the platform for; main thread, all of it.
class WindowActions {
public:
    virtual ~WindowActions() = default;
    virtual void toggle_maximize() = 0;
    // Lets the user drag the window from where the pointer is.
    virtual void start_dragging() = 0;
    // Opens with the desktop's default handler: a URI; a file; the folder that holds a file. The
    // value on success is null; the error says what could not be opened and why.
    virtual Result<json::value> open_uri(const std::string& uri) = 0;
    virtual Result<json::value> open_path(const std::string& path) = 0;
    virtual Result<json::value> reveal_item_in_dir(const std::string& path) = 0;
    // Ends the main loop once the reply has gone out; the program then exits with `code`, or
    // starts again.
    virtual void quit(int code, bool restart) = 0;
};

// Main thread: registers the thirteen commands with `bridge`, and the family "plugin:", so that
// a name of it that the shell does not offer goes through the grant too before it is unknown.
void add_shell_commands(PageBridge& bridge, const desktop::ApplicationContext& app,
                        std::shared_ptr<WindowActions> actions);

}  // namespace harlox::shell
