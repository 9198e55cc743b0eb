// The network-direct settings file: any text is read into the record with
// every item within its range, and the record's own text reads back to the
// same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "operator/remote/nwd_settings.h"

using namespace tavix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const remote::NwdReadOptions o{size > 0 && (data[0] & 1) != 0, size > 0 && (data[0] & 2) != 0};
  nwd::Record r{};
  const int n = remote::nwd_read_settings_text(text, o, r);
  if (n < 0 || n > 8) std::abort();
  const int buffer = nwd::i16(r, nwd::network_buffer);
  if (buffer < 1 || buffer > 99) std::abort();
  for (std::size_t i = 0; i < 8; ++i) {
    const int boards = nwd::i32(r, nwd::boards + 4 * i);
    if (boards < 0 || boards > 2) std::abort();
    for (int v : nwd::address16(r, nwd::node_address + 8 * i)) {
      if (v < 0 || v > 255) std::abort();
    }
  }
  nwd::Record written = r;
  const std::string again = remote::nwd_settings_text(written);
  nwd::Record back{};
  (void)remote::nwd_read_settings_text(again, o, back);
  for (std::size_t at : {nwd::node_address, nwd::node_address + 56, nwd::subnet_mask, nwd::gateway}) {
    if (nwd::address16(back, at) != nwd::address16(written, at)) std::abort();
  }
  return 0;
}
