// axis.dbf and carts.dbf: the version checks and the read of the first
// records (the same bytes as either file).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/dbf_target.h"
#include "operator/storage/dbf_slots.h"
#include "operator/storage/dbf_version.h"

using namespace tavix;
using storage::DbfId;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const DbfId id : {DbfId::Axis, DbfId::Carts}) {
    const auto file = fuzz::put_dbf(id, fuzz::as_text(data, size));
    (void)storage::ConfigVersion(static_cast<int>(id));
    std::vector<std::uint8_t> rec(storage::dbf_slot_size(id));
    for (int n = -1; n < 4; ++n) (void)storage::read_dbf_slot(file, id, n, rec);
  }
  return 0;
}
