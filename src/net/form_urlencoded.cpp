/*
 * Builds a form-encoded string in one growing buffer: append_pair writes the separators itself and
 * passes names and values through form_urlencode, so a '&' or '=' inside them is escaped.
 */
#include "net/form_urlencoded.hpp"

namespace harlox::net {

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

constexpr bool passes_unchanged(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
           c == '.' || c == '_';
}

}  // namespace

void form_urlencode(std::string_view text, std::string& out) {
    out.reserve(out.size() + text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (passes_unchanged(c)) {
            out.push_back(ch);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            // The high four bits give the first digit, so 0xC3 becomes "%C3". The unsigned cast
            // above keeps both indexes within 0 to 15.
            out.push_back(hex_digits[c >> 4]);
            out.push_back(hex_digits[c & 0x0F]);
        }
    }
}

FormSerializer& FormSerializer::append_pair(std::string_view name, std::string_view value) {
    if (!out_.empty()) out_.push_back('&');
    form_urlencode(name, out_);
    out_.push_back('=');
    form_urlencode(value, out_);
    return *this;
}

}  // namespace harlox::net
