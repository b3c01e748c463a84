#pragma once
// What the desktop side needs of the window shell, declared here by its user so that the pane
// code builds and runs without any GUI library: emitting an event to every page, and a table of
// the page's commands by name, each with the rule of who may call it, whose calls get exactly one
// reply. The shell's portable bridge (shell/) implements it; tests implement it with a recording
// shell.

#include "json/json.hpp"
#include "util/result.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace harlox::desktop {

// Thread-safe: events may be emitted from any thread; the shell delivers them to every listener
// of every page, in the order emitted by one thread. A failed delivery is the shell's business:
// the caller never learns of it.
class EventEmitter {
public:
    virtual ~EventEmitter() = default;
    // `payload` is the event's payload as compact JSON text.
    virtual void emit(std::string_view event, std::string payload) = 0;
    // An event that the next one of the same `group` makes outdated (a pane's screencast frame,
    // once a newer frame of the pane has come): while it has not gone to the page yet, the shell
    // may deliver `stand_in` in its place, a payload that keeps what the page must still learn of
    // it. Without that, it is delivered as emit() delivers it.
    virtual void emit_supersedable(std::string_view event, std::string payload, std::string /*group*/,
                                   std::string /*stand_in*/) {
        emit(event, std::move(payload));
    }
};

// One command call from a page: its name, its JSON arguments, and the path of its one reply
// (a JSON value, or an error text with which the page's call is rejected).
struct CommandCall {
    std::string name;
    json::value args;
    std::function<void(Result<json::value>)> reply;
};

// Who may call a command. The shell checks it before the command runs; a call it refuses is
// rejected with the shell's refusal text and runs nothing.
enum class Access {
    any_page,   // every page, without a check
    own_pages,  // the pages that the application serves itself only
    granted,    // what the application context's grant allows the calling window, from our own pages
};

// The page's commands by name (compared exactly: case and blanks count). Filled on the main
// thread before the page is shown.
class CommandRegistry {
public:
    virtual ~CommandRegistry() = default;
    // `handler` takes over each call of `name` that `access` lets through. It answers the call's
    // reply exactly once, now or later, from any thread; it never blocks. A name is registered
    // once.
    virtual void add(std::string name, Access access, std::function<void(CommandCall)> handler) = 0;
};

}  // namespace harlox::desktop
