// Compact and pretty writers of the wire form.

#include "json/json.hpp"
#include "json/pointer.hpp"
#include "json/scan.hpp"

// Boost.JSON is used header-only: its sources are compiled into this one translation unit.
#include <boost/json/src.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

namespace harlox::json {
namespace {

using boost::json::key_value_pair;

using detail::find_escape;

void write_escape(unsigned char c, std::string& out) {
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\f': out += "\\f"; return;
        case '\r': out += "\\r"; return;
        default: {
            static constexpr char hex[] = "0123456789abcdef";
            const char seq[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            out.append(seq, sizeof seq);
            return;
        }
    }
}

template <class T>
void write_integer(T v, std::string& out) {
    // The longest 64-bit values, signed or unsigned, take 20 characters, so to_chars can't run out
    // of room and its error code needs no check. It writes no terminator, hence the append by
    // range.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

// The members of an object in ascending byte order of their keys. std::string_view compares
// through char_traits<char>, which orders bytes as unsigned values (memcmp order).
class SortedMembers {
public:
    // Sorts pointers, not members, so the object keeps its own order and must stay alive and
    // unchanged while this is iterated. Up to 16 members fit in small_ without a heap allocation;
    // the 17th moves the whole list to large_.
    explicit SortedMembers(const object& o) {
        const std::size_t n = o.size();
        const key_value_pair** dst = small_;
        if (n > small_capacity) {
            large_.resize(n);
            dst = large_.data();
        }
        std::size_t i = 0;
        for (const auto& kv : o) dst[i++] = &kv;
        // Keys are unique within an object, so the unstable sort still gives one definite order.
        std::sort(dst, dst + n, [](const key_value_pair* a, const key_value_pair* b) { return a->key() < b->key(); });
        begin_ = dst;
        end_ = dst + n;
    }
    const key_value_pair* const* begin() const { return begin_; }
    const key_value_pair* const* end() const { return end_; }

private:
    static constexpr std::size_t small_capacity = 16;
    const key_value_pair* small_[small_capacity];
    std::vector<const key_value_pair*> large_;
    // May point into this instance's own small_, so an instance is to be iterated where it was
    // built, not copied.
    const key_value_pair** begin_ = nullptr;
    const key_value_pair** end_ = nullptr;
};

void write_scalar(const value& v, std::string& out) {
    switch (v.kind()) {
        case boost::json::kind::null: out += "null"; break;
        case boost::json::kind::bool_: out += v.get_bool() ? "true" : "false"; break;
        case boost::json::kind::int64: write_integer(v.get_int64(), out); break;
        case boost::json::kind::uint64: write_integer(v.get_uint64(), out); break;
        case boost::json::kind::double_: write_double(v.get_double(), out); break;
        case boost::json::kind::string: write_string_literal(v.get_string(), out); break;
        case boost::json::kind::array:
        case boost::json::kind::object: break;  // containers are written by their callers
    }
}

// `indent` is the column of the line on which v starts, which the caller has already indented;
// only the inner lines and the closing bracket are indented here. {"a":[1]} from 0 gives lines
// indented by 0, 2, 4, 2 and 0 spaces.
void write_pretty(const value& v, std::string& out, std::size_t indent) {
    if (v.is_object()) {
        const object& o = v.get_object();
        if (o.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (const key_value_pair* kv : SortedMembers(o)) {
            if (!first) out += ",\n";
            first = false;
            out.append(indent + 2, ' ');
            write_string_literal(kv->key(), out);
            out += ": ";
            write_pretty(kv->value(), out, indent + 2);
        }
        out += '\n';
        out.append(indent, ' ');
        out += '}';
    } else if (v.is_array()) {
        const array& a = v.get_array();
        if (a.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        bool first = true;
        for (const value& e : a) {
            if (!first) out += ",\n";
            first = false;
            out.append(indent + 2, ' ');
            write_pretty(e, out, indent + 2);
        }
        out += '\n';
        out.append(indent, ' ');
        out += ']';
    } else {
        write_scalar(v, out);
    }
}

}  // namespace

// Copies the runs between escapes in bulk. For a"b the first search stops at index 1: a is
// appended, then \", and the second search reaches the end and appends b. `text` must not view
// `out`, whose buffer may move as it grows.
void write_string_literal(std::string_view text, std::string& out) {
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        const char* stop = find_escape(p, end);
        out.append(p, stop);
        // Must come before the escape: at the end there is no byte to read, and stop + 1 would
        // step past `end` and the loop would miss it.
        if (stop == end) break;
        write_escape(static_cast<unsigned char>(*stop), out);
        p = stop + 1;
    }
    out += '"';
}

std::string string_literal(std::string_view text) {
    std::string out;
    write_string_literal(text, out);
    return out;
}

namespace detail {

// Goes through the key once, so the ~ that a slash brings in is not escaped again: a/b~c becomes
// /a~1b~0c.
void append_pointer_key(std::string& pointer, std::string_view key) {
    pointer += '/';
    for (const char c : key) {
        if (c == '~') {
            pointer += "~0";
        } else if (c == '/') {
            pointer += "~1";
        } else {
            pointer += c;
        }
    }
}

// Matches whole steps of the path: /a holds /a and /a/0 but not /ab. The size test comes before
// the index, which would be out of range for equal strings.
bool pointer_within(std::string_view pointer, std::string_view prefix) noexcept {
    return pointer.starts_with(prefix) && (pointer.size() == prefix.size() || pointer[prefix.size()] == '/');
}

}  // namespace detail

namespace {

// The compact writer. With `pieces`, long strings that need no escape are borrowed, not copied;
// with `shared`, the strings at those places are written from the texts that hold them.
class CompactWriter {
public:
    // With `pieces`, `out` must be its text, as borrowed offsets are positions in `out`. An empty
    // `shared` becomes null, which spares keeping the path and looking it up.
    CompactWriter(std::string& out, CompactPieces* pieces, std::size_t min_borrowed, const SharedStrings* shared)
        : out_(out),
          pieces_(pieces),
          min_borrowed_(min_borrowed),
          shared_(shared && !shared->empty() ? shared : nullptr) {}

    void write(const value& v) {
        if (v.is_object()) {
            out_ += '{';
            bool first = true;
            for (const key_value_pair* kv : SortedMembers(v.get_object())) {
                if (!first) out_ += ',';
                first = false;
                write_string_literal(kv->key(), out_);
                out_ += ':';
                // Cutting the path back to this length after the member removes just the step
                // added for it. At "y" in {"a":["x","y"]} the path is /a/1.
                const std::size_t at = path_.size();
                if (shared_) detail::append_pointer_key(path_, kv->key());
                write(kv->value());
                path_.resize(at);
            }
            out_ += '}';
        } else if (v.is_array()) {
            out_ += '[';
            std::size_t index = 0;
            for (const value& e : v.get_array()) {
                if (index > 0) out_ += ',';
                const std::size_t at = path_.size();
                if (shared_) path_ += '/' + std::to_string(index);
                write(e);
                path_.resize(at);
                ++index;
            }
            out_ += ']';
        } else if (const auto* s = v.if_string()) {
            // A shared text takes the place of whatever string the tree holds here. It is written
            // without a search for escapes, so its bytes must already need none.
            if (const SharedString* text = shared_at()) {
                write_plain(text->bytes);
            } else if (pieces_ && s->size() >= min_borrowed_ &&
                       find_escape(s->data(), s->data() + s->size()) == s->data() + s->size()) {
                write_plain(std::string_view(s->data(), s->size()));
            } else {
                write_string_literal(*s, out_);
            }
        } else {
            write_scalar(v, out_);
        }
    }

private:
    // The shared string at the place being written, if there is one.
    const SharedString* shared_at() const {
        if (!shared_) return nullptr;
        // A linear search for each string written, meant for short lists; the first entry with a
        // matching pointer is used.
        for (const auto& [pointer, text] : *shared_) {
            if (pointer == path_) return &text;
        }
        return nullptr;
    }

    // A string literal of bytes that need no escape: borrowed when long enough, else copied.
    void write_plain(std::string_view bytes) {
        out_ += '"';
        if (pieces_ && bytes.size() >= min_borrowed_) {
            // The offset lies just after the opening quote. The bytes stay with their owner, which
            // must keep them unchanged until the pieces have been read.
            pieces_->borrowed.push_back({out_.size(), bytes});
        } else {
            out_.append(bytes);
        }
        out_ += '"';
    }

    std::string& out_;
    CompactPieces* pieces_;
    std::size_t min_borrowed_;
    const SharedStrings* shared_;
    std::string path_;  // the JSON Pointer of what is being written, kept while there are shared strings
};

}  // namespace

void write_compact(const value& v, std::string& out) { CompactWriter(out, nullptr, 0, nullptr).write(v); }

// Appends to out.text, and offsets count from its start, so pieces already in `out` stay valid and
// in ascending order.
void write_compact(const value& v, CompactPieces& out, std::size_t min_borrowed) {
    CompactWriter(out.text, &out, min_borrowed, nullptr).write(v);
}

void write_compact(const value& v, const SharedStrings& shared, CompactPieces& out, std::size_t min_borrowed) {
    CompactWriter(out.text, &out, min_borrowed, &shared).write(v);
}

std::string to_compact(const Document& d) {
    std::string out;
    CompactWriter(out, nullptr, 0, &d.shared).write(d.root);
    return out;
}

// Copies each shared text into the tree, replacing what stands at its pointer. A pointer that
// leads nowhere gives null and is skipped.
value Document::to_value() && {
    for (auto& [pointer, text] : shared) {
        boost::system::error_code ec;
        if (value* place = root.find_pointer(pointer, ec)) place->emplace_string().assign(text.bytes);
    }
    shared.clear();
    return std::move(root);
}

// Consumes the document and rebases the shared pointers on the member: for key a, /a/b/0 becomes
// /b/0, /a becomes the empty pointer of the new root, and /c is left out. A root that is no
// object, or a missing key, gives a default Document.
Document Document::member(std::string_view key) && {
    Document out;
    auto* object = root.if_object();
    if (!object) return out;
    const auto found = object->find(key);
    if (found == object->end()) return out;
    out.root = std::move(found->value());
    std::string prefix;
    detail::append_pointer_key(prefix, key);
    for (auto& [pointer, text] : shared) {
        if (detail::pointer_within(pointer, prefix))
            out.shared.emplace_back(pointer.substr(prefix.size()), std::move(text));
    }
    return out;
}

std::size_t CompactPieces::size() const noexcept {
    std::size_t n = text.size();
    for (const auto& piece : borrowed) n += piece.bytes.size();
    return n;
}

// Relies on ascending offsets, since piece.offset - at is unsigned. With text {"a":""} and xyz
// borrowed at offset 6, it appends the first six characters, xyz, then the closing quote and
// brace: 11 bytes, as size() counted.
std::string CompactPieces::joined() const {
    std::string out;
    out.reserve(size());
    std::size_t at = 0;
    for (const auto& piece : borrowed) {
        out.append(text, at, piece.offset - at);
        out.append(piece.bytes);
        at = piece.offset;
    }
    out.append(text, at);
    return out;
}

std::string to_compact(const value& v) {
    std::string out;
    write_compact(v, out);
    return out;
}

std::string to_pretty(const value& v) {
    std::string out;
    write_pretty(v, out, 0);
    return out;
}

}  // namespace harlox::json
