#include "util/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace harlox {

void fatal(std::string_view message, std::string_view detail) noexcept {
    // stdio is flushed by hand: _Exit below does not.
    std::fflush(stdout);
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fwrite(detail.data(), 1, detail.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    // _Exit rather than exit: exit would run the destructors of static objects and the atexit
    // handlers (OpenSSL's cleanup among them) while worker threads may still be using them, and
    // could crash or hang instead of ending with 101. _Exit ends every thread at once and runs
    // nothing of the program any more.
    std::_Exit(101);
}

}  // namespace harlox
