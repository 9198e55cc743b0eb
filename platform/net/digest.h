#pragma once
// Digests of short texts (stored passwords are kept as digests, never as the
// text itself).

#include <string>
#include <string_view>

namespace tavix::net {

// The SHA-256 digest of `text` as 64 lower-case hex digits.
std::string sha256_hex(std::string_view text);

// Whether two digests are the same, in a time that does not depend on where
// they first differ; hex digits compare without regard to case.
bool same_digest(std::string_view a, std::string_view b);

}  // namespace tavix::net
