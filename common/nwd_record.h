#pragma once
// The network-direct configuration record (`nwd_dat`): 863 bytes that the
// operator program fills from its settings file and exchanges whole with the
// controller. Little-endian; IP addresses are four 16-bit words (one per
// dotted part) unless named as bytes. Byte ranges not named here are the
// controller's and are carried unchanged.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/le_bytes.h"

namespace tavix::nwd {

inline constexpr std::size_t kBytes = 863;
inline constexpr int kNodes = 8;
using Record = std::array<std::uint8_t, kBytes>;

// Field offsets.
inline constexpr std::size_t node_port = 0;            // i32, 25002
inline constexpr std::size_t receive_port = 4;         // i32, 25000
inline constexpr std::size_t reset_port = 8;           // i32, 24999
inline constexpr std::size_t broadcast_port = 12;      // i32, 25001
inline constexpr std::size_t node_address = 16;        // i16[8][4]
inline constexpr std::size_t node_mask = 80;           // i16[8][4]
inline constexpr std::size_t node_gateway = 144;       // i16[8][4]
inline constexpr std::size_t readdress_request = 208;  // i16[8]
inline constexpr std::size_t trigger_all = 224;        // i32
inline constexpr std::size_t boards = 228;             // i32[8], boards on the node minus one
inline constexpr std::size_t rebuild_board_map = 260;  // i16
inline constexpr std::size_t in_use = 262;             // byte[8]
inline constexpr std::size_t boot_line = 270;          // byte[8]
inline constexpr std::size_t address_confirmed = 278;  // byte[8]
inline constexpr std::size_t node_count = 286;         // i16
inline constexpr std::size_t network_buffer = 288;     // i16, 1..99
inline constexpr std::size_t find_ping_request = 290;  // i16
inline constexpr std::size_t find_listen = 292;        // i16
inline constexpr std::size_t find_all = 294;           // i16
inline constexpr std::size_t heartbeat = 296;          // i16
inline constexpr std::size_t onboard_run_kind = 298;   // byte
inline constexpr std::size_t loading = 299;            // byte
inline constexpr std::size_t onboard_frame = 300;      // i32
inline constexpr std::size_t find_counter = 304;       // i16
inline constexpr std::size_t found_head = 306;         // i16[8], -1 an empty slot
inline constexpr std::size_t find_progress = 322;      // i16, a find is over at 50
inline constexpr std::size_t node_required = 324;      // i16[8]
inline constexpr std::size_t node_link_lost = 340;     // i16[8]
inline constexpr std::size_t target = 356;             // i16
inline constexpr std::size_t sockets_open = 358;       // byte
inline constexpr std::size_t sent = 360;               // i16[8]
inline constexpr std::size_t acknowledged = 376;       // i16[8]
inline constexpr std::size_t testing = 392;            // i16
inline constexpr std::size_t found_address = 394;      // byte[8][4]
inline constexpr std::size_t found_mask = 426;         // byte[8][4]
inline constexpr std::size_t found_gateway = 458;      // byte[8][4]
inline constexpr std::size_t board_revision = 538;     // byte[8]
inline constexpr std::size_t firmware_byte = 554;      // byte[8]
inline constexpr std::size_t firmware_word = 562;      // u16[8], hundredths
inline constexpr std::size_t program_code = 578;       // byte[8]
inline constexpr std::size_t board_type = 586;         // i32[8]
inline constexpr std::size_t remote_status = 618;      // i32
inline constexpr std::size_t remote_frame = 622;       // i16
inline constexpr std::size_t remote_aux = 624;         // i16
inline constexpr std::size_t diagnostics_level = 626;  // i32[8]
inline constexpr std::size_t controller_address = 658; // byte[4]
inline constexpr std::size_t vyq_address = 662;        // i16[4]
inline constexpr std::size_t vyq_present = 670;        // byte
inline constexpr std::size_t board_base = 671;         // i16
inline constexpr std::size_t vyq_required = 673;       // i16
inline constexpr std::size_t vyq_link_lost = 675;      // i16
inline constexpr std::size_t vyq_readdress = 677;      // i16
inline constexpr std::size_t fixed_address = 679;      // i16[4]
inline constexpr std::size_t vyq_network_link = 688;   // byte
inline constexpr std::size_t subnet_mask = 689;        // i16[4]
inline constexpr std::size_t gateway = 697;            // i16[4]
inline constexpr std::size_t mimic_buffer = 705;       // i16
inline constexpr std::size_t unsync_triggers = 707;    // i32
inline constexpr std::size_t board_sync = 711;         // i32
inline constexpr std::size_t quality_counters = 716;   // i16[8][8]
inline constexpr std::size_t slippage_correction = 844;// i32
inline constexpr std::size_t slipping_axis = 848;      // i32, -1 none
inline constexpr std::size_t reference_axis = 852;     // i32
inline constexpr std::size_t cleared_byte = 856;       // byte, 0 at start-up
inline constexpr std::size_t auto_recalibrate = 861;   // i16

static_assert(quality_counters + 8 * 8 * 2 == slippage_correction);
static_assert(auto_recalibrate + 2 == kBytes);

// The fields the operator program owns: a fetch from the controller keeps them.
struct Range {
  std::size_t at, bytes;
};
inline constexpr std::array<Range, 8> kOperatorFields{{{trigger_all, 4},
                                                       {boards, 32},
                                                       {network_buffer, 2},
                                                       {diagnostics_level, 32},
                                                       {mimic_buffer, 2},
                                                       {unsync_triggers, 4},
                                                       {board_sync, 4},
                                                       {auto_recalibrate, 2}}};

inline std::int16_t i16(const Record& r, std::size_t at) { return load_i16le(&r[at]); }
inline std::int32_t i32(const Record& r, std::size_t at) { return load_i32le(&r[at]); }
inline void put16(Record& r, std::size_t at, std::int32_t v) { store_i16le(&r[at], static_cast<std::int16_t>(v)); }
inline void put32(Record& r, std::size_t at, std::int32_t v) { store_i32le(&r[at], v); }

// An address of four 16-bit words at `at` (+ 8 x slot for the per-node tables).
using Address = std::array<int, 4>;
inline Address address16(const Record& r, std::size_t at) {
  return {i16(r, at), i16(r, at + 2), i16(r, at + 4), i16(r, at + 6)};
}
inline void put_address16(Record& r, std::size_t at, const Address& a) {
  for (std::size_t i = 0; i < 4; ++i) put16(r, at + 2 * i, a[i]);
}
// An address of four bytes (the find results).
inline Address address8(const Record& r, std::size_t at) { return {r[at], r[at + 1], r[at + 2], r[at + 3]}; }

}  // namespace tavix::nwd
