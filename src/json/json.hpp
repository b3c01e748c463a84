#pragma once
// Wire-exact JSON on top of Boost.JSON values.
//
// The wire form is the one our peers compare byte for byte: object members in ascending byte order
// of their keys (whatever order they were built in), no whitespace, minimal escaping (only '"',
// '\\' and control characters below U+0020), integers as written, other numbers in the shortest
// form that reads back and always shows a fraction or an exponent (100.0, 1.5, 1e22, -0.0).

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harlox::json {

using boost::json::array;
using boost::json::object;
using boost::json::value;

// A long string left in the text it was read from rather than copied into a value: that text,
// kept alive here, and the string's bytes in it. The bytes are the string's wire form between its
// quotation marks as they stand: none of them needs an escape.
struct SharedString {
    std::shared_ptr<const std::string> text;
    std::string_view bytes;
};

// Shared strings by their place in a value (a JSON Pointer, RFC 6901, such as "/content/0/data";
// "" for the value itself).
using SharedStrings = std::vector<std::pair<std::string, SharedString>>;

// A value some of whose strings are kept outside it, as shared strings: a reply of several MB that
// is mostly one image string need not copy the image out of the message that brought it. Each
// shared string is listed with its place in the value; in the value itself each of them is an empty
// string. A document writes (write_compact, to_compact) exactly as its value with the strings in
// place.
struct Document {
    Document() = default;
    Document(value v) : root(std::move(v)) {}  // NOLINT: implicit, a value is a document sharing nothing

    value root;
    SharedStrings shared;

    // The value with every shared string copied into its place.
    value to_value() &&;
    // The document of the member `key` of an object root, with the shared strings under it; null
    // when the root is no object or has no such member.
    Document member(std::string_view key) &&;
};

// Compact wire text of a value, appended to out.
void write_compact(const value& v, std::string& out);
std::string to_compact(const value& v);
std::string to_compact(const Document& d);

// The same compact text in pieces, for one gathering write of several buffers: strings of the
// value with at least `min_borrowed` bytes, none of which needs an escape (a Base64 image of
// several MB), are not copied but borrowed from the value; `text` holds everything else. Joined
// in order, text up to each borrowed piece's offset, the piece, and so on, they are exactly the
// compact text. The pieces borrow from the value: it must outlive them.
struct CompactPieces {
    struct Borrowed {
        std::size_t offset;  // where the piece belongs in `text`
        std::string_view bytes;
    };
    std::string text;
    std::vector<Borrowed> borrowed;

    std::size_t size() const noexcept;
    // The pieces joined into one text.
    std::string joined() const;
};
void write_compact(const value& v, CompactPieces& out, std::size_t min_borrowed);
// The same for a value with shared strings at the given places (a document's root and shared):
// those of at least `min_borrowed` bytes are borrowed from the texts that hold them (no byte of
// theirs needs an escape, so none is looked at), shorter ones copied into `text`.
void write_compact(const value& v, const SharedStrings& shared, CompactPieces& out, std::size_t min_borrowed);

// Pretty text: two spaces per level, one member or element per line, ": " between key and value,
// empty containers as "{}" and "[]", keys sorted as in the compact form.
std::string to_pretty(const value& v);

// A text as a JSON string literal (with its quotation marks), appended to out.
void write_string_literal(std::string_view text, std::string& out);
std::string string_literal(std::string_view text);

// A float in the wire form: shortest round-trip digits, always with ".0" or an exponent
// (100.0, 0.001, 1e22, 1.5e-7, -0.0). Non-finite values are written as null.
void write_double(double d, std::string& out);

// A float as the shortest positional decimal that reads back: never an exponent, no decimal point
// for whole values (500, -12.5, 0.0000001, 1000000000000000000000).
std::string format_positional(double d);

// Deepest nesting of arrays and objects that a parsed value may hold (the outermost counts as 1).
inline constexpr int max_depth = 127;

// Strict JSON (RFC 8259) parse of one whole text, surrounding whitespace allowed (space, tab,
// LF, CR only). Numbers: an integer literal without sign that fits 64 bits unsigned becomes
// uint64, one with a minus sign from -1 to -2^63 becomes int64, every other number (fractions,
// exponents, -0, larger integers) a double; a number beyond the double range fails. Repeated keys
// keep the last value. Strings must be valid UTF-8 and escapes well-formed (lone surrogates fail).
std::optional<value> parse(std::string_view text);

// The same parse, keeping `text` alive in the document: strings of at least `min_shared` bytes
// that the text writes without an escape (a Base64 image) are not copied into the value but
// shared from the text. A repeated key keeps only what its last value shares.
std::optional<Document> parse_document(std::shared_ptr<const std::string> text, std::size_t min_shared);

}  // namespace harlox::json
