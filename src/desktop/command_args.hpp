#pragma once
// The arguments of one command call from the page, read by key, with the one error text every
// command of the window gives for a missing or mistyped argument:
//   invalid args `<key>` for command `<command>`: command <command> missing required key <key>
//   invalid args `<key>` for command `<command>`: expected <what>

#include "json/json.hpp"
#include "util/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace harlox::desktop {

class CommandArgs {
public:
    // `args` is the call's argument value; anything but an object has no members.
    CommandArgs(std::string_view command, const json::value& args) : command_(command), args_(args.if_object()) {}

    // A required string.
    Result<std::string> text(std::string_view key) const;
    // A string, or absent / null.
    Result<std::optional<std::string>> optional_text(std::string_view key) const;
    // An integer from 0 to 255, or absent / null.
    Result<std::optional<std::uint8_t>> optional_byte(std::string_view key) const;
    // A required non-negative integer (a listener id, for instance).
    Result<std::uint64_t> id(std::string_view key) const;
    // The member as it is, if present.
    const json::value* find(std::string_view key) const { return args_ ? args_->if_contains(key) : nullptr; }

    // The error texts, for checks of the caller's own (an event name's form, a value's range).
    Error missing(std::string_view key) const;
    Error invalid(std::string_view key, std::string_view expected) const;

private:
    std::string_view command_;
    const json::object* args_;
};

// A command in a table of entries with a `name`, compared exactly (case and blanks count), as the
// shell compares the names it routes.
template <class Entry, std::size_t N>
const Entry* find_command(const Entry (&table)[N], std::string_view name) {
    for (const Entry& entry : table) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

}  // namespace harlox::desktop
