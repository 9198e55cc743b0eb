#pragma once
// The five VTR timing values: the requests to the VTR code, their download
// (start-up, reload, the page's Apply), their store in vtrs.dbf, and the
// "VTR Setup" page that edits them.
//
// Window thread only; the VTR code is called synchronously.

#include <cstdint>
#include <functional>

#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

inline constexpr int kVtrParameters = 5;

// The in-process VTR code. A parameter travels as one word: its number in
// the high 16 bits and its value in the low 16. Each answers a status.
struct VtrCodePort {
  std::function<int(int unit, std::int32_t word)> set_parameter;
  // The answer's low 16 bits are the value.
  std::function<int(int unit, std::int32_t word, std::int32_t& answer)> get_parameter;
};
VtrCodePort& vtr_code_port();

int vtr_req_set_parameter(int unit, int number, std::int16_t value);
int vtr_req_get_parameter(int unit, int number, std::int16_t& out);

// Sends the five values, 0 to 4, to VTR unit 0; the last request's status.
int download_vtr_setup();
// The reload of all settings: the values go out when vtrs.dbf was read.
void vtr_after_reload(bool vtrs_read);
// Writes vtrs.dbf; an error box when it fails.
void save_vtr_settings();

// The page; `command` (921 or 922) opens the same page.
void show_vtr_setup(int command);
widgets::CDialogWindow* vtr_setup_window();
// The page's field of parameter n, or null.
ui::Window* vtr_field(int n);

}  // namespace tavix::setup
