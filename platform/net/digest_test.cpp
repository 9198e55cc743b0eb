/*
 * Pins sha256_hex to known digests, including that of the empty text, and checks that same_digest
 * ignores case but not length or content.
 */
#include "platform/net/digest.h"

#include <gtest/gtest.h>

namespace tavix::net {
namespace {

TEST(Digest, Sha256OfKnownTexts) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Digest, DigestsCompareWholeAndWithoutCase) {
  const std::string d = sha256_hex("abc");
  std::string upper = d;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(same_digest(d, upper));
  // The first 63 digits agree, so a comparison by prefix would wrongly pass.
  EXPECT_FALSE(same_digest(d, d.substr(0, 63)));
  EXPECT_FALSE(same_digest(d, sha256_hex("abd")));
  EXPECT_FALSE(same_digest("", ""));  // no stored digest matches nothing
}

}  // namespace
}  // namespace tavix::net
