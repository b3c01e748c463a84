#pragma once
// The application/x-www-form-urlencoded serializer of the WHATWG URL Standard.

#include <string>
#include <string_view>

namespace harlox::net {

// Appends name=value pairs joined by '&'. Bytes of the UTF-8 text: ASCII letters, digits and
// "*-._" stay; a space becomes '+'; every other byte becomes %XX (upper-case hex).
class FormSerializer {
public:
    FormSerializer& append_pair(std::string_view name, std::string_view value);
    const std::string& finish() const { return out_; }

private:
    std::string out_;
};

void form_urlencode(std::string_view text, std::string& out);

}  // namespace harlox::net
