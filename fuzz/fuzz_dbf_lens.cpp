// lens.dbf: the version check (with the conversion of a 4.0 file) and the
// read of the first slots.
#include <cstddef>
#include <cstdint>

#include "fuzz/dbf_target.h"
#include "operator/storage/dbf_slots.h"
#include "operator/storage/dbf_version.h"

using namespace tavix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = fuzz::put_dbf(storage::DbfId::Lens, fuzz::as_text(data, size));
  (void)storage::ConfigVersion(2);
  storage::LensSlot slot;
  for (int n = 0; n < 4; ++n) (void)storage::read_lens_slot(file, n, slot);
  return 0;
}
