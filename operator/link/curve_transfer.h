#pragma once
// Curve lists between the operator program and the controller: each list
// travels as 32-byte curve segments in blocks of at most 8160 bytes, sent
// with the list type's command and fetched back a page at a time; bezier
// paths travel as whole 120-byte point records in the same blocks.
//
// Everything here runs on the operator program's window thread.

#include <array>
#include <cstdint>

#include "operator/moveengine/move_records.h"
#include "root/curves/cseg.h"

namespace tavix::link {

// List types: which curve a list is, and so which command carries it.
enum CurveListType : int {
  LIST_AXIS_MOVE = 0,        // move curve of an axis
  LIST_CART = 1,             // target-tracking curve, 24 of them
  LIST_NOTIONAL = 2,         // notional curve, 32 of them
  LIST_PREROLL = 10,         // preroll of an axis (fetch only)
  LIST_POSTROLL = 11,        // postroll of an axis (fetch only)
  LIST_AXIS_MIMIC = 12,      // mimic move of an axis
  LIST_CART_MIMIC = 13,      // mimic move of a cart
  LIST_AXIS_MIMIC_PRE = 14,  // preroll derived from an axis's mimic move (fetch only)
  LIST_CART_MIMIC_PRE = 15,  // preroll derived from a cart's mimic move (fetch only)
  LIST_SPARE = 16,           // the single spare curve
};

// The host's curve lists that have no place in the move engine's own
// containers: the prerolls derived from the carts' mimic moves. The carts'
// mimic moves and the axes' learnt prerolls belong to the move engine's
// container (MoveCurves). reset_curve_lists() starts them empty.
inline constexpr int kCartLists = 24;
struct HostCurveLists {
  std::array<root::CsegChain, kCartLists> cart_mimic_preroll;
  int mimic_mode = 0;  // the job's mimic mode (2: fetch the derived prerolls too)
};
HostCurveLists& host_curve_lists();
void reset_curve_lists();

// Command that sends a list type, or 0 for a type that has none.
std::uint8_t curve_send_command(int list_type);
// Command that fetches a list type, or 0 for a type that has none.
std::uint8_t curve_fetch_command(int list_type);

// Sends one list (the chain from `first`, null for an empty list); returns
// the status of the block that ended it (0 when every block went).
std::uint16_t ctl_send_curve_segments(int list_type, int index, const root::cseg* first);

// Fetches one list into `head`, replacing what was there; returns the last
// status.
std::uint16_t ctl_get_curve_segments(int list_type, int index, root::CsegChain& head);

// Sends bezier path `path` (0..5) from its first point.
std::uint16_t ctl_send_bezier_path(int path, const engine::bezpnt* first);

// Every axis's preroll, then every axis's postroll, into the move's lists.
std::uint16_t ctl_get_pre_post_curves();
// The recorded mimic moves (and with mimic mode 2 their prerolls) of the
// axes in mimic states 1 or 2, then of carts 0..15.
std::uint16_t ctl_get_mimic_curves();
// The mimic moves of the axes, then the carts 0..23, in states 3 or 6;
// stops at the first failing status and returns it.
std::uint16_t ctl_send_mimic_curves();
// Empties the controller's mimic move of every axis and cart 0..23 not in
// state 3 or 6; returns 0.
std::uint16_t ctl_clear_mimic_curves();

}  // namespace tavix::link
