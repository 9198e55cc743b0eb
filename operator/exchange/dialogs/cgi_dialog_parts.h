#pragma once
// What the CGI import and export dialogs build alike: the settings record
// they edit, the file name copied into a control's buffer, and a radio box
// with its label on the left. Window thread only.

#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/cgidata.h"
#include "operator/exchange/dialogs/cgi_import_dialog.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/radio_box.h"

namespace tavix::exchange::dialog_parts {

// The CGI settings record, or null when no part of the program holds one.
inline CGIdata* cgi_record() {
  CgiImportServices& s = cgi_import_services();
  return s.cgi ? &s.cgi() : nullptr;
}

// `from` into a buffer of the record's path length (cut there, terminated).
inline void copy_path(char* to, std::string_view from) {
  const std::size_t n = std::min(from.size(), static_cast<std::size_t>(CGIdata::kPathLen));
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// A radio box right of its own label (`label_width` wide, right-aligned);
// each button carries the tool tip.
inline void labelled_radio(widgets::CDialogWindow& d, ui::Label& label, int label_width, widgets::CRadioBox& box,
                           const char* text, int count, const char* const* names, int* bound, const ui::Rect& r,
                           const char* tip, void (*on_select)(int)) {
  const ui::Rect lr{r.left, r.top, r.left + label_width, r.bottom};
  widgets::create_label(label, d, lr, text, ui::kAlignRight | ui::kAlignVCentre | ui::kSingleLine);
  box.Create("", count, names, nullptr, bound, ui::Rect{lr.right + 4, r.top, r.right, r.bottom}, &d, 0, false);
  box.SetOnSelect(on_select);
  if (tip != nullptr && tip[0] != '\0') {
    for (int i = 0; i < box.count(); ++i) d.tool_tip().AddControlTip(box.button(i), tip);
  }
}

}  // namespace tavix::exchange::dialog_parts
