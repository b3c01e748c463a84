#pragma once
// A cursor over one JSON text, for callers that take a document apart member by member (request
// decoding) instead of building the whole value first. json::parse is built on it, so both read
// the same grammar: strict RFC 8259, whitespace only space, tab, LF and CR, strings valid UTF-8,
// and the number kinds described at json::parse.

#include "json/json.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace harlox::json {

class Reader {
public:
    // The reader refers to the text; it must outlive the reader.
    explicit Reader(std::string_view text) noexcept;
    explicit Reader(std::string&&) = delete;

    // Steps over space, tab, line feed and carriage return (nothing else counts as whitespace).
    void skip_whitespace() noexcept;
    bool at_end() const noexcept { return p_ == end_; }
    // Consumes c when it is the next byte; whitespace is not skipped.
    bool consume(char c) noexcept;
    // The next byte, or '\0' at the end.
    char peek() const noexcept { return p_ == end_ ? '\0' : *p_; }

    // Reads a string token (the next byte must be '"') and gives its unescaped text, which stays
    // valid until the next call on this reader.
    bool read_string(std::string_view& text);

    // Reads one value into out. `level` is the nesting level of whatever holds the value (0 for a
    // whole document); arrays and objects inside it may reach level max_depth, not deeper.
    bool read_value(value& out, int level);

    // Checks one value against the JSON grammar and steps over it without building it, at any
    // depth and without recursion. Only the grammar is checked: a number beyond the double range
    // or a lone surrogate escape is accepted here, since the value is never used.
    bool skip_value();

private:
    friend std::optional<Document> parse_document(std::shared_ptr<const std::string>, std::size_t);
    // Where parse_document collects the strings it shares, and the place in the value being read.
    struct Sharing;

    bool scan_string(std::string_view* text, bool strict_unicode, bool* escaped = nullptr);
    bool read_member_value(object& o, std::string_view key, int level);
    bool read_string_value(value& out);
    bool read_number(value* out);
    bool read_literal(std::string_view word) noexcept;
    bool skip_member_key();

    const char* p_;
    const char* end_;
    std::string scratch_;     // unescaped text of the last string that held escapes
    std::string skip_stack_;  // open containers of skip_value, '[' or '{'
    Sharing* sharing_ = nullptr;
};

}  // namespace harlox::json
