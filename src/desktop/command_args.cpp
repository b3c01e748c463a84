/*
 * Turns one command's JSON arguments into typed values, or into an error that names the command
 * and the key. Each reader looks its key up first and then checks the kind, so required readers
 * report an absent key separately from a wrong type, while optional ones take absent and null
 * alike as empty.
 */
#include "desktop/command_args.hpp"

namespace harlox::desktop {

Error CommandArgs::missing(std::string_view key) const {
    const std::string command(command_);
    const std::string name(key);
    return fail("invalid args `" + name + "` for command `" + command + "`: command " + command +
                " missing required key " + name);
}

Error CommandArgs::invalid(std::string_view key, std::string_view expected) const {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: expected " +
                std::string(expected));
}

Result<std::string> CommandArgs::text(std::string_view key) const {
    const auto* v = find(key);
    if (!v) return missing(key);
    if (!v->is_string()) return invalid(key, "a string");
    return std::string(v->get_string());
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
    const auto* v = find(key);
    if (!v || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return invalid(key, "a string or null");
    return std::optional<std::string>(std::string(v->get_string()));
}

Result<std::optional<std::uint8_t>> CommandArgs::optional_byte(std::string_view key) const {
    const auto* v = find(key);
    if (!v || v->is_null()) return std::optional<std::uint8_t>{};
    // Starts just out of range, so a string, a negative number or any other value that neither
    // branch accepts fails the same check as 300 does; 255 still passes, and the cast below cannot
    // truncate.
    std::uint64_t n = 256;
    if (const auto* u = v->if_uint64()) n = *u;
    else if (const auto* i = v->if_int64(); i && *i >= 0) n = static_cast<std::uint64_t>(*i);
    if (n > 255) return invalid(key, "an integer from 0 to 255 or null");
    return std::optional<std::uint8_t>(static_cast<std::uint8_t>(n));
}

Result<std::uint64_t> CommandArgs::id(std::string_view key) const {
    const auto* v = find(key);
    if (!v) return missing(key);
    if (const auto* u = v->if_uint64()) return *u;
    // A non-negative number held as signed is accepted too; -1 falls through to the error instead
    // of wrapping to a huge id.
    if (const auto* i = v->if_int64(); i && *i >= 0) return static_cast<std::uint64_t>(*i);
    return invalid(key, "a non-negative integer");
}

}  // namespace harlox::desktop
