#include "testing/seeded_random.h"

#include <cstdlib>

namespace tavix::testing {

std::uint64_t test_seed() {
  if (const char* s = std::getenv("TAVIX_TEST_SEED")) return std::strtoull(s, nullptr, 10);
  return 20261214u;
}

}  // namespace tavix::testing
