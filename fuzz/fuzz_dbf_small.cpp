// The small data bases: vtrs.dbf, serial.dbf, cgi.dbf and KINE.DBF, each
// reader given the same bytes (file and image readers, and the version
// checks of the first three).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/dbf_target.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/dbf_version.h"

using namespace tavix;
using storage::DbfId;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> image(data, size);
  std::array<std::int16_t, 5> vtr{};
  (void)storage::take_vtrs_image(image, vtr);
  Serialdata serial{};
  for (int n = -1; n <= 24; ++n) (void)storage::take_serial_record(image, n, serial);
  CGIdata cgi{};
  (void)storage::take_cgi_image(image, cgi);
  Rigdata rig{};
  (void)storage::take_kine_image(image, rig);

  (void)fuzz::put_dbf(DbfId::Vtrs, fuzz::as_text(data, size));
  (void)storage::ConfigVersion(3);
  (void)storage::read_vtrs_dbf();
  (void)fuzz::put_dbf(DbfId::Serial, fuzz::as_text(data, size));
  (void)storage::ConfigVersion(5);
  (void)storage::read_serial_dbf(0);
  (void)fuzz::put_dbf(DbfId::Cgi, fuzz::as_text(data, size));
  (void)storage::ConfigVersion(6);
  (void)storage::read_cgi_dbf();
  const auto kine = fuzz::put_dbf(DbfId::Kine, fuzz::as_text(data, size));
  Rigdata rig2{};
  (void)storage::read_kine_dbf(kine.parent_path(), rig2);
  return 0;
}
