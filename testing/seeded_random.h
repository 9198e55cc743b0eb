#pragma once
// Seeded random numbers for property tests: the seed comes from
// TAVIX_TEST_SEED when set, else a fixed default, and is printed on failure
// through SCOPED_TRACE(seed_trace()).

#include <cstdint>
#include <random>
#include <string>

namespace tavix::testing {

std::uint64_t test_seed();
inline std::string seed_trace() { return "seed=" + std::to_string(test_seed()); }
inline std::mt19937_64 seeded_rng() { return std::mt19937_64(test_seed()); }

}  // namespace tavix::testing
