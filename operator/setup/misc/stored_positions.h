#pragma once
// Stored go-to positions: rows of whole-rig positions that the operator
// stores, fills with backlash take-up positions, clears and sends the rig
// to. Row r (0..9) is stored-position set r + 1; row 9 is the transport
// position. The go-to list pages and the hand-held box call these.
//
// Window thread only.

#include <span>
#include <string>

namespace tavix::ui {
class Window;
}

namespace tavix::setup {

inline constexpr int kStoredRows = 10;
inline constexpr int kTransportRow = 9;

// The values of row `row` (one per axis field), empty for a row outside 0..9.
std::span<float> stored_row(int row);

// Every axis's current position into the row (blank for a de-activated
// axis). `page` is repainted; without one (the hand-held box) the stored set
// is announced unless a joystick drives the rig.
void store_positions_in_row(ui::Window* page, int row);
// Backlash take-up positions into the row: each axis's start-of-run
// position moved back by its backlash against the way the move leaves it.
void calc_backlash_positions(ui::Window* page, int row);
// Every value of the row blank.
void clear_row(ui::Window* page, int row);

// "Do Goto" of the go-to list and the hand-held box's go-to buttons. True
// when a go-to started.
bool goto_listed_positions(int row);
// The go-to of a row; with `browse` a go-to the controller is ready for is
// followed by the browse go-to.
bool goto_stored_row(int row, bool browse);
bool goto_row_browse(int row);   // transport log for row 9 first
bool goto_row(int row);          // transport log for row 9 first
bool goto_row_listed(int row);   // browse, no transport log

// The four bytes of a float as " %2x %2x %2x %2x ", for log lines.
std::string format_float_bytes(float value);

}  // namespace tavix::setup
