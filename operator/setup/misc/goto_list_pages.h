#pragma once
// The go-to list pages: one list of a kind (stored positions 1-6, backlash,
// transport), the first four lists side by side ("Goto Listed Positions"),
// the planned go-to per axis ("Gotos Data per axis") and "Zero Axes At",
// the positions the axes' counters are set to.
//
// Window thread only.

namespace tavix::widgets {
class CDialogWindow;
class CNumericEdit;
}

namespace tavix::setup {

inline constexpr int kGotoListPreroll = 6;
inline constexpr int kGotoListPostroll = 7;
inline constexpr int kGotoListBacklash = 8;
inline constexpr int kGotoListTransport = 9;

// Kinds 0..9; an open page is closed and built again. The extents (6, 7)
// are worked out from the move first; with no move (or a run armed) the page
// stays closed.
void show_goto_positions(int kind);
void show_goto_listed_positions();
void show_zero_axes_at();
// "Gotos Data per axis": the planned go-to of every axis, with Do Goto and
// Browse while the controller is ready to go to.
void show_gotos_data();
widgets::CDialogWindow* gotos_data_window();
widgets::CDialogWindow* goto_list_window();
widgets::CDialogWindow* listed_positions_window();
widgets::CDialogWindow* zero_axes_at_window();
void close_goto_list_pages();

// The "Store" of a list cell: the axis's current position into its entry.
void goto_store_action(widgets::CNumericEdit* cell, int axis);
// Every axis whose "Transport" value is set gets it as its position.
void zero_at_transport();
// Every axis whose "Zero At" entry is set gets it as its position.
void zero_axes_at();
// The "Zero At" entries from the move at the current frame.
void set_zero_at_from_job();

}  // namespace tavix::setup
