/*
 * Builds a three-tab window that controls a still camera through a camera program reached by
 * address and port, and keeps the focus range in g_focus, which outlives the window. A control
 * calls back with a command, a property or a lock state, and the handler reconnects where needed
 * and sends one request. Most results are dropped, but a focus step counts only when it was
 * accepted. Lock changes and steps end by updating the step buttons from g_focus; the functions
 * that redraw do nothing while no window is open.
 */
#include "operator/setup/camera/digicam_page.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "operator/remote/digicam_client.h"
#include "operator/shell/child_windows.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/tab_ctrl.h"
#include "operator/widgets/toggle_button.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/input.h"

namespace tavix::setup {

namespace {

struct Property {
  const char* label;
  const char* tip;
};
constexpr std::array<Property, kDigicamProperties> kProperties{{
    {"ISO:  ", "Set the sensor sensitivity"},
    {"Shutter speed:  ", "Set the shutter speed"},
    {"Aperture:  ", "Set the aperture"},
    {"White balance:  ", "Set the white balance"},
    {"Exposure compensation:  ", "Set the exposure compensation"},
    {"Image compression:  ", "Set the compression for images being saved"},
    {"Meter mode:  ", "Set the metering pattern"},
    {"Image size:  ", "Set the image size"},
    {"Transfer:  ", "Set the image transfer option"},
}};

// The page's buttons, by the command each sends to its tab page.
enum DigicamCommand : int {
  // Numbering begins at 1 without gaps: kButtons is indexed by command - 1 and
  // DigicamPage::buttons by the command itself. The four step commands must stay together in this
  // order, since the Focus tab makes them as kStepBack500 + k.
  kAllImages = 1,
  kLastImage,
  kWithFocus,
  kWithoutFocus,
  kLiveOn,
  kLiveOff,
  kStepBack500,
  kStepBack100,
  kStepOn100,
  kStepOn500,
  kCapture,
  kCommandCount
};

struct ButtonText {
  DigicamCommand command;
  const char* text;
  const char* tip;
};
// Must follow the enum's order, as make_button looks entries up by position: kCapture is 11, so
// its text is at index 10. A misplaced entry would label another command's button.
constexpr std::array<ButtonText, kCommandCount - 1> kButtons{{
    {kAllImages, "All Images", "Download all images from camera to selected folder"},
    {kLastImage, "Last Image", "Download last image saved to camera to selected folder"},
    {kWithFocus, "With Focus", "Trigger camera with focus"},
    {kWithoutFocus, "Without Focus", "Trigger camera with no focus"},
    {kLiveOn, "ON", "Turn Live View on"},
    {kLiveOff, "OFF", "Turn Live View off"},
    {kStepBack500, "<<", "-500"},
    {kStepBack100, "<", "-100"},
    {kStepOn100, ">", "+100"},
    {kStepOn500, ">>", "+500"},
    {kCapture, "Capture", "Trigger camera with no focus"},
}};

// True when digicam_connect reports 0. Address and port are read anew at each call, so a changed
// setting counts from the next request.
bool reconnect() {
  const storage::MainSettings& s = storage::main_settings();
  return remote::digicam_connect(s.DigicamAddress.empty() ? "127.0.0.1" : s.DigicamAddress, s.DigicamPort) == 0;
}

void run_command(int command);

// A tab page: its buttons' commands reach the page's actions.
struct TabPage : shell::CTavixWnd {
 protected:
  void on_command(int command) override { run_command(command); }
};

// A text field that sends its text to the camera program on Enter.
struct SendingEdit : ui::Edit {
  bool description = false;

 protected:
  // Acts on the press of Return alone, so its release does not send the text again. Other keys
  // leave here unconsumed, and typing by itself sends nothing.
  void on_key(const ui::KeyEvent& e) override {
    if (!e.down || e.key != ui::kKeyReturn) return;
    e.consumed = true;
    (void)reconnect();
    if (description) (void)remote::digicam_set_description(text());
    else (void)remote::digicam_set_download_folder(text());
  }
};

// Keeps the controls together with the strings and descriptors they point at. name_ptrs points
// into names, and descs into name_ptrs and choice, so changing names or growing those vectors
// after the build would leave the lists with dead pointers.
struct DigicamPage : widgets::CDialogWindow {
  ui::Button exit;
  widgets::CTavixTabCtrl tabs;
  std::array<TabPage, 3> pages;
  std::array<std::vector<std::string>, kDigicamProperties> names;
  std::array<std::vector<const char*>, kDigicamProperties> name_ptrs;
  std::array<int, kDigicamProperties> choice{};
  std::array<widgets::ToggleDesc, kDigicamProperties> descs{};
  std::array<widgets::CMultiCombo, kDigicamProperties> lists;
  // Handed out in order by row_label without a bounds check; the build uses 10 of the 12.
  std::array<ui::Label, 12> labels;
  SendingEdit folder;
  SendingEdit description;
  std::array<ui::Button, kCommandCount> buttons;
  ui::Label position;
  std::array<widgets::ToggleDesc, 2> lock_descs{};
  std::array<widgets::CToggleButton, 2> locks;
  widgets::NumericDesc count_desc{};
  widgets::CNumericEdit count;
};

// page() casts this back without a check, so nothing but a DigicamPage may be stored here.
widgets::CDialogWindow* g_owner = nullptr;
DigicamFocus g_focus;

DigicamPage* page() { return static_cast<DigicamPage*>(g_owner); }

void show_position() {
  if (DigicamPage* d = page()) {
    char text[48];
    std::snprintf(text, sizeof text, "%d / %d", g_focus.position, g_focus.end);
    d->position.set_text(text);
  }
}

// `argument` is the property number the build put in desc.argument: choosing value 3 in the ISO
// list sends property 0 with 3.
std::int16_t on_property(int state, int argument) {
  (void)reconnect();
  (void)remote::digicam_set_property(argument, state);
  return 0;  // the list takes the choice whatever the camera said
}

std::int16_t on_lock_start(int state, int) {
  digicam_lock_start(state);
  return 0;
}
std::int16_t on_lock_end(int state, int) {
  digicam_lock_end(state);
  return 0;
}

// Step commands return early because digicam_step_focus reconnects by itself; going on would
// connect twice for one press.
void run_command(int command) {
  switch (command) {
    case kStepBack500: digicam_step_focus(-500); return;
    case kStepBack100: digicam_step_focus(-100); return;
    case kStepOn100: digicam_step_focus(100); return;
    case kStepOn500: digicam_step_focus(500); return;
    default: break;
  }
  if (command < kAllImages || command >= kCommandCount) return;
  (void)reconnect();
  switch (command) {
    case kAllImages: (void)remote::digicam_download_all(); break;
    case kLastImage: (void)remote::digicam_download_last(); break;
    case kWithFocus: (void)remote::digicam_trigger(true); break;
    case kWithoutFocus:
    case kCapture: (void)remote::digicam_trigger(false); break;
    case kLiveOn: (void)remote::digicam_set_live_view(true); break;
    case kLiveOff: (void)remote::digicam_set_live_view(false); break;
    default: break;
  }
}

void on_exit(widgets::CDialogWindow* d, int) {
  if (d != nullptr) d->destroy();
}

// The requests of one build: after the first failed exchange no more are
// made, so a camera program that does not answer costs one time-out.
struct BuildAsk {
  bool live = true;
  // Tries again before each request while the link holds, and answers false without trying once it
  // has failed. Callers then skip the request and keep their empty defaults, so the page still
  // gets built.
  bool connect() {
    if (live && !reconnect()) live = false;
    return live;
  }
  // Only a failed link ends the asking; any other status lets the later requests go ahead.
  void took(int status) {
    if (status == remote::kDigicamLinkFailed) live = false;
  }
};

}  // namespace

DigicamFocus& digicam_focus() { return g_focus; }

// Also forgets the locked range and the image count. show_digicam_settings replaces the window but
// keeps g_focus, so a range locked earlier is still there when the page is opened again.
void reset_digicam_page() {
  if (g_owner != nullptr) g_owner->destroy();
  g_owner = nullptr;
  g_focus = DigicamFocus{};
  remote::digicam_close();
}

widgets::CDialogWindow* digicam_window() { return g_owner; }

void show_digicam_settings() {
  if (g_owner != nullptr) g_owner->destroy();
  g_owner = nullptr;
  const widgets::WindowMetrics& m = widgets::window_metrics();
  // With the fallbacks of 14 and 640 the width is max(334, 420) = 420 and the height 27 * 14 =
  // 378.
  const int h = m.row_height > 0 ? m.row_height : 14;
  const int screen = m.screen_width > 0 ? m.screen_width : 640;
  const int width = std::max(screen / 2 + h, 30 * h);
  const int height = 24 * h + 3 * h;
  auto made = std::make_unique<DigicamPage>();
  // Taken before the move: ownership passes on but the object stays where it is, so d is usable
  // once OpenCentered has succeeded.
  DigicamPage* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Digicam Settings", width, height, &g_owner, 0,
                                           nullptr) == nullptr) {
    return;
  }
  if (widgets::widget_state().tavix_colour) d->SetBackColour(widgets::kTavixGreen);
  d->set_command(widgets::kCmdExit, on_exit, 0);
  const int column = width / 5;
  widgets::create_button(d->exit, *d, ui::Rect{2 * column, h, 3 * column, h + h + 4}, "Exit", widgets::kCmdExit,
                         "Cancel the Dialog");
  d->tabs.create(d, ui::Rect{4, 3 * h, width - 4, height - 4}, d->NextControlId());
  d->tabs.show();
  static constexpr std::array<const char*, 3> kTabs{"Settings", "Download", "Focus"};
  for (std::size_t t = 0; t < kTabs.size(); ++t) {
    (void)d->tabs.AddPage(kTabs[t], ui::Rect{4, 3 * h, width - 4, height - 4}, &d->pages[t], d->NextControlId(), false);
  }
  // For a width of 420 this gives left 42, span 336, label_width 134 and button 202 / 2 - 5 = 96.
  // The second button of a pair starts at 42 + 134 + 96 + 10 = 282 and ends at 378, which is left
  // + span, so pairs line up with the full-width rows.
  const int left = width / 10;
  const int span = width * 8 / 10;
  const int label_width = span * 4 / 10;
  const int button = (span - label_width) / 2 - 5;
  const int step = h * 3 / 2;
  BuildAsk ask;

  // Settings: the camera's own lists, each showing its current choice.
  int top = 2 * h;
  for (int n = 0; n < kDigicamProperties; ++n) {
    const auto i = static_cast<std::size_t>(n);
    int status = 0;
    int current = 0;
    if (ask.connect()) {
      current = remote::digicam_get_property_values(n, d->names[i], status);
      ask.took(status);
    }
    // Has to wait until names[i] is complete, as a growing vector may move the characters c_str()
    // points at.
    for (const std::string& s : d->names[i]) d->name_ptrs[i].push_back(s.c_str());
    widgets::ToggleDesc& desc = d->descs[i];
    desc.names = d->name_ptrs[i].data();
    desc.count = static_cast<std::int32_t>(d->name_ptrs[i].size());
    // Brings the reported index into the list: with 5 names a 7 becomes 4 and a -1 becomes 0. With
    // no names the inner max keeps the upper bound at 0, because std::clamp needs a low bound no
    // greater than the high one.
    d->choice[i] = std::clamp(current, 0, std::max(desc.count - 1, 0));
    desc.value = &d->choice[i];
    desc.callback = on_property;
    desc.argument = n;
    d->lists[i].Create(kProperties[i].label, ui::Rect{left, top, left + span, top + h + 4}, &d->pages[0], &desc,
                       d->pages[0].NextControlId(), 0, nullptr, false);
    (void)d->pages[0].tool_tip().AddControlTip(d->lists[i], kProperties[i].tip);
    if (n == kDigicamProperties - 1) d->lists[i].enable(false);
    top += step;
  }

  std::size_t label = 0;
  auto row_label = [&](TabPage& p, const char* text, int y) {
    ui::Label& l = d->labels[label++];
    l.create(&p, ui::Rect{left, y, left + label_width, y + h + 4}, 0xFFFF, text);
    l.set_alignment(ui::kAlignRight | ui::kAlignVCentre | ui::kSingleLine);
    l.show();
  };
  // The command doubles as the control's id, which is how a press comes back to
  // TabPage::on_command.
  auto make_button = [&](TabPage& p, DigicamCommand c, int x, int y, int w) {
    const ButtonText& b = kButtons[static_cast<std::size_t>(c - 1)];
    ui::Button& btn = d->buttons[static_cast<std::size_t>(c)];
    btn.create(&p, ui::Rect{x, y, x + w, y + h + 4}, c, b.text);
    btn.show();
    (void)p.tool_tip().AddControlTip(btn, b.tip);
  };
  auto pair = [&](TabPage& p, DigicamCommand a, DigicamCommand b, int y) {
    make_button(p, a, left + label_width, y, button);
    make_button(p, b, left + label_width + button + 10, y, button);
  };

  // Download.
  TabPage& dl = d->pages[1];
  top = 2 * h;
  std::string folder;
  std::string description;
  if (ask.connect()) {
    int status = 0;
    folder = remote::digicam_get_download_folder(status);
    ask.took(status);
  }
  if (ask.connect()) {
    int status = 0;
    description = remote::digicam_get_description(status);
    ask.took(status);
  }
  // The shoot adds "[S..L..F..]" per image of a series: that part is not shown.
  if (const auto cut = description.find("[S"); cut != std::string::npos) description.resize(cut);
  row_label(dl, "Folder:  ", top);
  d->folder.create(&dl, ui::Rect{left + label_width, top, left + span, top + h + 4}, dl.NextControlId(), folder);
  d->folder.set_max_length(static_cast<int>(remote::kDigicamPathChars) - 1);
  d->folder.show();
  (void)dl.tool_tip().AddControlTip(d->folder, "Set the folder to download images to");
  top += step;
  row_label(dl, "Description:  ", top);
  // Without this, Enter in the field would send the description as the download folder.
  d->description.description = true;
  d->description.create(&dl, ui::Rect{left + label_width, top, left + span, top + h + 4}, dl.NextControlId(),
                        description);
  d->description.set_max_length(static_cast<int>(remote::kDigicamPathChars) - 1);
  d->description.show();
  (void)dl.tool_tip().AddControlTip(d->description, "Set a descriptive name that will be part of the image filename");
  top += step;
  row_label(dl, "Download:  ", top);
  pair(dl, kAllImages, kLastImage, top);
  top += step;
  row_label(dl, "Trigger:  ", top);
  pair(dl, kWithFocus, kWithoutFocus, top);

  // Focus.
  TabPage& fp = d->pages[2];
  top = 2 * h;
  row_label(fp, "Live view:  ", top);
  pair(fp, kLiveOn, kLiveOff, top);
  top += step;
  row_label(fp, "Manual focus:  ", top);
  const int quarter = (span - label_width) / 4;
  // k runs through <<, <, > and >>. With 202 pixels to share, a quarter is 50 and a button 45
  // wide, which leaves a gap of 5.
  for (int k = 0; k < 4; ++k) {
    make_button(fp, static_cast<DigicamCommand>(kStepBack500 + k), left + label_width + k * quarter, top, quarter - 5);
  }
  top += step;
  row_label(fp, "Position:  ", top);
  d->position.create(&fp, ui::Rect{left + label_width, top, left + span, top + h + 4}, 0xFFFF, "0 / 0");
  d->position.set_alignment(ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
  d->position.show();
  (void)fp.tool_tip().AddControlTip(d->position, "Current focus position / End focus position");
  top += step;
  row_label(fp, "Lock:  ", top);
  static constexpr const char* kStart[] = {"Start Unlocked", "Start Locked"};
  static constexpr const char* kEnd[] = {"End Unlocked", "End Locked"};
  const std::array<std::pair<const char* const*, int*>, 2> locks{{{kStart, &g_focus.start_locked}, {kEnd, &g_focus.end_locked}}};
  static constexpr std::array<const char*, 2> kLockTips{"Lock the start focus position", "Lock the end focus position"};
  for (std::size_t k = 0; k < 2; ++k) {
    widgets::ToggleDesc& desc = d->lock_descs[k];
    desc.names = locks[k].first;
    desc.count = 2;
    // The toggle works on the field in g_focus itself. The callback then does what follows from
    // the new state: position, end and buttons.
    desc.value = locks[k].second;
    desc.callback = k == 0 ? on_lock_start : on_lock_end;
    const int x = left + label_width + static_cast<int>(k) * (button + 10);
    d->locks[k].Create(ui::Rect{x, top, x + button, top + h + 4}, &fp, &desc);
    (void)fp.tool_tip().AddControlTip(d->locks[k], kLockTips[k]);
  }
  top += step;
  row_label(fp, "Number of steps:  ", top);
  widgets::NumericDesc& cd = d->count_desc;
  cd.number_type = widgets::kNumInteger;
  cd.digits = 3;
  cd.decimals = 0;
  cd.has_maximum = 1;
  cd.maximum = 20;
  cd.has_minimum = 1;
  cd.minimum = 0;
  cd.value = &g_focus.image_count;
  widgets::number_format(cd);
  d->count.Create(ui::Rect{left + label_width, top, left + label_width + button, top + h + 4}, &fp,
                  fp.NextControlId(), &cd, false);
  (void)fp.tool_tip().AddControlTip(d->count, "Set the number of images to take");
  top += step;
  row_label(fp, "Trigger:  ", top);
  make_button(fp, kCapture, left + label_width, top, button);

  show_position();
  digicam_focus_buttons();
  // The end is counted from the start, so it can be locked only while the start is.
  d->locks[1].enable(g_focus.start_locked != 0);
  d->show();
  d->raise();
  d->FinishBuild();
}

// The step is sent first and counted only once accepted. Without a locked start there is no origin
// to count from, so position stays as it is. With the start locked and position 200, a step of
// -100 gives 100.
void digicam_step_focus(int steps) {
  (void)reconnect();
  // A step the camera refused moves nothing here either.
  if (remote::digicam_focus_step(steps) != 0) return;
  if (g_focus.start_locked != 0) {
    g_focus.position += steps;
    show_position();
  }
  digicam_focus_buttons();
}

// With the start unlocked every step is offered. A locked start forbids going below 0, and a
// locked end forbids going past it as well. With both locked, position 300 and end 700, < and >
// are on, while << (300 < 500) and >> (400 < 500) are off.
void digicam_focus_buttons() {
  DigicamPage* d = page();
  if (d == nullptr) return;
  const DigicamFocus& f = g_focus;
  bool back500 = true, back100 = true, on500 = true, on100 = true;
  if (f.start_locked != 0) {
    back500 = f.position >= 500;
    back100 = f.position >= 100;
    if (f.end_locked != 0) {
      on500 = f.end - f.position >= 500;
      on100 = f.end - f.position >= 100;
    }
  }
  d->buttons[kStepBack500].enable(back500);
  d->buttons[kStepBack100].enable(back100);
  d->buttons[kStepOn100].enable(on100);
  d->buttons[kStepOn500].enable(on500);
}

// Locking and unlocking both begin a new range at 0. Unlocking clears the end lock too, since an
// end has no meaning without the start it is measured from.
void digicam_lock_start(int state) {
  g_focus.start_locked = state;
  if (state == 0) g_focus.end_locked = 0;
  g_focus.end = 0;
  g_focus.position = 0;
  if (DigicamPage* d = page()) {
    d->locks[1].enable(state != 0);
    // The toggle shows g_focus.end_locked, which may just have been cleared without a click on it,
    // so it needs a repaint.
    d->locks[1].invalidate();
  }
  show_position();
  digicam_focus_buttons();
}

// Locking takes the present position as the end: after +500 and +100 from the start the end is
// 600, and both forward buttons go off. Unlocking frees them again.
void digicam_lock_end(int state) {
  g_focus.end_locked = state;
  g_focus.end = state != 0 ? g_focus.position : 0;
  show_position();
  digicam_focus_buttons();
}

ui::Window* digicam_property_list(int n) {
  DigicamPage* d = page();
  return d != nullptr && n >= 0 && n < kDigicamProperties ? &d->lists[static_cast<std::size_t>(n)] : nullptr;
}

ui::Window* digicam_text_field(bool description) {
  DigicamPage* d = page();
  if (d == nullptr) return nullptr;
  return description ? static_cast<ui::Window*>(&d->description) : &d->folder;
}

// Matches the whole text, case included; an unknown text or a closed page gives null.
ui::Window* digicam_button(const std::string& text) {
  DigicamPage* d = page();
  if (d == nullptr) return nullptr;
  for (const ButtonText& b : kButtons) {
    if (text == b.text) return &d->buttons[static_cast<std::size_t>(b.command)];
  }
  return nullptr;
}

ui::Window* digicam_lock(int which) {
  DigicamPage* d = page();
  return d != nullptr && (which == 0 || which == 1) ? &d->locks[static_cast<std::size_t>(which)] : nullptr;
}

std::string digicam_position_text() {
  DigicamPage* d = page();
  return d != nullptr ? d->position.text() : "";
}

ui::Window* digicam_tabs() { return page() != nullptr ? &page()->tabs : nullptr; }

}  // namespace tavix::setup
