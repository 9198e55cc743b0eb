#pragma once
// The number fields of the axis page's calculators and tables: one
// descriptor per field kind, made from a short spec and bound to a variable.
//
// Window thread only.

#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_desc.h"
#include "operator/widgets/numeric_edit.h"

namespace tavix::setup {

struct ToolField {
  const char* label;  // "" for a field without label
  int digits;
  int decimals;       // 0: an integer field when bound to an int
  bool negative;
  bool read_only = false;
  bool has_minimum = false;
  float minimum = 0;
  bool has_maximum = false;
  float maximum = 0;
};

// Fills `desc` from `spec` and binds it to `value`.
void make_tool_desc(widgets::NumericDesc& desc, const ToolField& spec, widgets::BoundNumber value);
// Creates `field` on `parent` at `rect` from `desc` (label to its left when it has one).
void create_tool_field(widgets::CNumericEdit& field, widgets::CDialogWindow& dialog, ui::Window* parent,
                       const ui::Rect& rect, widgets::NumericDesc& desc, bool read_only, const char* tip);

// The standard row height and the screen width the pages are sized by.
int tool_row_height();
int tool_screen_width();

}  // namespace tavix::setup
