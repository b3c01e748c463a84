#include "util/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace harlox {

void fatal(std::string_view message, std::string_view detail) noexcept {
    // stdio is flushed by hand: _Exit below does not.
    std::fflush(stdout);
    // An empty view may have no data at all, which fwrite must not be given.
    for (const std::string_view part : {message, detail}) {
        if (!part.empty()) std::fwrite(part.data(), 1, part.size(), stderr);
    }
    std::fputc('\n', stderr);
    std::fflush(stderr);
    // _Exit rather than exit: exit would run the destructors of static objects and the atexit
    // handlers (OpenSSL's cleanup among them) while worker threads may still be using them, and
    // could crash or hang instead of ending with 101. _Exit ends every thread at once and runs
    // nothing of the program any more.
    std::_Exit(101);
}

}  // namespace harlox
