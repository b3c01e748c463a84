#include "shell/gtk/main_loop.hpp"

#include <glib.h>

namespace harlox::shell::gtk {

void post_to_main(std::function<void()> task) {
    auto* owned = new std::function<void()>(std::move(task));
    // An idle source on the default context: sources of one priority run in the order added.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace harlox::shell::gtk
