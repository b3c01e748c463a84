/*
 * Each call is matched by name, checked against an access rule, then run or refused through its
 * reply. add and add_family fill the tables that route reads. An exact name supplies both handler
 * and rule, a family only a rule, and refusal turns that rule into an error text or nothing.
 */
#include "shell/command_router.hpp"

#include <stdexcept>

namespace harlox::shell {

using desktop::Access;

void CommandRouter::add(std::string name, Access access, Handler handler) {
    // emplace would silently keep the first handler, so a duplicate has to be caught beforehand.
    if (commands_.contains(name)) throw std::logic_error("the command " + name + " is registered twice");
    commands_.emplace(std::move(name), Entry{access, std::move(handler)});
}

void CommandRouter::add_family(std::string prefix, Access access) { families_.emplace_back(std::move(prefix), access); }

void CommandRouter::clear() {
    commands_.clear();
    families_.clear();
}

std::optional<std::string> CommandRouter::refusal(const std::string& name, Access access, const Caller& caller) const {
    switch (access) {
        case Access::any_page: return std::nullopt;
        case Access::own_pages:
            if (caller.own_page) return std::nullopt;
            break;
        case Access::granted:
            if (grant_.allows(name, caller.window, caller.own_page)) return std::nullopt;
            if (caller.own_page) {
                return name + " not allowed: the command is not granted to the window \"" + std::string(caller.window) +
                       "\"";
            }
            break;
    }
    return name + " not allowed: the page is not one of the application's own pages";
}

void CommandRouter::route(desktop::CommandCall call, const Caller& caller) const {
    const Handler* handler = nullptr;
    std::optional<Access> access;
    if (auto it = commands_.find(call.name); it != commands_.end()) {
        handler = &it->second.handler;
        access = it->second.access;
    } else {
        // The earliest registered prefix that fits decides, so a narrower family must be added
        // before a broader one.
        for (const auto& [prefix, family_access] : families_) {
            if (call.name.starts_with(prefix)) {
                access = family_access;
                break;
            }
        }
    }
    // Empty only for an unregistered name outside every family, which is answered as unknown
    // without a check.
    if (access) {
        if (auto refused = refusal(call.name, *access, caller)) return call.reply(fail(std::move(*refused)));
    }
    if (!handler) return call.reply(fail("unknown command: " + call.name));
    (*handler)(std::move(call));
}

}  // namespace harlox::shell
