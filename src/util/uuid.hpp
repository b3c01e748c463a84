#pragma once

#include <string>

namespace harlox {

// A random version 4 UUID in its 36-character lower-case text form, from the operating system's
// random source (OpenSSL's RAND_bytes).
std::string uuid_v4();

}  // namespace harlox
