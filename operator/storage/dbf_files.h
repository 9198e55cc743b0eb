#pragma once
// The small settings data bases: vtrs.dbf (the VTR record), serial.dbf (24
// device records), cgi.dbf (the CGI exchange settings) and KINE.DBF (the rig
// record). Each reads into or writes from the module's records
// (settings_state), except KINE.DBF, whose record the caller passes.
// A record is taken only when it was read whole; every write replaces the
// file whole (atomic_file.h).

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>

#include "common/cgidata.h"
#include "common/rigdata.h"
#include "common/serialdata.h"
#include "operator/storage/dbf_header.h"

namespace tavix::storage {

// vtrs.dbf: 1 / 0.
int read_vtrs_dbf();
int write_vtrs_dbf();

// serial.dbf, record n (0..23). Reading: true when the file could be opened
// (a short record is reported and not taken). Writing in place: true when the
// file could be opened and was replaced.
bool read_serial_dbf(int n);
bool write_serial_dbf(int n);
// A new serial.dbf of 24 records, each given 38400 baud, 8 data bits, 1 stop
// bit and the word at 28 set to 1. 1 when written.
int create_serial_dbf();

// cgi.dbf: reading is true when the file could be opened; writing creates
// the file whole (1 when written).
bool read_cgi_dbf();
int write_cgi_dbf();

// KINE.DBF in `folder` (the selected kinematics model's folder).
// Writing reports nothing on failure; 1 when written.
int write_kine_dbf(const std::filesystem::path& folder, Rigdata record);
// True when a record of version "5.0  " was read (whole, or 400 bytes short,
// then the caller's tail stays). Clears the fields the models own at run time.
// During start-up with Ombel on, deletes the configuration folder's other
// "Kine.*" files.
bool read_kine_dbf(const std::filesystem::path& folder, Rigdata& record);

// Keeps the data base `id` of the configuration folder as "<name>.old"
// beside it (serial.old, cgi.old), before start-up replaces it with a fresh
// one. True when there was no file or the copy was written; false (reported)
// when the copy failed: then the file must not be replaced.
bool keep_old_dbf(DbfId id);

// The same readers on a whole file image (what the file readers use): true
// when the record was taken; the output is untouched otherwise.
bool take_vtrs_image(std::span<const std::uint8_t> image, std::array<std::int16_t, 5>& vtr);
bool take_serial_record(std::span<const std::uint8_t> image, int n, Serialdata& out);
bool take_cgi_image(std::span<const std::uint8_t> image, CGIdata& out);
bool take_kine_image(std::span<const std::uint8_t> image, Rigdata& out);

// The rig record at the start of `body` (the bytes after the title): checks
// the version key and version, takes a full or 400-bytes-short record.
bool read_rigdata_record(std::span<const std::uint8_t> body, Rigdata& record);

}  // namespace tavix::storage
