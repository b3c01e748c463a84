#pragma once
// What the desktop side needs of the window shell, so that the pane code builds and runs without
// any GUI library: emitting an event to every page, and command calls that get exactly one reply.
// The GTK backend implements this; tests implement it with a recording shell.

#include "json/json.hpp"
#include "util/result.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace harlox::shell {

// Thread-safe: events may be emitted from any thread; the shell delivers them to every listener
// of every page, in the order emitted by one thread. A failed delivery is the shell's business:
// the caller never learns of it.
class EventEmitter {
public:
    virtual ~EventEmitter() = default;
    // `payload` is the event's payload as compact JSON text.
    virtual void emit(std::string_view event, std::string payload) = 0;
};

// One command call from a page: its name, its JSON arguments, and the path of its one reply
// (a JSON value, or an error text with which the page's call is rejected).
struct CommandCall {
    std::string name;
    json::value args;
    std::function<void(Result<json::value>)> reply;
};

}  // namespace harlox::shell
