#pragma once
// Damaged-file sweeps for readers that must trust nothing: every prefix of a
// file, and the file with one byte patched at each offset of a range. The
// callback gets the damaged bytes and a short description for the failure
// message.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tavix::testing {

using DamagedFile = std::function<void(std::span<const std::uint8_t> bytes, const std::string& what)>;

// Calls `fn` with the first n bytes of `file` for n = 0 .. size - 1, in steps of `step`.
void for_each_cut(std::span<const std::uint8_t> file, const DamagedFile& fn, std::size_t step = 1);

// Calls `fn` with `file` whose byte at each offset in [first, last) is
// replaced in turn by each of `values` (a value equal to the original byte is
// skipped) and by the original with all bits flipped.
void for_each_patch(std::span<const std::uint8_t> file, std::size_t first, std::size_t last, const DamagedFile& fn,
                    const std::vector<std::uint8_t>& values = {0x00, 0xFF, 0x7F, 0x80});

}  // namespace tavix::testing
