/*
 * Builds and runs three setup pages: the encoder test, the rig safety limits and the numeric entry
 * test. A file-level pointer marks each page as open, so a second request just gives it the focus.
 * The encoder page is refreshed from engine readings. The safety side polls axis state words into
 * shared flags, which open the page, drive its indicators and close it after a quiet spell. Window
 * timers and axis words come through a service table whose entries may be empty.
 */
#include "operator/setup/box/hhbsetup_test_pages.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/axisdata.h"
#include "common/log.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_state.h"
#include "operator/setup/common/record_files.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/menu_state.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/coloured_controls.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/radio_box.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/painter.h"

namespace tavix::setup {

namespace {

// These three colours are shared by colour_row and rig_safety_name_colours, so that what is
// reported matches what is painted.
constexpr ui::Colour kAlarmBack = ui::rgb(196, 0, 0);
constexpr ui::Colour kAlarmText = ui::rgb(255, 255, 255);
constexpr ui::Colour kPlainText = ui::rgb(0, 0, 0);
constexpr std::size_t kControllingLen = 55;
// Rows from this index on get no cart name control, which also keeps the index into `cart_names`
// below 16.
constexpr std::size_t kNamedCartRows = 16;

// Either callback may be empty. Without a main window no timer is started or stopped, and without
// a state reader the axis words count as 0.
TestPageServices g_services{};

// Falls back to 14 when the metrics hold no height yet, since a height of 0 would collapse the
// layouts built on it.
int row_height() {
  const int r = widgets::window_metrics().row_height;
  return r > 0 ? r : 14;
}
int screen_width() {
  const int w = widgets::window_metrics().screen_width;
  return w > 0 ? w : 1024;
}
// Takes the engine's configured count, or the SoftAxes setting when the engine has given none. The
// upper clamp keeps the loops inside the flag arrays, which are indexed by axis.
int axis_count() {
  const int n = link::link_state().settings.configured_axes;
  return std::clamp(n > 0 ? n : storage::main_settings().SoftAxes, 0, kRigSafetyAxes);
}
ui::Window* main_window() { return g_services.main_window ? g_services.main_window() : nullptr; }

// Creates, aligns, sets the font and shows in one call, so each label can be laid out on one line
// by its page.
void label(ui::Label& l, ui::Window& p, int id, const ui::Rect& r, const std::string& text, unsigned align) {
  l.create(&p, r, id, text);
  l.set_alignment(align);
  l.set_font(widgets::window_metrics().dialog_font);
  l.show();
}

// ---- Encoder Test ----

struct EncoderRow {
  // Rows are held through pointers in the page, so their controls stay at one address while the
  // row list grows.
  ui::Label name;
  ui::Label position;
  ui::Label lines;
  ui::Button zero;
  ui::Label controlling;
  int channel = 0;
};

struct EncoderPage : widgets::CDialogWindow {
  ui::Button abort;
  std::array<ui::Label, 3> heads;
  std::vector<std::unique_ptr<EncoderRow>> rows;

 protected:
  // Looks for the pressed button among the Zero buttons first and zeroes that row's channel. Other
  // ids, such as Abort, go to the base class, which runs the exit callback.
  void on_command(int id) override {
    for (const auto& r : rows) {
      if (r->zero.id() == id) {
        zero_encoder_channel(r->channel);
        return;
      }
    }
    widgets::CDialogWindow::on_command(id);
  }
};

widgets::CDialogWindow* g_encoder = nullptr;
// Row n has button id 200 + n. Six boards of four rows give at most 24 rows, so the ids run to
// 223.
constexpr int kFirstZeroId = 200;

// The downcast holds because show_encoder_test is the one place that opens a window into
// g_encoder, and it opens an EncoderPage.
EncoderPage* encoder() { return static_cast<EncoderPage*>(g_encoder); }
void on_abort(widgets::CDialogWindow*, int) { close_encoder_test(); }

// ---- Rig safety ----

RigSafetyFlags g_flags{};

// Some of these controls may never be created: the velocity and acceleration boxes exist only on
// the wide page, and the cart name only in the first 16 rows. Code that touches them later has to
// ask `created()` first.
struct SafetyRow {
  widgets::CFStatic name;
  std::array<widgets::CCheckBox, 5> boxes;
  widgets::CFStatic cart_name;
};

struct SafetyPage : widgets::CDialogWindow {
  ui::Button exit;
  widgets::CMultiSelect mode;
  std::array<ui::Label, 7> heads;
  ui::ScrollView scroll;
  std::vector<std::unique_ptr<SafetyRow>> rows;
};

widgets::CDialogWindow* g_safety = nullptr;
// Zero in either coordinate means no position is kept, and the page then opens centred.
ui::Point g_safety_position{0, 0};
// Kept at file level because the mode control is given its address and uses it for as long as the
// page lives.
widgets::ToggleDesc g_mode_desc{};
constexpr std::array<const char*, 5> kModeNames{" Off ", " Axes ", " Carts ", " Velocities ", " Dev Mode "};

SafetyPage* safety() { return static_cast<SafetyPage*>(g_safety); }
int& cart_limits_mode() { return storage::settings_state().bracketing.safety_mode; }
void on_safety_exit(widgets::CDialogWindow*, int) { close_rig_safety_limits(); }
// Does the clean-up that goes with a closed page: keeps its position, clears the open and menu
// marks and stops the timer. The position can be read because close_rig_safety_limits empties
// g_safety only after the destroy.
void on_safety_destroyed(int) {
  if (g_safety != nullptr) g_safety_position = g_safety->last_position();
  g_flags.open = false;
  shell::menu_state().rig_safety_from_menu = false;
  if (ui::Window* m = main_window()) m->kill_timer(shell::TIMER_SAFETY_LIMITS);
}

// Repaints the names in one row from the flags. It does nothing without a page or for a row not
// built yet, so it can be called for an axis at any time.
void colour_row(std::size_t i) {
  SafetyPage* d = safety();
  if (d == nullptr || i >= d->rows.size()) return;
  SafetyRow& r = *d->rows[i];
  const bool alarm = g_flags.alarm[i] != 0;
  r.name.SetColours(alarm ? kAlarmBack : ui::button_face_colour(), alarm ? kAlarmText : kPlainText);
  if (r.cart_name.created()) {
    const bool cart = g_flags.cart_name[i] != 0;
    r.cart_name.SetColours(cart ? kAlarmBack : ui::button_face_colour(), cart ? kAlarmText : kPlainText);
  }
}

// ---- Numeric entry test ----

struct NumericTestPage : widgets::CDialogWindow {
  // The three bit fields and edge boxes show descriptions 0 to 2, and the eight plain fields show
  // 3 to 10.
  std::array<ui::Button, 3> buttons;
  std::array<widgets::CNumericEdit, 3> bits;
  std::array<widgets::CRadioBox, 3> edges;
  std::array<widgets::CNumericEdit, 8> fields;
  ui::Label note;
  ui::Label states_head;
  std::array<ui::Label, 6> states;
};
widgets::CDialogWindow* g_numeric = nullptr;
// The edit controls are given pointers into this array, so it has to outlive the page and cannot
// be local to the function that builds it.
std::array<widgets::NumericDesc, 11> g_numeric_descs{};
float g_preroll_frames = 0;
float g_run_from = 0;
float g_test_base_fps = 25;
float g_test_speed_fps = 25;
int g_move_start_frames = 0;
int g_trigger_point_frames = 0;
constexpr std::array<const char*, 3> kEdgeNames{"Rising", "Both", "Falling"};
constexpr std::array<int, 3> kEdgeValues{0, 1, 2};

// Fills one field description. Negative entry is allowed exactly when the minimum is below 0, so a
// range of -120 to 120 accepts a minus sign and 0 to 25 does not. A label too long for its array
// is cut.
widgets::NumericDesc number(const char* text, int type, int digits, int decimals, float minimum, float maximum,
                            widgets::BoundNumber value) {
  widgets::NumericDesc d{};
  std::snprintf(d.label, sizeof d.label, "%s", text);
  d.number_type = type;
  d.digits = digits;
  d.decimals = decimals;
  d.allow_negative = minimum < 0 ? 1 : 0;
  d.has_minimum = 1;
  d.minimum = minimum;
  d.has_maximum = 1;
  d.maximum = maximum;
  d.value = value;
  d.active_at_run_time = 1;
  // Comes last, after the type, digits and decimals it works from are set.
  widgets::number_format(d);
  return d;
}

}  // namespace

TestPageServices& test_page_services() { return g_services; }
RigSafetyFlags& rig_safety_flags() { return g_flags; }
widgets::CDialogWindow* encoder_test_window() { return g_encoder; }
// Remembers where the operator put the safety page. Moves of other windows and positions at or
// beyond the left or top edge are ignored, as 0 stands for no kept position.
void rig_safety_page_moved(widgets::CDialogWindow* window, int x, int y) {
  if (window == nullptr || window != g_safety || x <= 0 || y <= 0) return;
  g_safety_position = ui::Point{x, y};
  log_info("Dialog Moved to %d %d\n", x, y);
}

widgets::CDialogWindow* rig_safety_window() { return g_safety; }
widgets::CDialogWindow* numeric_entry_test_window() { return g_numeric; }

// Each board that is not -1 adds four rows, mimic boards before auxiliary ones. Names count from 1
// without a break, and channels follow on from `first_mimic_axis`: with 8 mimic rows and a first
// axis of 20, row 8 is "Aux Mimic Ax 9" on channel 28.
std::vector<MimicRow> encoder_test_rows(int first_mimic_axis) {
  const storage::MainSettings& s = storage::main_settings();
  int mimic = 0, aux = 0;
  for (int b : {s.MimicBoard1, s.MimicBoard2, s.MimicBoard3, s.MimicBoard4}) mimic += b != -1 ? 4 : 0;
  for (int b : {s.AuxMimicBoard1, s.AuxMimicBoard2}) aux += b != -1 ? 4 : 0;
  std::vector<MimicRow> rows;
  for (int n = 0; n < mimic + aux; ++n) {
    char t[32];
    std::snprintf(t, sizeof t, n < mimic ? "Mimic Ax %d" : "Aux Mimic Ax %d", n + 1);
    rows.push_back({t, first_mimic_axis + n});
  }
  return rows;
}

std::string encoder_lines_text(float reading) {
  char t[16];
  // The conversion to int drops the fraction towards zero, so 12.9 gives 12 and -12.9 gives -12.
  std::snprintf(t, sizeof t, "%6d", static_cast<int>(reading * 1000.0f));
  return t;
}

// Lists the axes steered by one mimic controller, numbered from 1. It asks the engine for each
// axis's record and passes over those that cannot be read. Two matching axes named Pan and Tilt
// come out as "Pan + Tilt", and the result is cut to 55 characters.
std::string encoder_controlling_text(int controller) {
  std::string text;
  for (int a = 0; a < axis_count(); ++a) {
    Axisdata r{};
    if (link::ctl_get_axis_data(a, &r) != 0 || r.mimic_controller != controller) continue;
    std::string name = fixed_text(r.name);
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    if (!text.empty()) text += " + ";
    text += name;
  }
  if (text.size() > kControllingLen) text.resize(kControllingLen);
  return text;
}

void show_encoder_test() {
  const int first = shell::axis_tables().first_mimic_axis;
  const std::vector<MimicRow> rows = encoder_test_rows(first);
  const int row = row_height();
  const int width = screen_width() / 2;
  const int height = (static_cast<int>(rows.size()) + 3) * row * 2;
  // Started before the test for an open page, so asking for the page again also restarts its
  // timer. A tick that finds no page returns from refresh_encoder_test at once.
  if (ui::Window* m = main_window()) m->set_timer(shell::TIMER_ENCODER_TEST, kEncoderTestMs);
  if (g_encoder != nullptr) {
    g_encoder->set_focus();
    return;
  }
  auto made = std::make_unique<EncoderPage>();
  // The raw pointer is taken before ownership moves to the window. It may be used only after the
  // open has succeeded.
  EncoderPage* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Encoder Test", width, height, &g_encoder, 0, nullptr) ==
      nullptr) {
    return;
  }
  d->SetExitCallback(on_abort);
  const int u = row * 2;
  const int col = width / 8;
  widgets::create_button(d->abort, *d, ui::Rect{width / 2 - col, 6, width / 2 + col, 6 + u}, "Abort", widgets::kCmdExit,
                         "Cancel the Dialog");
  constexpr std::array<const char*, 3> kHeads{"Position", "Lines", "Controlling"};
  for (std::size_t h = 0; h < kHeads.size(); ++h) {
    // The row name takes the first two of eight columns, so the headings start at column 2.
    const int left = static_cast<int>(h + 2) * col;
    label(d->heads[h], *d, d->NextControlId(), ui::Rect{left, 10 + u, left + col, 10 + 2 * u}, kHeads[h],
          ui::kAlignCentre);
  }
  // Without mimic boards only the headings show.
  if (first >= 0) {
    for (std::size_t n = 0; n < rows.size(); ++n) {
      auto r = std::make_unique<EncoderRow>();
      // The channel is kept in the row because the Zero button and the refresh both address the
      // engine by it, not by row number.
      r->channel = rows[n].channel;
      const int top = 14 + 2 * u + static_cast<int>(n) * (u + 2);
      label(r->name, *d, d->NextControlId(), ui::Rect{4, top, 2 * col - 4, top + u}, rows[n].label, ui::kAlignRight);
      label(r->position, *d, d->NextControlId(), ui::Rect{2 * col, top, 3 * col, top + u}, "0.0", ui::kAlignCentre);
      label(r->lines, *d, d->NextControlId(), ui::Rect{3 * col, top, 4 * col, top + u}, "0.0", ui::kAlignCentre);
      r->zero.create(d, ui::Rect{4 * col, top, 5 * col, top + u}, kFirstZeroId + static_cast<int>(n), "Zero");
      r->zero.set_font(widgets::window_metrics().dialog_font);
      r->zero.show();
      // Read once while the page is built; refresh_encoder_test does not update it. Controllers
      // count from 1, so row n asks for n + 1.
      label(r->controlling, *d, d->NextControlId(), ui::Rect{5 * col, top, width - 4, top + u},
            encoder_controlling_text(static_cast<int>(n) + 1), ui::kAlignLeft);
      d->rows.push_back(std::move(r));
    }
  }
  d->show();
  d->FinishBuild();
}

// Updates position and lines for each row with one engine read. Returns early when no page is open
// or there are no mimic axes.
void refresh_encoder_test() {
  EncoderPage* d = encoder();
  if (d == nullptr || shell::axis_tables().first_mimic_axis < 0) return;
  const auto& fields = shell::axis_tables().fields;
  // Uses the first axis's own readout format when it has one, and the generic format when the list
  // is empty or that format is blank.
  const char* format = !fields.empty() && fields[0].format[0] != '\0' ? fields[0].format : shell::kGenericReadoutFormat;
  for (const auto& r : d->rows) {
    float v = 0;
    // A failed read leaves the last good texts in place and goes on to the next row.
    if (link::ctl_get_axis_position(1, r->channel, &v) != 0) continue;
    char t[32];
    std::snprintf(t, sizeof t, format, static_cast<double>(v));
    r->position.set_text(t);
    r->lines.set_text(encoder_lines_text(v));
  }
}

// Sets the channel's present position to 0 in the engine. The page is not touched here, so the new
// reading appears with the next refresh.
void zero_encoder_channel(int channel) {
  const int status = link::ctl_set_axis_position(channel, 0.0f);
  if (status != 0) shell::error_box("Could not zero axis - runstate? %d\n", status);
}

void close_encoder_test() {
  // The timer stops before the window goes, and it is stopped even when no page is open, as the
  // timer may have been started without one.
  if (ui::Window* m = main_window()) m->kill_timer(shell::TIMER_ENCODER_TEST);
  if (g_encoder != nullptr) g_encoder->destroy();
  g_encoder = nullptr;
}

// Gives the text shown in a cell: 0 name, 1 position, 2 lines, any other column the controlling
// axes. A missing page or row gives an empty text.
std::string encoder_test_cell(int row, int column) {
  EncoderPage* d = encoder();
  if (d == nullptr || row < 0 || static_cast<std::size_t>(row) >= d->rows.size()) return "";
  const EncoderRow& r = *d->rows[static_cast<std::size_t>(row)];
  switch (column) {
    case 0: return r.name.text();
    case 1: return r.position.text();
    case 2: return r.lines.text();
    default: return r.controlling.text();
  }
}

// ---- Rig safety ----

void update_rig_safety_flags() {
  // Splits each axis word into its flags. The masked bits are stored as they are, so a set flag
  // can be 2, 8 or 16 and not just 1; test them against 0. A word of 20 gives cart 4, over
  // acceleration 16 and alarm 1.
  for (int i = 0; i < axis_count(); ++i) {
    const auto a = static_cast<std::size_t>(i);
    const int w = g_services.axis_state_word ? g_services.axis_state_word(i) : 0;
    g_flags.on[a] = w & 1;
    g_flags.near[a] = w & 2;
    g_flags.over_velocity[a] = w & 8;
    g_flags.over_acceleration[a] = w & 16;
    g_flags.cart[a] = w & 4;
    g_flags.cart_name[a] = w & 4;
    // Cart is left out: it marks the cart name but does not turn the axis name red.
    g_flags.alarm[a] = (g_flags.on[a] | g_flags.near[a] | g_flags.over_velocity[a] | g_flags.over_acceleration[a]) != 0;
  }
}

// Counts a cart flag as well, so a cart alone is enough to open the page or keep it open although
// it raises no alarm.
bool any_rig_safety_flag() {
  for (int i = 0; i < axis_count(); ++i) {
    const auto a = static_cast<std::size_t>(i);
    if (g_flags.on[a] | g_flags.near[a] | g_flags.over_velocity[a] | g_flags.over_acceleration[a] | g_flags.cart[a]) {
      return true;
    }
  }
  return false;
}

// Compares the flags with the copies made at the last repaint. The alarm needs no copy of its own,
// because it can change only when one of these flags does.
bool rig_safety_flags_changed() {
  for (int i = 0; i < axis_count(); ++i) {
    const auto a = static_cast<std::size_t>(i);
    if (g_flags.on[a] != g_flags.painted_on[a] || g_flags.near[a] != g_flags.painted_near[a] ||
        g_flags.over_velocity[a] != g_flags.painted_velocity[a] ||
        g_flags.over_acceleration[a] != g_flags.painted_acceleration[a] || g_flags.cart[a] != g_flags.painted_cart[a]) {
      return true;
    }
  }
  return false;
}

void show_rig_safety_limits() {
  // The velocity and acceleration columns need a mode above 3. The choice is made at opening, so
  // changing the mode on an open page does not add or remove columns.
  const bool wide = cart_limits_mode() > 3;
  const int row = row_height();
  // Indicator columns 1.5 rows wide (wider when a heading needs it); the two
  // name columns share the rest, and the page widens where the dialog font
  // needs more for the names than its share of the screen leaves them.
  const ui::Font& font = widgets::window_metrics().dialog_font;
  int ind = row * 3 / 2;
  for (const char* head : {"On", "Near", "> Vel", "> Acc", "Cart"}) ind = std::max(ind, ui::measure_text(font, head).width + 6);
  const int indicators = wide ? 5 : 3;
  int name_need = ui::measure_text(font, "Cart Name").width;
  for (std::size_t a = 0; a < kNamedCartRows; ++a) name_need = std::max(name_need, ui::measure_text(font, cart_names[a]).width);
  for (std::size_t a = 0; a < static_cast<std::size_t>(std::max(axis_count(), 0)); ++a) {
    const std::string name = shell::axis_tables().names.size() > a ? shell::axis_tables().names[a] : "Axis " + std::to_string(a + 1);
    name_need = std::max(name_need, ui::measure_text(font, name).width);
  }
  // The rows' scroll bar takes 20 of the width.
  const int width = std::max(screen_width() * (wide ? 40 : 35) / 100, indicators * ind + 2 * row + 2 * (name_need + 8) + 20);
  const int height = 13 * row * 2;
  g_flags.open = true;
  // An open page keeps its size, columns and timer, and only gains the focus.
  if (g_safety != nullptr) {
    g_safety->set_focus();
    return;
  }
  auto made = std::make_unique<SafetyPage>();
  SafetyPage* d = made.get();
  const std::string title = "Rig Safety Limit Information";
  // Opens at the kept position when there is one and centred otherwise.
  widgets::CDialogWindow* opened =
      g_safety_position.x > 0 && g_safety_position.y > 0
          ? widgets::CDialogWindow::Open(std::move(made), title, g_safety_position.x, g_safety_position.y, width,
                                         height, &g_safety, 0, nullptr)
          : widgets::CDialogWindow::OpenCentered(std::move(made), title, width, height, &g_safety, 0, nullptr);
  if (opened == nullptr) {
    // The mark was set before the attempt, so it has to be taken back when no window was made.
    g_flags.open = false;
    return;
  }
  d->SetExitCallback(on_safety_exit);
  d->SetDestroyCallback(on_safety_destroyed, 0);
  const int u = row * 2;
  widgets::create_button(d->exit, *d, ui::Rect{width / 4, 6, 3 * width / 4, 6 + u}, "Exit", widgets::kCmdExit,
                         "Cancel the Dialog");
  // Rebuilt at each opening, and bound straight to the stored safety mode, so a choice made here
  // is what rig_safety_step tests on its next poll.
  g_mode_desc = widgets::ToggleDesc{};
  g_mode_desc.value = &cart_limits_mode();
  g_mode_desc.count = 4;
  g_mode_desc.names = kModeNames.data();
  g_mode_desc.active_at_run_time = 1;
  d->mode.CreateInDialog("Cart Control Limits", ui::Rect{width / 6, 10 + u, 5 * width / 6, 10 + 2 * u}, *d, &g_mode_desc,
                         d->NextControlId(), 0, &cart_limits_mode(), false);
  (void)d->tool_tip().AddControlTip(d->mode, "Use Soft limits on Cart Control");
  // Brings the flags up to date before the rows are made, so the boxes and name colours start out
  // right.
  update_rig_safety_flags();
  // Heading row.
  const int name_w = std::max(row * 2, (width - 20 - indicators * ind - 2 * row) / 2);
  // The headings must follow the order in which the row loop places its controls. The wide page
  // uses all seven labels and the narrow one five.
  std::vector<std::pair<const char*, int>> heads{{"Axis", name_w}, {"On", ind}, {"Near", ind}};
  if (wide) {
    heads.emplace_back("> Vel", ind);
    heads.emplace_back("> Acc", ind);
  }
  heads.emplace_back("Cart", ind);
  heads.emplace_back("Cart Name", name_w);
  const int head_top = 14 + 2 * u;
  int x = row;
  for (std::size_t h = 0; h < heads.size(); ++h) {
    label(d->heads[h], *d, d->NextControlId(), ui::Rect{x, head_top, x + heads[h].second, head_top + row + 2},
          heads[h].first, ui::kAlignCentre);
    x += heads[h].second;
  }
  const int axes = axis_count();
  const int scroll_top = head_top + row + 4;
  d->scroll.create(d, ui::Rect{0, scroll_top, width, height - 4}, d->NextControlId());
  // The height covers the rows at row + 2 each, which is also the step between them. At least one
  // row is counted, so the scrolled area never has zero height.
  d->scroll.set_total_size(ui::Size{width - 20, (row + 2) * std::max(axes, 1)});
  d->scroll.show();
  for (int i = 0; i < axes; ++i) {
    const auto a = static_cast<std::size_t>(i);
    auto r = std::make_unique<SafetyRow>();
    // Measured from the top of the scroll view, which is the parent of the row controls, and not
    // from the page.
    const int top = i * (row + 2);
    int cx = row;
    r->name.CreatePlain(shell::axis_tables().names.size() > a ? shell::axis_tables().names[a] : "Axis " + std::to_string(i + 1),
                        ui::kAlignCentre, ui::Rect{cx, top, cx + name_w, top + row}, &d->scroll, 1000 + i);
    cx += name_w;
    // The boxes point straight at the shared flags, so a repaint is enough to show a new state.
    // The order here must match the one in refresh_rig_safety_limits, which finds a box by the
    // same index.
    std::array<std::int32_t*, 5> bound{&g_flags.on[a], &g_flags.near[a], &g_flags.over_velocity[a],
                                        &g_flags.over_acceleration[a], &g_flags.cart[a]};
    for (std::size_t b = 0; b < 5; ++b) {
      // A skipped box takes no space, so Cart moves up next to Near on the narrow page while
      // keeping index 4.
      if (!wide && (b == 2 || b == 3)) continue;
      r->boxes[b].CreatePlain("", ui::Rect{cx, top, cx + ind, top + row}, &d->scroll, bound[b],
                              2000 + i * 5 + static_cast<int>(b));
      r->boxes[b].enable(false);  // indicators: the operator does not tick them
      cx += ind;
    }
    if (a < kNamedCartRows) {
      r->cart_name.CreatePlain(cart_names[a], ui::kAlignCentre, ui::Rect{cx, top, cx + name_w, top + row}, &d->scroll,
                               3000 + i);
    }
    // The row has to be in the list before colour_row is called, since that looks it up there.
    d->rows.push_back(std::move(r));
    colour_row(a);
  }
  d->show();
  d->FinishBuild();
  // Started last, so a tick cannot find a half-built page.
  if (ui::Window* m = main_window()) m->set_timer(shell::TIMER_SAFETY_LIMITS, kRigSafetyMs);
}

// Repaints just the boxes whose flag differs from the painted copy, then brings the copy up to
// date. The copies are updated even without a page.
void refresh_rig_safety_limits() {
  if (!rig_safety_flags_changed()) return;
  SafetyPage* d = safety();
  for (int i = 0; i < axis_count(); ++i) {
    const auto a = static_cast<std::size_t>(i);
    const std::array<std::pair<std::int32_t*, std::int32_t*>, 5> flags{{
        {&g_flags.on[a], &g_flags.painted_on[a]},
        {&g_flags.near[a], &g_flags.painted_near[a]},
        {&g_flags.over_velocity[a], &g_flags.painted_velocity[a]},
        {&g_flags.over_acceleration[a], &g_flags.painted_acceleration[a]},
        {&g_flags.cart[a], &g_flags.painted_cart[a]},
    }};
    for (std::size_t b = 0; b < flags.size(); ++b) {
      if (*flags[b].first == *flags[b].second) continue;
      // On the narrow page the velocity and acceleration boxes were not created; they are passed
      // over here while their copies are still updated.
      if (d != nullptr && a < d->rows.size() && d->rows[a]->boxes[b].created()) d->rows[a]->boxes[b].invalidate();
      *flags[b].second = *flags[b].first;
    }
    colour_row(a);
  }
}

// Destroying the window runs on_safety_destroyed. With no window the same clean-up is called
// directly, so the menu mark and the timer are cleared either way.
void close_rig_safety_limits() {
  if (g_safety != nullptr) {
    g_safety->destroy();
  } else {
    on_safety_destroyed(0);
  }
  g_safety = nullptr;
}

void close_rig_safety_limits_if_open() {
  if (g_safety != nullptr) close_rig_safety_limits();
}

// Does one poll: reads the flags, then opens the page or counts towards closing it. Any flag
// restarts the count, so the quiet polls must follow one another without a break.
void rig_safety_step() {
  update_rig_safety_flags();
  if (any_rig_safety_flag()) {
    g_flags.quiet_polls = 0;
    // In modes 0 and 1 the flags are still kept up to date, but the page does not open by itself.
    if (g_safety == nullptr && cart_limits_mode() > 1) show_rig_safety_limits();
    return;
  }
  // A page opened from the menu stays until the operator closes it, so its quiet polls are not
  // counted.
  if (g_safety == nullptr || shell::menu_state().rig_safety_from_menu) {
    g_flags.quiet_polls = 0;
    return;
  }
  // Closes once the count exceeds the limit and not when it reaches it: with a limit of 50 the
  // 51st quiet poll closes the page.
  if (++g_flags.quiet_polls > kRigSafetyQuietPolls) {
    g_flags.quiet_polls = 0;
    close_rig_safety_limits_if_open();
  }
}

// Makes the same choice as colour_row without needing a page. An axis outside the flag array gets
// the plain colours.
std::pair<ui::Colour, ui::Colour> rig_safety_name_colours(int axis) {
  const bool alarm = axis >= 0 && axis < kRigSafetyAxes && g_flags.alarm[static_cast<std::size_t>(axis)] != 0;
  return {alarm ? kAlarmBack : ui::button_face_colour(), alarm ? kAlarmText : kPlainText};
}

// ---- Numeric entry test ----

void show_numeric_entry_test() {
  if (g_numeric != nullptr) {
    g_numeric->set_focus();
    return;
  }
  Inpdata& in = storage::settings_state().config.inputs;
  // A speed of 0 stands for not set and is replaced in the stored inputs themselves, before the
  // field is bound to it.
  if (in.timecode_speed_fps == 0) in.timecode_speed_fps = storage::main_settings().DefaultFps;
  const int row = row_height();
  const int width = screen_width() * 7 / 10;
  const int height = 16 * row * 2;
  auto made = std::make_unique<NumericTestPage>();
  NumericTestPage* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Test Numeric Entry Widgets", width, height, &g_numeric, 0,
                                           nullptr) == nullptr) {
    return;
  }
  const int u = row * 2;
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Save", 10520, "Save Inputs Setup"},
      {"Apply", 10521, "Accept Inputs Setup"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(d->buttons, kButtons, *d, width, width / 5, 6);
  using widgets::BoundNumber;
  // The order matters: entries 0 to 2 go to the bit fields, the rest to the paired fields, and
  // `kTips` uses the same index. Each entry is bound by address, so the fields work directly on
  // the settings or on this page's own values.
  g_numeric_descs = {
      number("Move Input Bit", widgets::kNumInteger, 2, 0, 0, 5, BoundNumber(&in.move_input_bit)),
      number("Camera Input Bit", widgets::kNumInteger, 2, 0, 0, 5, BoundNumber(&in.camera_input_bit)),
      number("Forward Step Input Bit", widgets::kNumInteger, 2, 0, 0, 5, BoundNumber(&in.step_input_bit)),
      number("Preroll length (frames)", widgets::kNumReal, 2, 3, 0, 25, BoundNumber(&g_preroll_frames)),
      number("Run from", widgets::kNumInteger, 6, 0, 0, 999999, BoundNumber(&g_run_from)),
      number("Timecode Base FPS", widgets::kNumReal, 2, 3, -120, 120, BoundNumber(&in.timecode_base_fps)),
      number("Timecode Speed FPS", widgets::kNumReal, 3, 3, -500, 500, BoundNumber(&in.timecode_speed_fps)),
      number("Test Base FPS", widgets::kNumReal, 2, 2, 24, 30, BoundNumber(&g_test_base_fps)),
      number("Test Speed FPS", widgets::kNumReal, 3, 2, 0.1f, 500, BoundNumber(&g_test_speed_fps)),
      number("Move Start", widgets::kNumInteger, 6, 0, 0, 999999, BoundNumber(&g_move_start_frames)),
      number("Trigger Point", widgets::kNumInteger, 6, 0, 0, 999999, BoundNumber(&g_trigger_point_frames)),
  };
  // The value behind it is a float, so the type is changed to real with no decimals. The format
  // has to be worked out again, as it was made for an integer.
  g_numeric_descs[4].number_type = widgets::kNumReal;  // a frame number held as a real
  g_numeric_descs[4].decimals = 0;
  widgets::number_format(g_numeric_descs[4]);
  g_numeric_descs[10].read_only = 1;
  // These two fields work on whole-number copies, taken afresh at each opening and before the
  // controls below are created.
  g_move_start_frames = in.move_start;
  g_trigger_point_frames = in.trigger_point;
  constexpr std::array<const char*, 11> kTips{
      "Input bit that triggers move", "Input bit that triggers camera", "Input bit for forward stepping",
      "Preroll time in frames at move speed", "Frame from which move is being run",
      "Timecode base, usually 24,25,29.97 or 30", "Speed timecode is being played at",
      "Timecode base, usually 24,25,29.97 or 30", "Speed timecode is being played at",
      "Timecode matching start frame of move", "Timecode at which to trigger move"};
  // Pairs each input bit with its edge setting, in the same order as the first three descriptions.
  std::array<int*, 3> edges{&in.move_edge, &in.camera_edge, &in.step_edge};
  const int half = (width - 30) / 2;
  int top = 12 + u;
  for (std::size_t i = 0; i < 3; ++i) {
    d->bits[i].CreateInDialog(ui::Rect{8, top, 8 + half, top + u}, *d, &g_numeric_descs[i], false);
    (void)d->tool_tip().AddControlTip(d->bits[i], kTips[i]);
    d->edges[i].Create("Edge:", 3, kEdgeNames.data(), kEdgeValues.data(), edges[i],
                       ui::Rect{16 + half, top, 16 + 2 * half, top + u}, d, 0, false);
    (void)d->tool_tip().AddControlTip(d->edges[i], "Define the triggering edge");
    top += u + 4;
  }
  std::size_t f = 0;
  // `i` walks the descriptions from 3 while `f` walks the controls from 0. Even `f` goes to the
  // left column and odd `f` to the right.
  for (std::size_t i = 3; i < g_numeric_descs.size(); ++i, ++f) {
    // Two fields stand above the note, so it starts on a new line with the pair just finished.
    if (i == 5) {
      label(d->note, *d, d->NextControlId(), ui::Rect{8, top, width - 8, top + u},
            "Values only valid on precalced move at correct speed", ui::kAlignCentre);
      top += u + 4;
    }
    const int left = f % 2 == 0 ? 8 : 16 + half;
    d->fields[f].CreateInDialog(ui::Rect{left, top, left + half, top + u}, *d, &g_numeric_descs[i], false);
    if (g_numeric_descs[i].read_only != 0) d->fields[f].SetReadOnly(true);
    (void)d->tool_tip().AddControlTip(d->fields[f], kTips[i]);
    // Moves down after the right-hand field, or after the last one so that an odd number of fields
    // would still leave its row.
    if (f % 2 == 1 || i + 1 == g_numeric_descs.size()) top += u + 4;
  }
  label(d->states_head, *d, d->NextControlId(), ui::Rect{8, top, width - 8, top + u}, "Input Trigger States",
        ui::kAlignCentre);
  top += u + 2;
  for (int c = 0; c < 3; ++c) {
    // The width is multiplied by the column before dividing by 3, so rounding does not build up
    // from column to column.
    const int left = 8 + c * (width - 16) / 3;
    label(d->states[static_cast<std::size_t>(c)], *d, d->NextControlId(), ui::Rect{left, top, left + (width - 16) / 3, top + u},
          std::to_string(c + 1), ui::kAlignCentre);
    label(d->states[static_cast<std::size_t>(c + 3)], *d, d->NextControlId(),
          ui::Rect{left, top + u, left + (width - 16) / 3, top + 2 * u}, "Open", ui::kAlignCentre);
  }
  d->show();
  d->FinishBuild();
}

// The pages close before the shared state is cleared. Destroying the safety page writes its last
// position and uses the service table to stop its timer, so clearing first would leave an old
// position behind and the timer running.
void reset_test_pages() {
  close_encoder_test();
  close_rig_safety_limits();
  if (g_numeric != nullptr) g_numeric->destroy();
  g_numeric = nullptr;
  g_flags = RigSafetyFlags{};
  g_safety_position = ui::Point{0, 0};
  g_services = TestPageServices{};
}

}  // namespace tavix::setup
