/*
 * Turns a short field spec into a full numeric descriptor, creates the edit control from it, and
 * supplies page metrics with fallbacks for values that are not positive.
 */
#include "operator/setup/common/tool_fields.h"

#include <cstring>

#include "operator/widgets/window_metrics.h"

namespace tavix::setup {

void make_tool_desc(widgets::NumericDesc& desc, const ToolField& s, widgets::BoundNumber value) {
  desc = widgets::NumericDesc{};
  // The last byte is left alone, so a label that had to be cut still ends in the zero from the
  // reset above.
  std::strncpy(desc.label, s.label, sizeof desc.label - 1);
  // The bound variable decides the type: a non-null integer pointer gives an integer field with 0
  // decimals, whatever the spec says.
  desc.number_type = value.integer != nullptr ? widgets::kNumInteger : widgets::kNumReal;
  desc.digits = s.digits;
  desc.decimals = value.integer != nullptr ? 0 : s.decimals;
  desc.allow_negative = s.negative ? 1 : 0;
  desc.has_minimum = s.has_minimum ? 1 : 0;
  desc.minimum = s.minimum;
  desc.has_maximum = s.has_maximum ? 1 : 0;
  desc.maximum = s.maximum;
  desc.read_only = s.read_only ? 1 : 0;
  desc.value = value;
  widgets::number_format(desc);
}

void create_tool_field(widgets::CNumericEdit& field, widgets::CDialogWindow& dialog, ui::Window* parent,
                       const ui::Rect& rect, widgets::NumericDesc& desc, bool read_only, const char* tip) {
  field.Create(rect, parent, dialog.NextControlId(), &desc, false);
  if (read_only) field.SetReadOnly(true);
  if (tip != nullptr && *tip != '\0') (void)dialog.tool_tip().AddControlTip(field, tip);
}

int tool_row_height() {
  const int row = widgets::window_metrics().row_height;
  return row > 0 ? row : 14;
}

int tool_screen_width() {
  const int w = widgets::window_metrics().screen_width;
  return w > 0 ? w : 640;
}

}  // namespace tavix::setup
