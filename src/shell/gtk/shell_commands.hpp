#pragma once
// The shell's own commands ("plugin:<group>|<command>"), run on the main thread after the grant
// has let the call through.

#include "json/json.hpp"
#include "shell/gtk/page_reply.hpp"

#include <string>

namespace harlox::shell::gtk {

struct ShellState;

void run_shell_command(ShellState& state, const std::string& name, const json::value& args, PageReplyPtr reply);

// Ends the main loop; `run` then exits with `code`, or starts the program again.
void request_quit(ShellState& state, int code, bool restart);

}  // namespace harlox::shell::gtk
