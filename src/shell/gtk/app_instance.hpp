#pragma once
// Window mode runs once per user session. Two copies would each show a web view whose local
// storage the other does not see, and each would write its whole list of collections over the
// other's. The first copy holds the application id on the session bus (a unique GApplication);
// a later start asks it to present its window and ends. Without a session bus every start runs,
// as before. MCP mode never comes here.

#include "shell/gtk/gobject_ptr.hpp"

#include <functional>
#include <string>

typedef struct _GApplication GApplication;
typedef struct _GtkWidget GtkWidget;

namespace harlox::shell::gtk {

class AppInstance {
public:
    AppInstance() = default;
    AppInstance(const AppInstance&) = delete;
    AppInstance& operator=(const AppInstance&) = delete;
    ~AppInstance() { release(); }

    // Main thread, after gtk_init. Claims `id`; true when this process is to run. False when
    // another copy holds it: that copy has been asked to present its window (`on_activate` runs
    // there) and this start is to end. A start under automation (WebDriver) runs in any case: the
    // driver waits for the very process it started, and several sessions may share one desktop;
    // it still claims the id when nobody holds it.
    bool claim(const std::string& id, bool automation, std::function<void()> on_activate);

    // Gives the id up and waits until the bus has taken note, so that a program started right
    // after (a restart) can claim it. Later activations are not handled.
    void release();

private:
    GObjectPtr<GApplication> app_;
    std::function<void()> on_activate_;
};

// Raises the window, brings it back from being minimised and gives it the focus: the user asked
// for it by starting the program again.
void present_window(GtkWidget* window);

}  // namespace harlox::shell::gtk
