#pragma once
// The one way into the GTK main loop from another thread. Asio threads never call GTK or WebKit:
// they post a task here and the main thread runs it.

#include <functional>

namespace harlox::shell::gtk {

// Thread-safe. Runs `task` on the main loop's thread; tasks posted by one thread run in order.
// A task still queued when the loop ends is destroyed without running.
void post_to_main(std::function<void()> task);

}  // namespace harlox::shell::gtk
