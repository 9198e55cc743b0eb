#pragma once
// The axis and cart settings files as the setup pages and the start-up use
// them: one record at a time, read with every check a file from elsewhere
// needs (header, length, range) and written in place. A write never grows a
// file: a record the file does not hold yet is refused. A failed read or
// write leaves the caller's record and the file as they were.
//
// Window thread only.

#include <array>
#include <filesystem>

#include "common/axisdata.h"
#include "common/cartdata.h"

namespace tavix::setup {

// Reads and sanitises record n of the axis file at `path`. 1 on success; 0
// (reported in a message window) when the file cannot be opened, is not an
// axis file or ends before the record.
int read_axis_record(const std::filesystem::path& path, Axisdata* record, int n);
// The same on axis.dbf of the configuration folder.
int read_axis_dbf(Axisdata* record, int n);
// Writes record n of axis.dbf in place; 1 or 0.
int write_axis_dbf(const Axisdata* record, int n);

// The built-in names of carts 0..15.
inline constexpr int kNamedCarts = 16;
extern const std::array<const char*, kNamedCarts> cart_names;
// The carts in use.
inline constexpr int kCartsInUse = 16;

// Reads cart n of carts.dbf; carts 0..15 take their built-in name. A short
// read is reported only with `report`. 1 or 0.
int read_cart_dbf(Cartdata* record, int n, bool report);
// Writes cart n of carts.dbf in place; 1 or 0.
int write_cart_dbf(const Cartdata* record, int n);

// The carts half of the start-up's kinematics load: a carts.dbf that is
// missing or not valid is kept aside and replaced by one of 12 default
// carts; every cart that cannot be read is rebuilt and written back; carts
// 0..15 take their built-in names. Fills `carts` (the setup form) and stores
// each into the engine's cart table without sending.
void load_carts_at_startup(std::array<Cartdata, kCartCount>& carts);

}  // namespace tavix::setup
