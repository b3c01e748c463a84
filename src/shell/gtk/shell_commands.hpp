#pragma once
// What the shell's own commands (shell/shell_commands.hpp) need of GTK: the window's maximised
// state and drag, opening with the desktop's default handler, and ending the main loop.

#include "shell/shell_commands.hpp"

#include <memory>

namespace harlox::shell::gtk {

struct ShellState;

// Main thread. Acts on `state`, which must outlive the commands that use it.
std::shared_ptr<WindowActions> window_actions(ShellState& state);

}  // namespace harlox::shell::gtk
