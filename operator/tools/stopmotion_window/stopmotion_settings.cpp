/*
 * Builds the two settings windows and carries their choices into the live links. Showing a window
 * either raises the open one or makes a new window with a fresh set of controls. Apply reads the
 * controls, updates the Zezira port or the exchange folder, and only then destroys the window. The
 * global window pointers tell whether a window is open; the control sets outlive their windows
 * until the next show, so the code tests the window pointer before using a control.
 */
#include "operator/tools/stopmotion_window/stopmotion_settings.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>

#include "common/log.h"
#include "operator/tools/stopmotion/vod_link.h"
#include "operator/tools/stopmotion/zezira_link.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"

namespace tavix::tools {

namespace {

// The index is the port number, and both the selection shown and the one applied rely on it, so
// entries cannot be reordered or dropped.
constexpr std::array<const char*, kZeziraPortChoices> kPorts = {
    " None ", " Com1 ", " Com2 ", " Com3", " Com4 ", " Com5 ", " Com6 ", " Com7 ", " Com8 ", " Com9 ", " Com10",
    " Com11 ", " Com12 ", " Com13", " Com14 ", " Com15 ", " Com16 ", " Com17 ", " Com18 ", " Com19 ", " Com20"};

// Entry i describes buttons[i] of a control set, and the label doubles as the name the control
// lookup uses.
constexpr std::array<widgets::ButtonSpec, 3> kButtons = {{{"Apply", widgets::kCmdApply, "Accept Jobstore Settings"},
                                                          {"Help", widgets::kCmdManual, ""},
                                                          {"Exit", widgets::kCmdExit, "Cancel the Dialog"}}};

// A header line across the top in the dialog's bold font.
class HeaderLine : public ui::Window {
 protected:
  void on_paint(ui::Painter& p) override {
    const ui::Size s = client_size();
    // Sixteen bands from dark to light blue. Both edges come from the full width, so bands meet
    // without gaps and the last ends at the window's edge; shade runs from 80 to 80 + 120 * 15 /
    // 16 = 192.
    const int steps = 16;
    for (int i = 0; i < steps; ++i) {
      const int x0 = s.width * i / steps, x1 = s.width * (i + 1) / steps;
      const int shade = 80 + 120 * i / steps;
      p.fill_rect(ui::Rect{x0, 0, x1, s.height}, ui::rgb(0, shade / 2, shade));
    }
    p.set_font(widgets::window_metrics().font_default_bold);
    p.set_text_colour(ui::rgb(255, 255, 255));
    p.text(ui::Rect{4, 0, s.width - 4, s.height}, text(), ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
  }
};

// One layout serves both windows, and each creates only its own share: the ports list for Zezira,
// the path header, Browse and folder for Stop Motion Pro.
struct Controls {
  HeaderLine header, path_header;
  std::array<ui::Button, 3> buttons;
  ui::ComboBox ports;
  ui::Edit address;
  ui::Button browse;
  ui::Edit folder;
  std::string browse_string;
};

// Null while the window is closed. The address goes to OpenCentered as the owner; nothing here
// assigns the pointer afterwards.
widgets::CDialogWindow* g_zezira = nullptr;
widgets::CDialogWindow* g_vod = nullptr;
std::unique_ptr<Controls> g_zezira_controls, g_vod_controls;

// Null means the window was already open and has been brought forward, so the caller must build
// nothing. Otherwise `width` and `row` are filled for the layout: on a 1280 pixel screen with rows
// of 20, the width is max(400, 640) = 640.
widgets::CDialogWindow* open(const char* title, widgets::CDialogWindow** owner, int& width, int& row) {
  if (*owner != nullptr) {
    (*owner)->raise();
    (*owner)->set_focus();
    return nullptr;
  }
  const widgets::WindowMetrics& m = widgets::window_metrics();
  row = m.row_height;
  width = std::max(20 * row, m.screen_width / 2);
  return widgets::CDialogWindow::OpenCentered(std::make_unique<widgets::CDialogWindow>(), title, width, 6 * row,
                                              owner, 0, nullptr);
}

void header(HeaderLine& h, widgets::CDialogWindow& d, const ui::Rect& r, const char* text) {
  h.create(&d, r, 0);
  h.set_text(text);
  h.show();
}

void apply_zezira(widgets::CDialogWindow*, int) {
  // The list index is already the port number, 0 for none.
  const int port = g_zezira != nullptr ? g_zezira_controls->ports.current() : 0;
  zezira_settings_apply(port);
}

void apply_vod(widgets::CDialogWindow* d, int) {
  if (g_vod != nullptr) {
    // The text is copied out of the edit control before the window is destroyed below.
    const std::string text = g_vod_controls->folder.text();
    vod_link().folder = std::filesystem::path(text);
    log_info("Stop Motion Pro files in %s\n", text.c_str());
  }
  if (d != nullptr) d->destroy();
}

}  // namespace

// The link is put into its "no port" state before anything is opened, so 0 or a number outside
// 1..20 simply leaves it without a port.
void zezira_settings_apply(int port_number) {
  ZeziraLink& z = zezira_link();
  if (z.port.is_open()) z.port.close();
  z.port_number = 0;
  z.port_name.clear();
  // zezira_open_serial counts from 0: port 3 is opened as index 2.
  if (port_number >= 1 && port_number <= 20) (void)zezira_open_serial(port_number - 1);
  // The window may be closed, as this can also be called directly with a port number.
  if (g_zezira != nullptr) g_zezira->destroy();
}

void show_zezira_settings() {
  int width = 0, R = 0;
  widgets::CDialogWindow* d = open("Zezira Interface Settings", &g_zezira, width, R);
  if (d == nullptr) return;
  // The controls of a window closed before went with it.
  g_zezira_controls = std::make_unique<Controls>();
  Controls& c = *g_zezira_controls;
  d->SetApplyCallback(apply_zezira, 0);
  header(c.header, *d, ui::Rect{0, 0, width, R}, "Zezira Interface Settings");
  widgets::create_button_row(c.buttons, kButtons, *d, width, width / 4, R + R / 4);
  const int y = 2 * R + R / 2;
  c.ports.create(d, ui::Rect{width / 12, y, width / 12 + width / 3, y + R}, d->NextControlId());
  for (const char* p : kPorts) c.ports.add_item(p);
  const int now = zezira_link().port_number;
  // A port number outside the list shows as " None " instead of selecting an entry that does not
  // exist.
  c.ports.set_current(now >= 0 && now < kZeziraPortChoices ? now : 0);
  c.ports.show();
  c.address.create(d, ui::Rect{width / 2, y, width - width / 12, y + R}, d->NextControlId());
  c.address.set_tool_tip("IP address of the Zezira computer");
  c.address.show();
  d->show();
  d->FinishBuild();
}

void show_vod_settings() {
  int width = 0, R = 0;
  widgets::CDialogWindow* d = open("Stop Motion Pro Settings", &g_vod, width, R);
  if (d == nullptr) return;
  // The controls of a window closed before went with it.
  g_vod_controls = std::make_unique<Controls>();
  Controls& c = *g_vod_controls;
  d->SetApplyCallback(apply_vod, 0);
  header(c.header, *d, ui::Rect{0, 0, width, R}, "Stop Motion Pro Settings");
  widgets::create_button_row(c.buttons, kButtons, *d, width, width / 4, R + R / 4);
  // With rows of 20, the path header spans 65 to 85 and the Browse row 90 to 110, inside the 120
  // that open() asks for.
  const int y = 2 * R + R + R / 4;
  header(c.path_header, *d, ui::Rect{0, y, width, y + R}, "VOD Storage Path");
  const int y2 = y + R + R / 4;
  const char* tip = "Set the Path for Stop Motion Pro Interface Files";
  // The field starts from the folder in use, so Apply without a change keeps it.
  c.browse_string = vod_link().folder.string();
  widgets::create_button(c.browse, *d, ui::Rect{width / 12, y2, width / 12 + width / 6, y2 + R}, "Browse",
                         widgets::kCmdExtra1, tip);
  // Browse: a folder chosen in the desktop's folder browser goes into the
  // field (Apply takes it); cancelled, the field stays as it is.
  d->SetExtra1Callback(
      [](widgets::CDialogWindow*, int) {
        if (g_vod == nullptr) return;
        // The browser starts from what the field shows, which may differ from the folder applied
        // last.
        const std::string start = g_vod_controls->folder.text();
        if (const auto chosen = ui::choose_folder_dialog(g_vod, "VOD Storage Path", start); chosen && !chosen->empty()) {
          g_vod_controls->folder.set_text(*chosen);
        }
      },
      0);
  c.folder.create(d, ui::Rect{width / 3, y2, width - 10, y2 + R}, d->NextControlId());
  c.folder.set_max_length(260);
  c.folder.set_text(c.browse_string);
  c.folder.set_tool_tip(tip);
  c.folder.show();
  d->show();
  d->FinishBuild();
}

ui::Window* zezira_settings_window() { return g_zezira; }
ui::Window* vod_settings_window() { return g_vod; }

// Names the window-specific controls first, then matches button labels. With both windows open,
// "Apply", "Help" and "Exit" mean the Zezira window's buttons.
ui::Window* stopmotion_settings_control(const std::string& name) {
  if (name == "ports" && g_zezira != nullptr) return &g_zezira_controls->ports;
  if (name == "folder" && g_vod != nullptr) return &g_vod_controls->folder;
  if (name == "Browse" && g_vod != nullptr) return &g_vod_controls->browse;
  // Picked by the window pointers, since a control set may still exist after its window has
  // closed.
  Controls* c = g_zezira != nullptr ? g_zezira_controls.get() : g_vod != nullptr ? g_vod_controls.get() : nullptr;
  if (c == nullptr) return nullptr;
  for (std::size_t i = 0; i < kButtons.size(); ++i) {
    if (name == kButtons[i].label) return &c->buttons[i];
  }
  return nullptr;
}

void close_stopmotion_settings() {
  if (g_zezira != nullptr) g_zezira->destroy();
  if (g_vod != nullptr) g_vod->destroy();
}

}  // namespace tavix::tools
