/*
 * Edits picture overlay and timecode settings on three dialog pages and sends them to the display
 * as numbered fields. The overlay pages edit one shared working copy; Use stores it in a layer's
 * record, and the send functions read that record, so storing has to come first. Layer 0's record
 * is read from the frameout settings, those of the other layers from g.layers. The timecode page
 * has no working copy and binds its controls straight to the timecoder settings. Pad moves go to
 * the display at once, without waiting for Use.
 */
#include "operator/setup/devices/overlay_pages.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <memory>
#include <vector>

#include "common/log.h"
#include "common/seam.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/setup/common/setup_form.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/position_pad.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"

namespace tavix::setup {

namespace {

constexpr int kFieldPauseMs = 20;
constexpr int kLayerZero = 0;

// Display fields.
enum Field : int {
  // These numbers go out unchanged as the first argument of ctl_set_display_field, so renumbering
  // one here addresses a different field of the display.
  kReset = 0, kClear = 1, kBlink = 2, kHorizontal = 3, kVertical = 5, kTextColour = 6, kBackColour = 7,
  kOnAndHold = 8, kShowTime = 9, kShowDate = 10, kInvert = 11, kSpare13 = 13, kSpare14 = 14, kFontSize = 15,
  kTcHorizontal = 67, kTcVertical = 69, kTcTextColour = 70, kTcBackColour = 71, kTcBurnIn = 72, kTcPalNtsc = 75,
  kTcReadSource = 76, kTcMode = 78, kTcGenerator = 129, kTcBase = 143,
};

// The "Video" field: Enter sends the text.
struct VideoText : ui::Edit {
  void on_key(const ui::KeyEvent& e) override;
};

// One type serves all three pages, and each page creates just the controls it needs. Code that
// reaches video or transparency through a page must first ask created().
struct OverlayPage : widgets::CDialogWindow {
  std::array<ui::Button, 5> buttons;
  SetupForm form;
  widgets::CPosWnd pad;
  ui::Label video_label;
  VideoText video;
  ui::Label transparency_label;
  struct Slider : ui::Slider {
    // A slide changes the working copy and sends nothing.
    void on_slide(int position) override { overlay_state().working.v[ovl::kTransparency] = position; }
  } transparency;
  // The pad keeps reading its ranges through pointers to these, so they belong to the page and not
  // to the function that builds it. The timecode page binds the g_tc_ pair instead.
  float x_max = 64, y_max = 128;
};

OverlayState g;
OverlayHooks g_hooks;
float g_tc_x_max = 64, g_tc_y_max = 128;

int frame_out() { return storage::main_settings().FrameOut; }

void pause() { seam::run(g_hooks.pause_ms, "OverlayHooks::pause_ms", kFieldPauseMs); }

// The result of the call is dropped, so a field that fails to go out does not stop the ones after
// it.
void field(int number, int value, int layer) { (void)link::ctl_set_display_field(number, value, layer); }

// An update of the DX2200 is held on layer 0 while its fields change.
template <class F>
void held(F&& send) {
  // The hold is opened and closed on layer 0 even when send changes another layer. Calls must not
  // be nested: the inner closing 1 would end the outer hold too early.
  field(kOnAndHold, 0, kLayerZero);
  send();
  field(kOnAndHold, 1, kLayerZero);
}

void refresh_position_fields() {
  // Both overlay pages show the same working copy, so a move on one has to be redrawn on the other
  // if it is open as well.
  for (widgets::CDialogWindow* w : {g.dx2200, g.overlay}) {
    auto* p = static_cast<OverlayPage*>(w);
    if (p == nullptr) continue;
    p->form.refresh();
    p->pad.invalidate();
  }
}

void VideoText::on_key(const ui::KeyEvent& e) {
  // Typed text reaches g.text when Return goes down; the release of the key is ignored. Use sends
  // g.text too, so it sends the last text entered and not one still being typed.
  if (e.down && (e.key == ui::kKeyReturn)) {
    g.text = text().substr(0, kOverlayTextChars);
    send_overlay_text();
  }
}

void on_overlay_save(widgets::CDialogWindow*, int) {
  seam::run(g_hooks.save_overlay, "OverlayHooks::save_overlay");
}
void on_timecode_save(widgets::CDialogWindow*, int) {
  seam::run(g_hooks.save_timecode, "OverlayHooks::save_timecode");
}
void on_use_dx(widgets::CDialogWindow*, int) { use_dx2200_overlay(); }
void on_use_video(widgets::CDialogWindow*, int) { use_video_overlay(); }
void on_use_timecode(widgets::CDialogWindow*, int) { use_timecode_settings(); }
void on_reset(widgets::CDialogWindow*, int) { reset_overlay(); }
void on_clear(widgets::CDialogWindow*, int) { clear_overlay(); }
// The float argument of these four is ignored and the bound variable is read instead, so that
// variable must already hold the new value when they are called.
void on_x(float) { overlay_x_changed(); }
void on_y(float) { overlay_y_changed(); }
void on_tc_x(float) { field(kTcHorizontal, storage::timecoder_settings().horizontal_position, kLayerZero); }
void on_tc_y(float) { field(kTcVertical, storage::timecoder_settings().vertical_position, kLayerZero); }

int row_height() {
  const int r = widgets::window_metrics().row_height;
  return r > 0 ? r : 14;
}
int screen_width() {
  const int w = widgets::window_metrics().screen_width;
  return w > 0 ? w : 640;
}

OverlayPage* open_page(const char* title, int width, int height, widgets::CDialogWindow** owner) {
  auto made = std::make_unique<OverlayPage>();
  // Taken before the move, because ownership passes to OpenCentered. When that returns null, this
  // pointer must not be used, hence the null result.
  OverlayPage* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), title, width, height, owner, 0, nullptr) == nullptr) {
    return nullptr;
  }
  if (widgets::widget_state().tavix_colour) d->SetBackColour(widgets::kTavixGreen);
  return d;
}

void top_buttons(OverlayPage& d, int width, widgets::DialogCallback save, widgets::DialogCallback use, bool reset_clear) {
  d.SetSaveCallback(save, 0);
  d.SetApplyCallback(use, 0);
  static constexpr std::array<widgets::ButtonSpec, 3> kTop{{
      {"Save", widgets::kCmdSave, "Save the settings"},
      {"Use", widgets::kCmdApply, "Send the settings to the display"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  // The five buttons of a page are shared out here: 0 to 2 for this row, 3 and 4 for the optional
  // second one.
  widgets::create_button_row(std::span<ui::Button>(d.buttons.data(), 3), kTop, d, width, width * 3 / 10, 4);
  if (!reset_clear) return;
  d.SetExtra1Callback(on_reset, 0);
  d.SetExtra2Callback(on_clear, 0);
  static constexpr std::array<widgets::ButtonSpec, 2> kSecond{{
      {"Reset", widgets::kCmdExtra1, "Reset the display"},
      {"Clear", widgets::kCmdExtra1 + 1, "Clear the display"},
  }};
  // With a row height of 14 the second row starts at 4 + 28 + 8 = 40, and pages that have it begin
  // their form at 4 + 56 + 20 = 80. The timecode page has one row and begins its form at 4 + 28 +
  // 12 = 44. Changing the offsets here means changing those starts as well.
  widgets::create_button_row(std::span<ui::Button>(d.buttons.data() + 3, 2), kSecond, d, width, width * 2 / 5,
                             4 + 2 * row_height() + 8);
}

// The pad over the whole width, `rows` form rows high, bound to a pair of values.
void place_pad(OverlayPage& d, int rows, int* x, int* y, float* x_max, float* y_max, std::function<void()> moved) {
  // Taking the rows from the form moves its position on, so the next field lands below the pad.
  const ui::Rect r = d.form.take_rows(rows);
  (void)d.pad.Create(r, &d);
  // Values and ranges are passed as pointers, so what they point to has to outlive the pad.
  // Callers pass members of g or of the page, settings, and globals.
  d.pad.BindValues(x, y);
  d.pad.BindRanges(x_max, y_max);
  d.pad.SetScale(0.99f, 0.99f);
  d.pad.SetOnDrop([moved = std::move(moved)](widgets::CPosWnd&) { moved(); });
  d.pad.show();
  (void)d.tool_tip().AddControlTip(d.pad, "Drag the point to position the display");
}

const std::vector<const char*> kColours{" White ", " Black ", " Red ", " Light Red ", " Pink ", " Green ",
                                        " Light Green ", " Blue ", "Light Blue ", " Brown ", " Light Brown "};

}  // namespace

OverlayState& overlay_state() { return g; }
OverlayHooks& overlay_hooks() { return g_hooks; }

void reset_overlay_pages() {
  // Open pages go first, since their controls are bound to members of g. The list holds copies of
  // the three pointers, so the loop does not depend on what a destroy does to g.
  for (widgets::CDialogWindow* w : {g.dx2200, g.overlay, g.timecode}) {
    if (w != nullptr) w->destroy();
  }
  g = OverlayState{};
  g_hooks = OverlayHooks{};
}

Overlaydata first_layer_from_settings() {
  const storage::FrameoutSettings& s = storage::frameout_settings();
  // This and first_layer_to_settings carry the same eleven values in opposite directions. A value
  // added to one alone would be lost on the way through the settings.
  Overlaydata d;
  d.v[ovl::kOn] = s.overlay_on;
  d.v[ovl::kTextColour] = s.text_colour;
  d.v[ovl::kBackColour] = s.background_colour;
  d.v[ovl::kTransparency] = s.background_transparency;
  d.v[ovl::kHorizontal] = s.horizontal_position;
  d.v[ovl::kVertical] = s.vertical_position;
  d.v[ovl::kFontSize] = s.font_size;
  d.v[ovl::kBlink] = s.blink;
  d.v[ovl::kInvert] = s.invert_display;
  d.v[ovl::kShowTime] = s.show_time;
  d.v[ovl::kShowDate] = s.show_date;
  return d;
}

void first_layer_to_settings(const Overlaydata& d) {
  // Changes the settings object and starts no save; saving is left to the Save button's hook.
  storage::FrameoutSettings& s = storage::frameout_settings();
  s.overlay_on = d.v[ovl::kOn];
  s.text_colour = d.v[ovl::kTextColour];
  s.background_colour = d.v[ovl::kBackColour];
  s.background_transparency = d.v[ovl::kTransparency];
  s.horizontal_position = d.v[ovl::kHorizontal];
  s.vertical_position = d.v[ovl::kVertical];
  s.font_size = d.v[ovl::kFontSize];
  s.blink = d.v[ovl::kBlink];
  s.invert_display = d.v[ovl::kInvert];
  s.show_time = d.v[ovl::kShowTime];
  s.show_date = d.v[ovl::kShowDate];
}

namespace {
// The record of a layer: layer 0's lives in the "Frameout.ini" settings.
Overlaydata layer_record(int layer) {
  // For layer 0 the settings win over g.layers[0], so a change made to them elsewhere is picked
  // up.
  return layer == kLayerZero ? first_layer_from_settings() : g.layers[static_cast<std::size_t>(layer)];
}
void set_layer_record(int layer, const Overlaydata& d) {
  // Layer 0 is written to both places because both are read: layer_record takes it from the
  // settings, select_overlay_layer from g.layers.
  g.layers[static_cast<std::size_t>(layer)] = d;
  if (layer == kLayerZero) first_layer_to_settings(d);
}
// The layer index is bound to a control on the page, so it is brought into range before it is used
// as an array index.
int current_layer() { return std::clamp(g.current_layer, 0, kOverlayLayers - 1); }
}  // namespace

void send_dx2200_overlay() {
  const int layer = current_layer();
  // The stored record is sent, not the working copy; edits that have not been stored yet do not go
  // out.
  const Overlaydata r = layer_record(layer);
  held([&] {
    for (const auto& [number, value] : std::to_array<std::pair<int, int>>({
             {kVertical, r.v[ovl::kVertical]},
             {kHorizontal, r.v[ovl::kHorizontal]},
             {kTextColour, r.v[ovl::kTextColour]},
             {kBackColour, r.v[ovl::kBackColour]},
             {kOnAndHold, r.v[ovl::kOn]},
             {kSpare14, 0},
             {kSpare13, 0},
             {kFontSize, r.v[ovl::kFontSize]},
         })) {
      field(number, value, layer);
      // The pause follows each of the eight fields, which asks for 8 * 20 = 160 ms in all while
      // the hold is open.
      pause();
    }
  });
}

void send_video_overlay() {
  const Overlaydata r = first_layer_from_settings();
  // The hold is opened by hand here instead of through held, because the list below ends with the
  // record's own on value. An overlay that is switched off therefore ends at 0, where held would
  // end at 1.
  field(kOnAndHold, 0, kLayerZero);
  std::vector<std::pair<int, int>> fields{{kVertical, r.v[ovl::kVertical]}, {kHorizontal, r.v[ovl::kHorizontal]}};
  // With kFrameOutHorita nine fields are sent, with other devices five.
  if (frame_out() == kFrameOutHorita) {
    fields.insert(fields.end(), {{kBlink, r.v[ovl::kBlink]},
                                 {kShowTime, r.v[ovl::kShowTime]},
                                 {kShowDate, r.v[ovl::kShowDate]},
                                 {kInvert, r.v[ovl::kInvert]}});
  }
  fields.insert(fields.end(), {{kTextColour, r.v[ovl::kTextColour]},
                               {kBackColour, r.v[ovl::kBackColour]},
                               {kOnAndHold, r.v[ovl::kOn]}});
  for (const auto& [number, value] : fields) {
    field(number, value, kLayerZero);
    pause();
  }
  // The text goes out after the hold has ended, and an empty text turns into a clear of the
  // display.
  send_overlay_text();
}

void send_overlay_text() {
  log_level(6, "Text before is %s -\n", g.text.c_str());
  // The text is cut and upper-cased in place, so a page opened later shows the changed form: "take
  // 1" becomes "TAKE 1". Characters other than a to z stay as they are.
  if (g.text.size() > kOverlayTextChars) g.text.resize(kOverlayTextChars);
  for (char& c : g.text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  log_level(6, "Text after is %s -\n", g.text.c_str());
  // An empty text is not sent as such; the current layer is cleared instead.
  if (g.text.empty()) {
    clear_overlay();
  } else {
    (void)link::ctl_show_display_text(g.text.c_str());
  }
}

void use_dx2200_overlay() {
  // The shown layer's record takes the working copy and is the one sent.
  set_layer_record(current_layer(), g.working);
  send_dx2200_overlay();
}

void use_video_overlay() {
  // Layer 0 is stored whatever layer is current, because send_video_overlay reads that one.
  set_layer_record(kLayerZero, g.working);
  send_video_overlay();
}

void overlay_pad_moved() {
  // The pad is bound to the working copy, so the new position is read from there. No record is
  // written here; that is left to Use or to a change of layer.
  const int layer = current_layer();
  if (frame_out() == kFrameOutDx2200) {
    // Holding the display around the pair makes both coordinates take effect in one update.
    held([&] {
      field(kHorizontal, g.working.v[ovl::kHorizontal], layer);
      field(kVertical, g.working.v[ovl::kVertical], layer);
    });
  } else {
    field(kHorizontal, g.working.v[ovl::kHorizontal], layer);
    field(kVertical, g.working.v[ovl::kVertical], layer);
  }
  // The number fields do not follow the pad by themselves, so they are refreshed after the move.
  refresh_position_fields();
}

void overlay_x_changed() {
  // The position comes from the working copy, so it goes out before Use has stored it in a record.
  held([] { field(kHorizontal, g.working.v[ovl::kHorizontal], current_layer()); });
}
void overlay_y_changed() {
  held([] { field(kVertical, g.working.v[ovl::kVertical], current_layer()); });
}
void reset_overlay() {
  // Reset and clear act on the display alone. The working copy and the records stay, so Use can
  // send the same settings again.
  held([] { field(kReset, 0, current_layer()); });
}
void clear_overlay() {
  held([] { field(kClear, 0, current_layer()); });
}

std::int16_t select_overlay_layer(int index, int) {
  // An index out of range returns 1 and changes nothing; 0 means the layer was switched.
  if (index < 0 || index >= kOverlayLayers) return 1;
  // The edits are put away under the layer being left, so this has to run before current_layer
  // moves on. Writing to g.layers directly leaves the settings untouched when layer 0 is left; Use
  // is what stores it there.
  g.layers[static_cast<std::size_t>(current_layer())] = g.working;
  g.current_layer = index;
  g.working = g.layers[static_cast<std::size_t>(index)];
  if (auto* p = static_cast<OverlayPage*>(g.dx2200)) {
    p->form.refresh();
    p->pad.invalidate();
    // The slider is not part of the form, so refreshing the form does not move it and its position
    // is set separately.
    p->transparency.set_position(g.working.v[ovl::kTransparency]);
  }
  return 0;
}

void use_timecode_settings() {
  const storage::TimecoderSettings& t = storage::timecoder_settings();
  // Remembers the mode that was sent, which can differ from the one in the settings once the user
  // picks another and has not pressed Use.
  g.active_timecode_mode = t.timecode_mode;
  for (const auto& [number, value] : std::to_array<std::pair<int, int>>({
           {kTcMode, t.timecode_mode},
           {kTcBurnIn, t.burn_in_timecode},
           {kTcPalNtsc, t.pal_ntsc},
           {kTcVertical, t.vertical_position},
           {kTcHorizontal, t.horizontal_position},
           {kTcTextColour, t.text_colour},
           {kTcBackColour, t.background_colour},
           {kTcReadSource, t.read_tc_source},
           {kTcGenerator, t.generator_on},
           {kTcBase, t.timecode_base},
       })) {
    // The ten timecode fields go to layer 0 with neither a hold nor a pause between them.
    field(number, value, kLayerZero);
  }
}

void timecode_pad_moved() {
  // The pad has already written its position into these settings, so they are simply read back and
  // sent.
  const storage::TimecoderSettings& t = storage::timecoder_settings();
  field(kTcHorizontal, t.horizontal_position, kLayerZero);
  field(kTcVertical, t.vertical_position, kLayerZero);
  if (auto* p = static_cast<OverlayPage*>(g.timecode)) p->form.refresh();
}

void download_display_fields() {
  // Brings the copy of layer 0 in line with the settings, so that switching layers later starts
  // from the same values.
  g.layers[kLayerZero] = first_layer_from_settings();
  if (frame_out() == kFrameOutDx2200) {
    // This sends the record of the current layer, while the branch below sends layer 0. With
    // kFrameOutOff nothing is sent.
    send_dx2200_overlay();
  } else if (frame_out() != kFrameOutOff) {
    send_video_overlay();
  }
}

void show_transparency_setup() {
  // A page that is already open is raised and keeps its unsent edits; going on would overwrite the
  // working copy.
  if (g.dx2200 != nullptr) {
    g.dx2200->raise();
    return;
  }
  g.working = layer_record(kLayerZero);
  g.current_layer = 0;
  // Positions never stored show the middle of the range's start.
  if (g.working.v[ovl::kHorizontal] == 0) g.working.v[ovl::kHorizontal] = 100;
  if (g.working.v[ovl::kVertical] == 0) g.working.v[ovl::kVertical] = 100;
  const int row = row_height();
  const int width = SetupForm::width_for(std::max(screen_width() / 3, 360), {"Text Colour: ", "Bg Colour: ", "Layer: "});
  const int height = 15 * (row + 6) + width * 9 / 11;
  OverlayPage* d = open_page("DX2200 Setup", width, height, &g.dx2200);
  if (d == nullptr) return;
  // The same limits are given to X Pos and Y Pos below. Change them together, or the pad and the
  // number fields would allow different positions.
  d->x_max = 1920;
  d->y_max = 1080;
  top_buttons(*d, width, on_overlay_save, on_use_dx, true);
  SetupForm& f = d->form;
  f.begin(*d, 4 + 4 * row + 20, width, row + 2);
  static const std::vector<const char*> kLayerNames{" Frame Count ", " Text 1 ", " Text 2 "};
  widgets::CMultiSelect& layer = f.choice("Layer: ", &g.current_layer, kLayerNames, "Overlay layer to edit");
  // The descriptor is looked up by label, so this call has to use the label the choice was made
  // with.
  if (widgets::ToggleDesc* t = f.toggle("Layer: ")) t->active_at_run_time = 1;
  layer.SetOnSelect(select_overlay_layer);
  f.new_row();
  (void)f.check("FrameOut On", &g.working.v[ovl::kOn], "Overlay on or off");
  (void)f.heading("Position on Screen");
  place_pad(*d, 8, &g.working.v[ovl::kHorizontal], &g.working.v[ovl::kVertical], &d->x_max, &d->y_max,
            overlay_pad_moved);
  (void)f.number({"X Pos", &g.working.v[ovl::kHorizontal], false, 1, 1920, 0, "Horizontal position", true, true});
  (void)f.number({"Y Pos", &g.working.v[ovl::kVertical], false, 1, 1080, 0, "Vertical position", true, true});
  (void)f.number({"Font Size", &g.working.v[ovl::kFontSize], false, 1, 8, 0, "Font size", true, true});
  f.new_row();
  for (const char* label : {"Text Colour: ", "Bg Colour: "}) {
    // The first letter tells the two labels apart, and whatever does not start with T is bound to
    // the background colour. A third label would need another test.
    int* value = label[0] == 'T' ? &g.working.v[ovl::kTextColour] : &g.working.v[ovl::kBackColour];
    (void)f.choice(label, value, kColours, label[0] == 'T' ? "Text colour" : "Background colour");
    if (widgets::ToggleDesc* t = f.toggle(label)) t->active_at_run_time = 1;
  }
  const ui::Rect r = f.take_rows(2);
  widgets::create_label(d->transparency_label, *d, ui::Rect{r.left, r.top, r.right, r.top + row}, "Transparency",
                        ui::kAlignCentre);
  d->transparency.create(d, ui::Rect{r.left, r.top + row + 2, r.right, r.bottom}, d->NextControlId());
  d->transparency.set_range(0, 100);
  d->transparency.set_steps(1, 5);
  // No variable is bound to the slider: it gets its starting position here and reports back
  // through on_slide.
  d->transparency.set_position(g.working.v[ovl::kTransparency]);
  d->transparency.show();
  d->show();
  d->raise();
  d->FinishBuild();
}

void show_video_overlay_setup() {
  if (g.overlay != nullptr) {
    g.overlay->raise();
    return;
  }
  g.working = layer_record(kLayerZero);
  const bool horita = frame_out() == kFrameOutHorita;
  // Decides between the two colour choices with the text field and the single Invert choice;
  // blink, time and date depend on horita alone.
  const bool with_text = horita || frame_out() == kFrameOutDx2200;
  const int row = row_height();
  const int width = SetupForm::width_for(std::max(screen_width() / 4, 360), {"Text Colour: ", "Bg Colour: ", "Invert: "});
  // With a row of 14 and a width of 360 this is 320 + 270 + 84 = 674 for the longer form and 200 +
  // 270 + 84 = 554 for the shorter.
  const int height = (horita ? 16 : 10) * (row + 6) + width * 3 / 4 + 6 * row;
  OverlayPage* d = open_page("Frame Overlay Setup", width, height, &g.overlay);
  if (d == nullptr) return;
  // These must match the limits of X Pos and Y Pos below, 64 and 128.
  d->x_max = 64;
  d->y_max = 128;
  top_buttons(*d, width, on_overlay_save, on_use_video, true);
  SetupForm& f = d->form;
  f.begin(*d, 4 + 4 * row + 20, width, row + 2);
  (void)f.check("FrameOut On", &g.working.v[ovl::kOn], "Overlay on or off");
  (void)f.heading("Position on Screen");
  place_pad(*d, 6, &g.working.v[ovl::kHorizontal], &g.working.v[ovl::kVertical], &d->x_max, &d->y_max,
            overlay_pad_moved);
  // On this page a changed number is sent at once through its handler, without waiting for Use.
  f.number({"X Pos", &g.working.v[ovl::kHorizontal], false, 1, 64, 0, "Horizontal position", true, true}).SetOnChange(on_x);
  f.number({"Y Pos", &g.working.v[ovl::kVertical], false, 1, 128, 0, "Vertical position", true, true}).SetOnChange(on_y);
  const auto free_list = [&f](const char* label, int* value, std::vector<const char*> names) {
    (void)f.choice(label, value, std::move(names), "");
    if (widgets::ToggleDesc* t = f.toggle(label)) t->active_at_run_time = 1;
  };
  if (with_text) {
    free_list("Text Colour: ", &g.working.v[ovl::kTextColour], {" Black ", " White "});
    free_list("Bg Colour: ", &g.working.v[ovl::kBackColour], {"Off", "On"});
  } else {
    free_list("Invert: ", &g.working.v[ovl::kInvert], {"Off", "On"});
  }
  if (horita) {
    (void)f.check("Blink?", &g.working.v[ovl::kBlink], "Blink the display");
    (void)f.check("Show Time?", &g.working.v[ovl::kShowTime], "Show the time");
    (void)f.check("Show Date?", &g.working.v[ovl::kShowDate], "Show the date");
  }
  if (with_text) {
    const ui::Rect r = f.take_rows(1);
    const int half = (r.left + r.right) / 2;
    widgets::create_label(d->video_label, *d, ui::Rect{r.left, r.top, half, r.bottom}, "Video", ui::kAlignRight);
    d->video.create(d, ui::Rect{half + 4, r.top, r.right, r.bottom}, d->NextControlId(), g.text);
    // The same limit is applied again when Return is pressed and when the text is sent.
    d->video.set_max_length(static_cast<int>(kOverlayTextChars));
    d->video.show();
    (void)d->tool_tip().AddControlTip(d->video, "Text to show; Enter sends it");
  }
  d->show();
  d->raise();
  d->FinishBuild();
}

void show_timecode_setup() {
  if (g.timecode != nullptr) {
    g.timecode->raise();
    return;
  }
  // The controls below point into these settings, so an edit changes them at once, before Save or
  // Use is pressed.
  storage::TimecoderSettings& t = storage::timecoder_settings();
  const int row = row_height();
  // The division is done in float and then truncated: a screen of 1920 gives 698, one of 640 gives
  // 232, which is raised to 360.
  const int width = SetupForm::width_for(std::max(static_cast<int>(static_cast<float>(screen_width()) / 2.75f), 360),
                                         {"Comparator Mode: ", "TC Display: ", "Text Colour: ", "Bg Colour: "});
  const int height = 15 * (row + 6) + width * 3 / 4 + 4 * row;
  OverlayPage* d = open_page("Timecode Setup", width, height, &g.timecode);
  if (d == nullptr) return;
  top_buttons(*d, width, on_timecode_save, on_use_timecode, false);
  SetupForm& f = d->form;
  f.begin(*d, 4 + 2 * row + 12, width, row + 2);
  const auto free_list = [&f](const char* label, int* value, std::vector<const char*> names) {
    (void)f.choice(label, value, std::move(names), "");
    if (widgets::ToggleDesc* td = f.toggle(label)) td->active_at_run_time = 1;
  };
  (void)f.check("Burn In", &t.burn_in_timecode, "Burn the timecode into the picture");
  free_list("Comparator Mode: ", &t.timecode_mode, {"Off", "TC Comparator", "Store Trigger TC", "Store Start TC", "Output Timecode"});
  free_list("Mode: ", &t.pal_ntsc, {" NTSC ", " PAL "});
  free_list("TC Display: ", &t.read_tc_source, {" External ", " Internal "});
  (void)f.heading("Position on Screen");
  // The ranges are globals here, holding 64 and 128 like the limits of the two number fields
  // below.
  place_pad(*d, 6, &t.horizontal_position, &t.vertical_position, &g_tc_x_max, &g_tc_y_max, timecode_pad_moved);
  f.number({"Horiz. Pos", &t.horizontal_position, true, 1, 64, 0, "Horizontal position", true, true}).SetOnChange(on_tc_x);
  f.number({"Vert. Pos", &t.vertical_position, true, 1, 128, 0, "Vertical position", true, true}).SetOnChange(on_tc_y);
  free_list("Text Colour: ", &t.text_colour, {" White ", " Black "});
  free_list("Bg Colour: ", &t.background_colour, {"Off", "On"});
  (void)f.check("Generator", &t.generator_on, "Timecode generator on");
  free_list("Base: ", &t.timecode_base, {" Tavix ", " 24.00 ", " 25.00 ", " 29.976 ", " 30.00 "});
  d->show();
  d->raise();
  d->FinishBuild();
}

void show_overlay_setup() {
  if (frame_out() == kFrameOutDx2200) {
    show_transparency_setup();
  } else {
    show_video_overlay_setup();
  }
}

ui::Window* overlay_page_control(widgets::CDialogWindow* page, std::string_view label) {
  auto* d = static_cast<OverlayPage*>(page);
  // The page is compared with the three open ones before anything is read through the cast
  // pointer, so a dialog of another type gives null.
  if (d == nullptr || (page != g.dx2200 && page != g.overlay && page != g.timecode)) return nullptr;
  if (label == "pad") return &d->pad;
  // Not all pages create the text field and the slider, so these two are checked; the pad is
  // placed on all three.
  if (label == "Video") return d->video.created() ? &d->video : nullptr;
  if (label == "Transparency") return d->transparency.created() ? &d->transparency : nullptr;
  return d->form.control(label);
}

}  // namespace tavix::setup
