// config.dbf: the version check (with the conversion of a 4.0 file) and the
// read of every section.
#include <cstddef>
#include <cstdint>

#include "fuzz/dbf_target.h"
#include "operator/storage/dbf_config.h"
#include "operator/storage/dbf_version.h"

using namespace tavix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)fuzz::put_dbf(storage::DbfId::Config, fuzz::as_text(data, size));
  (void)storage::config_dbf_io(storage::kAllConfigSections, storage::kConfigRead);
  if (storage::ConfigVersion(0) == 1) {
    (void)storage::config_dbf_io(storage::kAllConfigSections, storage::kConfigRead);
  }
  return 0;
}
