#pragma once
// The one way the program ends on a failure that it cannot report otherwise (the runtime or a
// thread cannot be made, window mode cannot start, an exception escapes a worker): its message on
// standard error and exit code 101, from any thread, while other threads still run.

#include <string_view>

namespace harlox {

// Writes whatever standard output holds, then `message`, `detail` and a line break on standard
// error, and ends the process with exit code 101 at once. Allocates nothing: it serves when
// memory has run out too.
[[noreturn]] void fatal(std::string_view message, std::string_view detail = {}) noexcept;

}  // namespace harlox
