// HHB.DBF: the hand-held box profiles, decoded from the image and read from
// the file.
#include <cstddef>
#include <cstdint>

#include "fuzz/dbf_target.h"
#include "operator/storage/dbf_hhb.h"

using namespace tavix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)fuzz::put_dbf(storage::DbfId::Hhb, fuzz::as_text(data, size));
  storage::HhbProfiles p;
  (void)storage::decode_hhb_image(ByteSpan(data, size), p);
  (void)storage::hhb_dbf_io(storage::kHhbRead);
  return 0;
}
