/*
 * Hashes text through OpenSSL into lower-case hex, and compares two digests by gathering their
 * differences into one value.
 */
#include "platform/net/digest.h"

#include <openssl/evp.h>

#include <cctype>

namespace tavix::net {

std::string sha256_hex(std::string_view text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // A failed hash gives an empty string, which same_digest never matches.
  if (EVP_Digest(text.data(), text.size(), md, &n, EVP_sha256(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (unsigned int i = 0; i < n; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

bool same_digest(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  unsigned diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // OR keeps any difference found, so the loop needs no early exit.
    diff |= static_cast<unsigned>(std::tolower(static_cast<unsigned char>(a[i])) ^
                                  std::tolower(static_cast<unsigned char>(b[i])));
  }
  return diff == 0;
}

}  // namespace tavix::net
