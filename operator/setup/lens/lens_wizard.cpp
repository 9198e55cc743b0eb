/*
 * Walks the operator through calibrating the lens of head 0 in up to six steps, the last two
 * optional, and keeps the result in one wizard object that the pages share. Each page turns its
 * fields into that object's lens and axis records on Next or Finish and sends them to the
 * controller at once, so positions read later already use the new settings. The files are written
 * only on Finish. Because the controller changes along the way, the state found at the start is
 * saved before the first page shows, and Cancel sends it back.
 */
#include "operator/setup/lens/lens_wizard.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <span>
#include <memory>
#include <optional>
#include <string>

#include "common/blank.h"
#include "common/le_bytes.h"
#include "common/log.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_status.h"
#include "operator/link/lens_records.h"
#include "operator/setup/lens/lens_calibration.h"
#include "operator/setup/common/lens_files.h"
#include "operator/setup/lens/lens_setup_page.h"
#include "operator/setup/common/record_files.h"
#include "operator/shell/lens_loader.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/storage_messages.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/menus.h"

namespace tavix::setup {

namespace ids = wizard_ids;

namespace {

constexpr int kPageTimer = 20;
// Four readings a second, so a value stored with the right mouse button can be up to a quarter of
// a second old.
constexpr int kPageTimerMs = 250;
constexpr int kFlagCartControl = 21;
// Command id of lens 0 in the lens menu; lens n has the id 301 + n, so lens 4 is 305.
constexpr int kLensMenuFirst = 301;
constexpr const char* kBoxCaption = "Tavix";

// Which lens axis of head 0 an axis record stands for.
enum Role { kFocus = 0, kZoom = 1, kIris = 2 };

// Gives -1 both for a role with no axis and for a table entry outside the axis table, so a caller
// needs just one test, axis < 0, before it uses the result as an axis number.
int head0_axis(Role r) {
  const link::AxisTableState& t = link::axis_table_state();
  const int axis = r == kFocus ? t.focus[0] : r == kZoom ? t.zoom[0] : t.iris[0];
  return axis >= 0 && axis < static_cast<int>(link::kAxisTableSize) ? axis : -1;
}

void error_message(const std::string& text) {
  shell::message_windows().message_box(kBoxCaption, text, shell::BoxIcon::Error);
}
void information_message(const std::string& text) {
  shell::message_windows().message_box(kBoxCaption, text, shell::BoxIcon::Information);
}

std::string number_text(float v) {
  // 48 bytes hold the longest float that "%f" can print: a sign, 39 digits, the point, six
  // decimals and the terminator.
  char text[48];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(v));
  return text;
}

// A field's number: empty or not a number is refused (the field gets the
// focus back); `blank_ok` takes an empty field as a blank value.
std::optional<float> field_value(ui::Edit& field, bool blank_ok = false) {
  std::string t = field.text();
  // For a field of spaces alone the first erase empties the text; the second search then finds
  // nothing, and npos + 1 wraps to 0, so erasing from 0 on the empty string does no harm.
  t.erase(0, t.find_first_not_of(" \t"));
  t.erase(t.find_last_not_of(" \t") + 1);
  if (t.empty() && blank_ok) return blank_float();
  char* end = nullptr;
  // The whole text must be used up, so "12mm" is refused where strtof alone would return 12. The
  // finite test also refuses "inf", "nan" and numbers too large for a float, which strtof turns
  // into infinity.
  const float v = std::strtof(t.c_str(), &end);
  if (t.empty() || end == nullptr || *end != '\0' || !std::isfinite(v)) {
    error_message("Please enter a number.");
    field.set_focus();
    return std::nullopt;
  }
  return v;
}

// A field that also takes a bound float: a right-button click writes the
// float into it ("%f"), as the positions of the calibration are stored.
class StoreEdit : public ui::Edit {
 public:
  // Keeps the address, not the number: the click writes what the float holds at that moment. The
  // float must therefore outlive the field, which holds here because the pages point it at their
  // own member.
  void point_at(const float* value) { value_ = value; }

 protected:
  void on_mouse(const ui::MouseEvent& e) override {
    if (value_ != nullptr && e.button == ui::MouseButton::Right && e.action == ui::MouseAction::Press) {
      set_text(number_text(*value_));
      // Marks the click as dealt with once the number is in the field. Other mouse events, and
      // right clicks on a field with no float bound, are left unmarked.
      e.consumed = true;
    }
  }

 private:
  const float* value_ = nullptr;
};

// Passes a choice on to a callback, so that a page can react with a lambda instead of a class of
// its own for each box. A box without a callback just keeps its selection.
class ChoiceBox : public ui::ComboBox {
 public:
  std::function<void(int)> chosen;

 protected:
  void on_choice(int index) override {
    if (chosen) chosen(index);
  }
};

class LensWizard;

// A page laid out in code in dialog units of the controls' font, top to
// bottom: texts wrap over the page's width.
class Page : public ui::WizardPage {
 public:
  Page(LensWizard& w, int step) : wizard(w), step_(step) {}
  int step() const { return step_; }
  LensWizard& wizard;

 protected:
  // Has to run first in on_init_page: the font, the row and line heights, the margin and the
  // starting y that the other layout helpers count from are set here.
  void begin() {
    font_ = ui::control_font();
    const ui::Size base = ui::dialog_base_units(font_);
    line_ = std::max(base.height, 8);
    row_ = du(0, 0, 0, 13).height();
    margin_ = du(0, 0, 7, 0).width();
    width_ = client_size().width;
    y_ = du(0, 0, 0, 6).height();
  }
  // Converts dialog units to pixels for the controls' font, so the layout grows with the font.
  // Widths and heights are taken from the resulting rectangle.
  ui::Rect du(int x, int y, int w, int h) const { return ui::dialog_units(font_, x, y, w, h); }
  int text_width(const std::string& t) const { return ui::measure_text(font_, t).width; }
  int right() const { return width_ - margin_; }

  // A group heading.
  void heading(const std::string& text) {
    ui::Label& l = labels_.emplace_back();
    (void)l.create(this, ui::Rect{margin_, y_, right(), y_ + row_}, 0, text);
    l.set_alignment(ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
    ui::Font bold = font_;
    bold.weight = 700;
    l.set_font(bold);
    l.show();
    y_ += row_;
  }
  // A wrapped paragraph.
  ui::Label& para(const std::string& text, int indent = 0) {
    const int left = margin_ + indent;
    // The floor of 40 pixels keeps the division below sound on a very narrow page, where the room
    // left after the indent could be zero or negative.
    const int room = std::max(right() - left, 40);
    int lines = 0;
    std::size_t from = 0;
    // Counts the lines each newline-separated piece will need, at least one per piece, so an empty
    // piece still takes a line. With a room of 380 pixels, a piece 400 wide counts as 500 and
    // gives (500 + 379) / 380 = 2 lines. The <= lets an empty text go round once.
    while (from <= text.size()) {
      const std::size_t to = std::min(text.find('\n', from), text.size());
      const int w = text_width(text.substr(from, to - from));
      // Word wrap breaks before the room is full: keep a fifth spare.
      lines += std::max(1, (w * 5 / 4 + room - 1) / room);
      from = to + 1;
    }
    // A little room above, so a text does not touch the row before it.
    y_ += line_ / 4;
    ui::Label& l = labels_.emplace_back();
    const int h = lines * line_ + line_ / 2;
    (void)l.create(this, ui::Rect{left, y_, right(), y_ + h}, 0, text);
    l.set_alignment(ui::kAlignLeft | ui::kAlignTop);
    l.show();
    y_ += h + line_ / 3;
    return l;
  }
  // A label at `x` with its field after it on the current row; the row is
  // not advanced (next_row does).
  template <typename E>
  E& field_at(E& e, int x, const std::string& label, int id, int field_du) {
    // The label gets its own text width plus a gap of 6 units, and the field starts where the
    // label ends, so fields on different rows do not line up in a column.
    const int lw = text_width(label) + du(0, 0, 6, 0).width();
    ui::Label& l = labels_.emplace_back();
    (void)l.create(this, ui::Rect{x, y_, x + lw, y_ + row_}, 0, label);
    l.set_alignment(ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
    l.show();
    const int fw = du(0, 0, field_du, 0).width();
    (void)e.create(this, ui::Rect{x + lw, y_ + 1, x + lw + fw, y_ + row_ - 1}, id);
    e.show();
    // Lets the caller put the next control on the same row, starting from the right edge of this
    // one. The label was appended just before, so labels_.back() is this field's label when the
    // call returns.
    last_right_ = x + lw + fw;
    return e;
  }
  ui::Edit& edit(const std::string& label, int id, int indent = 0, int field_du = 60) {
    return field_at(edits_.emplace_back(), margin_ + indent, label, id, field_du);
  }
  StoreEdit& store_edit(const std::string& label, int id, const float* value, int indent = 0, int field_du = 60) {
    StoreEdit& e = field_at(stores_.emplace_back(), margin_ + indent, label, id, field_du);
    e.point_at(value);
    // The right button stores the position in these fields, so the edit control's own context menu
    // is switched off.
    e.set_default_menu(false);
    return e;
  }
  ui::CheckBox& check(const std::string& label, int id, int x) {
    ui::CheckBox& c = checks_.emplace_back();
    // The 20 extra units leave room for the tick box beside the text.
    const int w = text_width(label) + du(0, 0, 20, 0).width();
    (void)c.create(this, ui::Rect{x, y_, x + w, y_ + row_}, id, label);
    c.set_text(label);
    c.show();
    last_right_ = x + w;
    return c;
  }
  ui::Button& button(const std::string& label, int id, int x) {
    ui::Button& b = buttons_.emplace_back();
    // At least 60 units wide, so that short captions still give buttons of even size; longer
    // captions widen the button.
    const int w = std::max(du(0, 0, 60, 0).width(), text_width(label) + du(0, 0, 12, 0).width());
    (void)b.create(this, ui::Rect{x, y_, x + w, y_ + du(0, 0, 0, 14).height()}, id, label);
    b.set_text(label);
    b.show();
    last_right_ = x + w;
    return b;
  }
  ChoiceBox& choice(const std::string& label, int id, int x, int field_du, std::initializer_list<const char*> items) {
    ChoiceBox& c = field_at(choices_.emplace_back(), x, label, id, field_du);
    for (const char* i : items) c.add_item(i);
    return c;
  }
  // Moves down by one row plus a gap in dialog units. Controls placed before this call share the
  // current row.
  void next_row(int extra_du = 2) { y_ += row_ + du(0, 0, 0, extra_du).height(); }
  int gap() const { return du(0, 0, 10, 0).width(); }

  void on_timer(int id) override {
    if (id == kPageTimer) tick();
  }
  // Called on each timer event while the page's timer runs; pages that follow an axis override it
  // to refresh the position their store fields are bound to.
  virtual void tick() {}
  void start_timer() { set_timer(kPageTimer, kPageTimerMs); }
  // Stops the polling when the page is left, so just the page in front asks for the axis position.
  // A page that polls starts its timer again in on_set_active.
  void on_kill_active() override { kill_timer(kPageTimer); }

  ui::Font font_;
  int line_ = 13, row_ = 20, margin_ = 10, width_ = 400, y_ = 0, last_right_ = 0;
  // Deques, because the pages keep pointers to these controls and the windows must stay where they
  // were created: emplace_back on a deque does not move the elements already there, as a vector
  // would.
  std::deque<ui::Label> labels_;
  std::deque<ui::Edit> edits_;
  std::deque<StoreEdit> stores_;
  std::deque<ui::CheckBox> checks_;
  std::deque<ui::Button> buttons_;
  std::deque<ChoiceBox> choices_;

 private:
  int step_;
};

// Picks the lens slot and its basic data. Nothing is sent to the controller until Next, which
// checks the axes needed, sets the focus defaults and makes this lens the current one.
class Step1 : public Page {
 public:
  using Page::Page;
  void on_init_page() override;
  void on_set_active() override;
  bool on_wizard_next() override;
  void on_command(int id) override;
  void choose(int slot);

  ChoiceBox* slot = nullptr;
  ui::Edit* name = nullptr;
  ui::Edit* focal = nullptr;
  ui::CheckBox *moves = nullptr, *snorkel = nullptr, *rolls = nullptr, *zoom = nullptr, *iris = nullptr;
  // Set once a slot has been read successfully; Next stays off and is refused until then.
  bool chosen = false;
};

// Works out the focus scaling and lens factor from three points: infinity, which is position zero,
// a half-way point and the closest focus. It also sets the focus axis's limits and, on request,
// its mimic settings.
class Step2 : public Page {
 public:
  using Page::Page;
  void on_init_page() override;
  void on_set_active() override;
  bool on_wizard_next() override;
  void on_command(int id) override;
  void tick() override;
  void enable_optional();
  bool focus_calculation(float p1, float p2, float t1, float t2);

  // Both values come from the same reading: the limit buttons take the display one, the store
  // fields the internal one.
  float polled = 0;    // the focus axis's position, display units
  float internal = 0;  // the same in internal units
  StoreEdit *half = nullptr, *close = nullptr;
  ui::Edit *half_target = nullptr, *close_target = nullptr;
  ui::Label *half_label = nullptr, *close_label = nullptr;
  ui::CheckBox* optional = nullptr;
  ui::Label* optional_text = nullptr;
  ui::Button *set_min = nullptr, *set_max = nullptr;
  ChoiceBox *style = nullptr, *controller = nullptr;
};

// Takes the measure offsets and the optional infinity offset. The controls for the infinity offset
// are enabled together by the check box.
class Step3 : public Page {
 public:
  using Page::Page;
  void on_init_page() override;
  void on_set_active() override;
  bool on_wizard_next() override;
  void on_command(int id) override;
  void tick() override;
  void enable_infinity();

  float internal = 0;
  ui::Edit *measure = nullptr, *optical = nullptr, *normal = nullptr;
  ui::CheckBox* infinity = nullptr;
  std::array<ui::Window*, 4> infinity_controls{};
  StoreEdit* infinity_offset = nullptr;
};

// Takes the view and nodal offsets. It is the last page, with Finish in place of Next, when
// neither optional step was asked for.
class Step4 : public Page {
 public:
  using Page::Page;
  void on_init_page() override;
  void on_set_active() override;
  bool on_wizard_next() override { return take(); }
  bool on_wizard_finish() override;
  bool take();

  ui::Edit *view = nullptr, *x = nullptr, *y = nullptr, *z = nullptr;
};

// Steps 5 (zoom) and 6 (iris): a table of positions and values.
class TableStep : public Page {
 public:
  TableStep(LensWizard& w, int step, Role r) : Page(w, step), role(r) {}
  void on_init_page() override;
  void on_set_active() override;
  bool on_wizard_next() override;
  bool on_wizard_finish() override;
  void on_command(int id) override;
  void tick() override;
  void enable_rows();
  // The zoom table has 12 rows and the iris table 10. The control arrays are sized for 12, so on
  // the iris page their last two entries stay null and loops must stop at rows().
  int rows() const { return role == kZoom ? 12 : 10; }
  bool take_rows(std::span<float> positions, std::span<float> values, int& n);
  bool zoom_calculation();
  bool iris_finish();

  Role role;
  float internal = 0;
  std::array<StoreEdit*, 12> positions{};
  std::array<ui::Edit*, 12> values{};
  std::array<ui::Label*, 12> numbers{};
  ChoiceBox* count = nullptr;
};

// Owns the pages and the data they work on. Data moves one way: fields to the lens and records
// here, from here to the controller, and on Finish to the files. Changes to an axis record should
// go through store(), which also notes that Cancel has something to put back.
class LensWizard : public ui::WizardSheet {
 public:
  LensWizard()
      : step1(*this, 1), step2(*this, 2), step3(*this, 3), step4(*this, 4), step5(*this, 5, kZoom),
        step6(*this, 6, kIris) {}

  Step1 step1;
  Step2 step2;
  Step3 step3;
  Step4 step4;
  TableStep step5;
  TableStep step6;

  Lensdata lens{};
  std::array<Axisdata, 3> records{};  // focus, zoom, iris of head 0
  // These two decide which optional pages are in the sheet, and later which axis records are
  // stored and written.
  bool zoom_step = false;
  bool iris_step = false;
  // Set when a limit button was pressed. Step 2 then keeps that limit instead of the automatic
  // one, provided the optional settings are still ticked.
  bool min_by_hand = false;
  bool max_by_hand = false;

  // What Cancel puts back.
  struct Saved {
    WorkingLens working;
    int current = -1;
    storage::LensSlot current_record;
    // The axis numbers as they were at the start. Saved records belong to these axes, so a role
    // that has been moved to another axis since is not marked for putting back.
    std::array<int, 3> axes{-1, -1, -1};
    std::array<Axisdata, 3> records{};
    std::array<bool, 3> sent{};
    // Where each axis stood before its first Direct Zero (blank: not zeroed).
    std::array<float, 3> before_zero{};
    bool lens_sent = false;
    bool current_changed = false;
  } saved;

  // A Direct Zero of role r's axis: the first one keeps where the axis
  // stood, so that Cancel can put its reference back.
  void remember_zero(Role r, int axis) {
    const auto k = static_cast<std::size_t>(r);
    // Later zeros are ignored because by then the position is counted from the first zero, not
    // from the reference the axis had at the start. If the reading fails the entry stays blank,
    // and Cancel leaves the reference alone.
    if (k >= saved.before_zero.size() || !is_blank_value(saved.before_zero[k]) || saved.axes[k] != axis) return;
    float at = blank_float();
    if (link::ctl_get_axis_position(1, axis, &at) == 0) saved.before_zero[k] = at;
  }

  void remember() {
    // Blank rather than 0 marks an axis that was not zeroed, since 0 is a position an axis can
    // really have stood at.
    saved.before_zero.fill(blank_float());
    saved.working = working_lens();
    const shell::LensTable& t = shell::lens_table();
    saved.current = t.current;
    saved.current_record = t.current_record;
    for (int r = 0; r < 3; ++r) {
      const int axis = head0_axis(static_cast<Role>(r));
      saved.axes[static_cast<std::size_t>(r)] = axis;
      if (axis >= 0) (void)link::tio_download_axis(axis, &saved.records[static_cast<std::size_t>(r)]);
    }
  }

  Axisdata& record(Role r) { return records[static_cast<std::size_t>(r)]; }

  // Stores the wizard's record of a lens axis in the controller.
  void store(Role r) {
    // Does nothing for a role without an axis, so callers need not test first. The call gets a
    // copy, and whatever it leaves in the copy becomes the wizard's record, so the two stay in
    // step.
    const int axis = head0_axis(r);
    if (axis < 0) return;
    mark_sent(r, axis);
    Axisdata sent = record(r);
    (void)link::tio_set_axis_record(axis, &sent, 1);
    record(r) = sent;
  }
  void mark_sent(Role r, int axis) {
    const auto k = static_cast<std::size_t>(r);
    if (saved.axes[k] == axis) saved.sent[k] = true;
  }

  void send_lens(bool with_axes) {
    // Set before the call and whatever its result, so Cancel sends the old lens back even if this
    // one arrived only in part. The copy keeps the call from altering the wizard's lens.
    saved.lens_sent = true;
    Lensdata sent = lens;
    (void)link::tio_download_lens(0, &sent, &working_lens().axes, with_axes);
  }

  void apply_lens_axis_defaults(int axis) {
    if (axis < 0) return;
    // Focus is tested last so that it wins when one axis number is assigned to more than one role;
    // an axis that matches no role is treated as focus as well.
    Role role = kFocus;
    if (axis == head0_axis(kZoom)) role = kZoom;
    if (axis == head0_axis(kIris)) role = kIris;
    if (axis == head0_axis(kFocus)) role = kFocus;
    Axisdata& a = record(role);
    (void)read_axis_dbf(&a, axis);
    (void)link::tio_download_axis(axis, &a);
    // The record read above is the base, and only the fields set below change. Both scales matter
    // to the positions stored later: with the focus values, a display position of 200 is 200 / 20
    // * 0.005 = 0.05 internal.
    const bool focus = role == kFocus;
    a.internal_scale = focus ? 0.005f : 10.0f;
    a.display_scale = focus ? 20.0f : 10.0f;
    // Limits this wide keep the old ones from stopping the axis while the operator drives it to
    // the calibration points. The steps narrow them again from the stored positions.
    a.max_limit = 9999.0f;
    a.min_limit = -9999.0f;
    a.max_velocity = 10.0f;
    a.max_acceleration = 20.0f;
    a.max_jerk = 0.0f;
    a.goto_velocity = 0.3f;
    a.goto_acceleration = 0.3f;
    a.run_factor = 0.9f;
    a.preroll_factor = 0.85f;
    a.postroll_factor = 0.85f;
    // Keeps the existing coefficients where they are moderate and pulls the rest to the nearest
    // end: 2 becomes 5, 12 stays, 40 becomes 30.
    for (std::size_t g = 0; g < 3; ++g) a.coeffdata[g] = std::clamp(a.coeffdata[g], 5.0f, 30.0f);
    mark_sent(role, axis);
    Axisdata sent = a;
    (void)link::tio_set_axis_record(axis, &sent, 1);
    a = sent;
  }

  // The lens menu's entry of lens n.
  static void mark_menu(int n, bool on, const std::string* text = nullptr) {
    shell::CMainWindow* main = shell::main_window();
    ui::MenuBar* bar = main != nullptr ? main->menu_bar() : nullptr;
    // Quietly does nothing when there is no main window or menu bar, or when the lens has no entry
    // in the menu.
    if (bar == nullptr || n < 0 || !bar->has(kLensMenuFirst + n)) return;
    if (text != nullptr) bar->set_item_text(kLensMenuFirst + n, *text);
    bar->set_checked(kLensMenuFirst + n, on);
  }
  static std::string table_name(int n) {
    const shell::LensTable& t = shell::lens_table();
    return n >= 0 && static_cast<std::size_t>(n) < t.names.size() ? t.names[static_cast<std::size_t>(n)] : "";
  }

  // Sends `l` as head 0's lens; with Cartesian control on, the carts are set
  // up again at the new nodal point.
  void send_as_current(const Lensdata& l, std::array<Axisdata, 4>* axes, bool with_axes) {
    int mode = 0;
    (void)link::tio_get_flag(kFlagCartControl, &mode);
    // Cartesian control is off while the lens changes and comes back with its former mode only
    // after the axes have been set up for the new lens. When it was off to begin with, neither the
    // set-up nor the flag is touched.
    if (mode != 0) (void)link::tio_set_flag(kFlagCartControl, 0);
    Lensdata sent = l;
    (void)link::tio_download_lens(0, &sent, axes, with_axes);
    if (mode != 0) {
      (void)link::ctl_init_xyz(0);
      log_info("Init XYZs at new position\n");
      (void)link::tio_set_flag(kFlagCartControl, mode);
    }
  }

  // Moves the check mark and the current lens number over to the lens being calibrated. The menu
  // entry shows the name just typed, although the name table still has the old one until Finish;
  // restore() relies on that to put the old text back.
  void make_current() {
    shell::LensTable& t = shell::lens_table();
    mark_menu(t.current, false);
    t.current = lens.lens_number;
    saved.current_changed = true;
    saved.lens_sent = true;
    send_as_current(lens, nullptr, false);
    const std::string text = lens_menu_text(lens.lens_number, fixed_text(lens.lens_name));
    mark_menu(lens.lens_number, true, &text);
  }

  // Finish: the lens to lens.dbf, the records to axis.dbf. False (reported
  // by the writers) keeps the wizard open. The lens goes first: a lens file
  // that may not be written then leaves axis.dbf as it was too.
  bool write(std::initializer_list<Role> roles) {
    WorkingLens& w = working_lens();
    if (!write_lens_dbf(&lens, &w.axes, static_cast<std::int16_t>(lens.lens_number))) return false;
    for (Role r : roles) {
      const int axis = head0_axis(r);
      if (axis >= 0 && write_axis_dbf(&record(r), axis) != 1) return false;
    }
    // Reached only when every file has been written. Until then the table keeps the old name and
    // record, so a failed Finish followed by Cancel can still return to them.
    shell::LensTable& t = shell::lens_table();
    const int n = lens.lens_number;
    t.current = n;
    if (n >= 0 && static_cast<std::size_t>(n) < t.names.size()) t.names[static_cast<std::size_t>(n)] = fixed_text(lens.lens_name);
    t.current_record.lens = lens;
    for (std::size_t i = 0; i < w.axes.size() && i < t.current_record.axes.size(); ++i) t.current_record.axes[i] = w.axes[i];
    w.lens = lens;
    return true;
  }

  // Cancel: the lens that was current and the axis records come back.
  void restore() {
    shell::LensTable& t = shell::lens_table();
    // The check mark and the entry's text go back first, while the wizard's lens number still
    // tells which entry was changed. The text comes from the name table, which holds the name from
    // before the wizard.
    if (saved.current_changed) {
      const std::string old_text = lens_menu_text(lens.lens_number, table_name(lens.lens_number));
      mark_menu(lens.lens_number, false, &old_text);
      t.current = saved.current;
      t.current_record = saved.current_record;
      mark_menu(t.current, true);
    }
    // A negative number means no lens was current at the start, so there is none to send back.
    if (saved.lens_sent && saved.current >= 0) {
      std::array<Axisdata, 4> axes = saved.current_record.axes;
      send_as_current(saved.current_record.lens, &axes, false);
    }
    for (std::size_t r = 0; r < 3; ++r) {
      // Only records that were sent, and to the axis they were read from, go back; an untouched
      // axis keeps what the controller has.
      if (!saved.sent[r] || saved.axes[r] < 0) continue;
      Axisdata back = saved.records[r];
      (void)link::tio_set_axis_record(saved.axes[r], &back, 1);
    }
    // A Direct Zero moved the axis's reference by where it stood: the
    // reference goes back, wherever the axis has been driven since.
    for (std::size_t r = 0; r < 3; ++r) {
      if (saved.axes[r] < 0 || is_blank_value(saved.before_zero[r])) continue;
      // Example: the axis stood at 5 when it was zeroed and has since been driven to 2. It is now
      // at 2 + 5 = 7 on the old reference, and that is the position it is given, without being
      // moved.
      float now = 0.0f;
      if (link::ctl_get_axis_position(1, saved.axes[r], &now) != 0) continue;
      (void)link::ctl_set_axis_position(saved.axes[r], now + saved.before_zero[r]);
    }
    // Last, because the working lens's nodal and axis data are replaced as a whole, including what
    // choosing a slot read into it.
    working_lens() = saved.working;
  }

  // Takes out pages 2 to 6 and adds them again, since the optional ones may have been switched on
  // or off since the last time Step 1 was passed. The page count that results, 4, 5 or 6, is what
  // later pages use to tell whether they are the last.
  void rebuild_pages() {
    for (Page* p : std::initializer_list<Page*>{&step2, &step3, &step4, &step5, &step6}) remove_page(*p);
    add_page(step2);
    add_page(step3);
    add_page(step4);
    if (zoom_step) add_page(step5);
    if (iris_step) add_page(step6);
  }

 protected:
  void on_cancelled() override { restore(); }
  void on_destroy() override;
};

LensWizard* g_wizard = nullptr;

void LensWizard::on_destroy() {
  ui::WizardSheet::on_destroy();
  if (g_wizard == this) g_wizard = nullptr;
  // The main window was disabled when the wizard opened. Enabling it here covers Finish and Cancel
  // alike, since both end in the window being destroyed.
  if (shell::CMainWindow* main = shell::main_window()) main->enable(true);
}

// The position of a lens axis in its internal units: asked from the
// controller, or (`polled`) the status poll's last reading.
bool axis_internal(int axis, bool polled, float& display, float& internal) {
  if (axis < 0) return false;
  float position = 0;
  // The polled reading costs no request to the controller but is only as fresh as the last status
  // poll; the other way asks for the position now.
  if (polled) {
    position = link::tio_get_axis_reading(axis);
  } else {
    if (link::tio_get_axis_position_v(axis, 1, &position) != 0) return false;
    (void)link::getnthaxis_v(axis);
  }
  Axisdata record{};
  // A failed download or a display scale of zero leaves both outputs untouched, so the caller
  // keeps its last good position and no division by zero happens.
  if (link::tio_download_axis(axis, &record) != 0 || record.display_scale == 0.0f) return false;
  display = position;
  // Example: position 200 with a display scale of 20 and an internal scale of 0.005 gives 0.05.
  // The scales come from the controller's record, not from the wizard's copy.
  internal = position / record.display_scale * record.internal_scale;
  return true;
}

void zero_axis(Role r, const char* no_axis, bool information) {
  const int axis = head0_axis(r);
  if (axis < 0) {
    if (information) {
      information_message(no_axis);
    } else {
      error_message(no_axis);
    }
    return;
  }
  // Has to come before the position is set to 0, as it reads where the axis stands now. Without it
  // Cancel could not bring the reference back.
  if (g_wizard != nullptr) g_wizard->remember_zero(r, axis);
  (void)link::ctl_set_axis_position(axis, 0.0f);
}

// ---- Step 1: the lens ----

void Step1::on_init_page() {
  begin();
  heading("Lens details");
  para("This wizard will guide you through the steps to calibrate your lens.  Please ensure that you have disabled all "
       "motors and set up the relevant axes for your lens before proceeding with this wizard (Focus, Zoom and Iris).");
  slot = &choice("Lens slot:", ids::kLensSlot, margin_, 140, {});
  const shell::LensTable& t = shell::lens_table();
  // Entries are added in lens order from 0, so the index of a choice is the lens number itself.
  for (std::size_t n = 0; n < t.names.size(); ++n) slot->add_item(lens_menu_text(static_cast<int>(n), t.names[n]));
  // No slot is preselected: the operator has to choose one, which is what reads the lens and turns
  // Next on.
  slot->set_current(-1);
  slot->chosen = [this](int index) { choose(index); };
  next_row();
  name = &edit("Lens name:", ids::kLensName, 0, 140);
  // One less than the record's name field, to leave room for the terminator.
  name->set_max_length(static_cast<int>(Lensdata::kNameLen) - 1);
  next_row();
  focal = &edit("Focal length (mm):", ids::kFocalLength, 0, 60);
  next_row(4);
  moves = &check("Lens moves?", ids::kLensMoves, margin_);
  snorkel = &check("Snorkel?", ids::kSnorkel, last_right_ + gap());
  rolls = &check("Snorkel rolls?", ids::kSnorkelRolls, last_right_ + gap());
  next_row();
  zoom = &check("Enable zoom calibration step?", ids::kEnableZoom, margin_);
  next_row();
  iris = &check("Enable iris calibration step?", ids::kEnableIris, margin_);
  next_row(6);
  para("WARNING: Clicking Next will apply default settings to Focus, Zoom and Iris axes as part of the lens "
       "calibration.");
}

void Step1::on_set_active() { sheet()->set_wizard_buttons(chosen ? unsigned{ui::kWizardNext} : 0u); }

void Step1::on_command(int id) {
  if (id == ids::kEnableZoom) wizard.zoom_step = zoom->checked();
  if (id == ids::kEnableIris) wizard.iris_step = iris->checked();
}

void Step1::choose(int n) {
  if (n < 0) return;
  LensWizard& w = wizard;
  // The record is read into locals first, so a slot that cannot be read leaves the wizard's lens,
  // the working axes and the fields as they were.
  Lensdata read{};
  WorkingLens& working = working_lens();
  LensAxes axes = working.axes;
  if (!read_lens_dbf(&read, &axes, static_cast<std::int16_t>(n))) return;
  w.lens = read;
  working.axes = axes;
  // The current lens as the controller has it, when it has been sent.
  if (n == shell::lens_table().current && link::lens_setup_state().copy[0].data.focal_length > 0.0f) {
    (void)link::tio_prepare_lens(0, &w.lens, &working.axes);
  }
  // Set after the reading, so that the lens is saved to the slot chosen here whatever number the
  // data read carried.
  w.lens.lens_number = n;
  chosen = true;
  sheet()->set_wizard_buttons(ui::kWizardNext);
  name->set_text(fixed_text(w.lens.lens_name));
  focal->set_text(number_text(w.lens.focal_length));
  snorkel->set_checked(w.lens.snorkel != 0);
  rolls->set_checked(w.lens.snorkel_rolls != 0);
  moves->set_checked(w.lens.lens_moves != 0);
}

bool Step1::on_wizard_next() {
  LensWizard& w = wizard;
  if (!chosen) return false;
  w.zoom_step = zoom->checked();
  w.iris_step = iris->checked();
  // Each assignment is checked before anything is changed, so a refusal here leaves the controller
  // untouched. Zoom and iris are needed only when their step is ticked.
  if (head0_axis(kFocus) < 0) {
    error_message("Focus axis must be assigned in order to calibrate a lens. \nGo into the Focus axis setup and assign "
                  "it to 'Focus' type");
    return false;
  }
  if (w.zoom_step && head0_axis(kZoom) < 0) {
    error_message("Zoom axis must be assigned in order to calibrate the zoom. \nGo into the Zoom axis setup and assign "
                  "it to 'Zoom' type");
    return false;
  }
  if (w.iris_step && head0_axis(kIris) < 0) {
    error_message("Iris axis must be assigned in order to calibrate the iris. \nGo into your Iris axis setup and "
                  "assign it to 'Iris' type");
    return false;
  }
  const std::optional<float> f = field_value(*focal);
  if (!f) return false;
  // Only the focus axis gets its defaults here; the zoom and iris pages apply theirs when they set
  // themselves up.
  w.apply_lens_axis_defaults(head0_axis(kFocus));
  w.rebuild_pages();
  Lensdata& l = w.lens;
  std::string n = name->text();
  if (n.size() > Lensdata::kNameLen - 1) n.resize(Lensdata::kNameLen - 1);
  // The whole field is cleared first, so that a shorter name leaves no tail of the longer one
  // behind it.
  l.lens_name.fill('\0');
  set_fixed_text(l.lens_name, n);
  l.focal_length = *f;
  l.snorkel = snorkel->checked() ? 1 : 0;
  l.snorkel_rolls = rolls->checked() ? 1 : 0;
  l.lens_moves = moves->checked() ? 1 : 0;
  // The calibration starts with no offsets. The later pages show these zeros and not the values
  // the slot had before.
  l.measure_offset = l.measure_optical_offset = l.measure_normal_offset = l.infinity_offset = 0.0f;
  l.view_offset = l.x_nodal_offset = l.y_nodal_offset = l.z_nodal_offset = 0.0f;
  w.make_current();
  return true;
}

// ---- Step 2: the focus ----

const char* unit_name() {
  switch (storage::main_settings().MeasureType) {
    case 1: return "cm";
    case 2: return "ft";
    case 3:
    case 4: return "in";
    default: return "m";
  }
}

// The unit is the one in the main settings, so Step 2 sets this text each time it is shown, over
// the placeholder the label was created with.
std::string target_label() {
  char text[48];
  std::snprintf(text, sizeof text, "Target distance (%s):", unit_name());
  return text;
}

void Step2::on_init_page() {
  begin();
  heading("Calibrate focus");
  para("To calibrate the focus we will move the lens to three positions and store the position and the target "
       "distance for each.  This will calculate the internal scaling and lens factor values for the lens.");
  para("Move the lens to infinity focus then press the direct zero button:");
  (void)button("Direct Zero", ids::kDirectZero, margin_ + gap());
  next_row(4);
  para("Move the focus through half of its travel.  Store the focus position (right mouse button) and enter the "
       "target distance below (standard measure units):");
  // Bound to the internal position: what a right click stores is already scaled by the axis's
  // internal scale, and the calculation expects it so.
  half = &store_edit("Focus position:", ids::kHalfFocus, &internal, gap());
  half_target = &field_at(edits_.emplace_back(), last_right_ + gap(), "Target distance (ft):", ids::kHalfTarget, 60);
  half_label = &labels_.back();
  next_row(4);
  para("Move the lens to the closest focus position.  Store the focus position (right mouse button) and enter the "
       "target distance below (standard measure units):");
  close = &store_edit("Focus position:", ids::kCloseFocus, &internal, gap());
  close_target = &field_at(edits_.emplace_back(), last_right_ + gap(), "Target distance (ft):", ids::kCloseTarget, 60);
  close_label = &labels_.back();
  next_row(4);
  optional = &check("Optional settings", ids::kOptional, margin_);
  next_row();
  optional_text = &para("Limits are automatically set to the infinity and close focus positions.  If you need "
                        "different limits then move the lens to its limits and use the buttons below to store them.",
                        gap());
  set_min = &button("Set minimum limit", ids::kSetMinimum, margin_ + gap());
  set_max = &button("Set maximum limit", ids::kSetMaximum, last_right_ + gap());
  next_row(4);
  style = &choice("Mimic style:", ids::kMimicStyle, margin_ + gap(), 90,
                  {"H.H.Box/Grip Stick", "Encoder Pos", "Encoder Vel", "Speed Boat", "Encoder Pot"});
  controller = &choice("Mimic controller:", ids::kMimicController, last_right_ + gap(), 80,
                       {"No Controller", "Auto", "Mimic 1", "Mimic 2", "Mimic 3", "Mimic 4"});
  style->set_current(0);
  controller->set_current(0);
}

void Step2::enable_optional() {
  // Unticking only disables the controls. Limits stored by hand stay remembered, but Next replaces
  // them with the automatic ones while the box is off.
  const bool on = optional->checked();
  for (ui::Window* w : std::initializer_list<ui::Window*>{optional_text, set_min, set_max, style, controller}) {
    w->enable(on);
  }
}

void Step2::on_set_active() {
  sheet()->set_wizard_buttons(ui::kWizardBack | ui::kWizardNext);
  start_timer();
  half_label->set_text(target_label());
  close_label->set_text(target_label());
  enable_optional();
  tick();
}

void Step2::tick() {
  float display = 0, in = 0;
  if (axis_internal(head0_axis(kFocus), false, display, in)) {
    polled = display;
    internal = in;
  }
}

void Step2::on_command(int id) {
  Axisdata& focus = wizard.record(kFocus);
  switch (id) {
    case ids::kDirectZero: zero_axis(kFocus, "Cannot zero focus ax, no focus axis type set", true); break;
    case ids::kOptional: enable_optional(); break;
    case ids::kSetMinimum:
      // Reads the axis again first, so the limit is where the axis stands now and not at the last
      // timer event. The limit is in display units, unlike the stored focus positions.
      tick();
      focus.min_limit = polled;
      wizard.min_by_hand = true;
      break;
    case ids::kSetMaximum:
      tick();
      focus.max_limit = polled;
      wizard.max_by_hand = true;
      break;
    default: break;
  }
}

bool Step2::on_wizard_next() {
  LensWizard& w = wizard;
  Axisdata& focus = w.record(kFocus);
  // The fields are read in the order they appear on the page. The first one refused gets the
  // focus, and nothing has been changed by then.
  const std::optional<float> p1 = field_value(*half);
  if (!p1) return false;
  const std::optional<float> t1 = field_value(*half_target);
  if (!t1) return false;
  const std::optional<float> p2 = field_value(*close);
  if (!p2) return false;
  const std::optional<float> t2 = field_value(*close_target);
  if (!t2) return false;
  // A negative closest position means the axis counts the wrong way. The direction is turned round
  // in the controller and both positions change sign, so -0.02 and -0.05 become 0.02 and 0.05. The
  // page stays, and the operator presses Next again with the corrected values.
  if (*p2 < 0.0f && head0_axis(kFocus) >= 0) {
    focus.direction = focus.direction != 0 ? 0 : 1;
    w.store(kFocus);
    half->set_text(number_text(-*p1));
    close->set_text(number_text(-*p2));
    error_message("The focus axis position is negative when it should be positive.  The focus axis direction has "
                  "been reversed to correct this.");
    return false;
  }
  // Turns the stored internal position back into display units, the units of the limits: 0.05 * 20
  // / 0.005 = 200. It has to be done before the calculation, which replaces the internal scale
  // that the position was stored with.
  const float close_limit = focus.internal_scale != 0.0f ? *p2 * focus.display_scale / focus.internal_scale : 0.0f;
  if (optional->checked()) {
    if (!w.min_by_hand) focus.min_limit = 0.0f;
    if (!w.max_by_hand) focus.max_limit = close_limit;
    // The list starts with "No Controller", which becomes -1; "Auto" is 0 and "Mimic 1" is 1.
    focus.mimic_controller = controller->current() - 1;
    focus.mimic_type = std::max(style->current(), 0);
  } else {
    focus.max_limit = close_limit;
    focus.min_limit = 0.0f;
  }
  w.store(kFocus);
  if (!focus_calculation(*p1, *p2, *t1, *t2)) return false;
  if (focus.display_scale != 0.0f) {
    // Follows the travel between the limits, so it comes after they are settled. With limits 0 and
    // 200 and a display scale of 20: 200 * 1000000 / (20 * 64) / 2000 = 78.125.
    focus.mimic_scaling = (focus.max_limit - focus.min_limit) * 1000000.0f / (focus.display_scale * 64.0f) / 2000.0f;
  }
  // Sent once more because the mimic scaling was set after the calculation had stored the record.
  w.store(kFocus);
  return true;
}

bool Step2::focus_calculation(float p1, float p2, float t1, float t2) {
  LensWizard& w = wizard;
  Lensdata& l = w.lens;
  Axisdata& focus = w.record(kFocus);
  // Infinity is the zero position, set with Direct Zero, and gets a very large distance in place
  // of a measured one.
  const float p0 = 0.0f, t0 = 99999.0f;
  l.fifth_y[0] = p0;
  l.fifth_y[1] = p1;
  l.fifth_y[2] = p2;
  l.fifth_x[0] = t0;
  l.fifth_x[1] = t1;
  l.fifth_x[2] = t2;
  // Going from infinity to close focus, positions must rise and distances fall. Positions 0.02 and
  // 0.05 with distances 10 and 2 pass; the same positions with 2 and 10 are refused. The table is
  // filled in before this test so that the log can print the values refused.
  if (!(p1 > p0 && p1 < p2 && t2 < t1)) {
    error_message("Invalid Focus or Target input values. \nFocus values must be positive and increasing \nTarget "
                  "values must decrease.");
    log_error("Error in input values :\n");
    for (std::size_t i = 0; i < 3; ++i) {
      log_error(" Focus %6.5f  Target %5.2f  \n", static_cast<double>(l.fifth_y[i]), static_cast<double>(l.fifth_x[i]));
    }
    log_error("\n");
    return false;
  }
  if (l.lens_moves == 0) {
    error_message("Focus calibration is not implemented for moving Camera yet\n");
    storage::console_line("Trying to work out the infinity offset\n");
  } else if (p1 == 0.0f) {
    error_message("Second focus position must NOT be 0.0");
  } else {
    FocusResults r;
    // A lens no scaling fits (a negative discriminant) is refused there with
    // its own message, and nothing is stored.
    if (!calc_follow_focus(l, true, focus.internal_scale, link::units_to_internal(t1), link::units_to_internal(t2),
                           r)) {
      return false;
    }
    // Both results come from one solution and belong together, so they are taken over together and
    // only after the calculation has succeeded.
    l.lens_factor = r.lens_factor;
    focus.internal_scale = r.scaling;
  }
  w.store(kFocus);
  w.send_lens(false);
  return true;
}

// ---- Step 3: the offsets ----

void Step3::on_init_page() {
  begin();
  heading("Calibrate lens");
  para("If the measure hook that you measure from is not at the film plane, enter the distance from the film plane to "
       "your measure hook below:");
  measure = &edit("Measure offset (m):", ids::kMeasureOffset, gap());
  next_row(4);
  para("Measure optical offset is the distance from the intersection of the pan and tilt axes to the measure hook "
       "parallel to the optical axis:");
  optical = &edit("Measure optical offset (m):", ids::kOpticalOffset, gap());
  next_row(4);
  para("Measure normal offset is the distance from the measure hook to the optical axis measured perpendicular "
       "(normal) to the optical axis:");
  normal = &edit("Measure normal offset (m):", ids::kNormalOffset, gap());
  next_row(4);
  infinity = &check("Infinity offset?", ids::kInfinityCheck, margin_);
  next_row();
  // The pointers are kept just for enabling and disabling. The offset field is held twice, here
  // and as a store field, because its text is needed as well.
  infinity_controls[0] = &para("Move the lens to a known fixed point and press the direct zero button:", gap());
  infinity_controls[1] = &button("Direct Zero", ids::kDirectZero, margin_ + 2 * gap());
  next_row(4);
  infinity_controls[2] = &para("Move the lens from its zero position to infinity focus.  Store infinity offset below "
                               "(right mouse button):",
                               gap());
  infinity_offset = &store_edit("Infinity offset:", ids::kInfinityOffset, &internal, 2 * gap());
  infinity_controls[3] = infinity_offset;
}

void Step3::enable_infinity() {
  const bool on = infinity->checked();
  for (ui::Window* w : infinity_controls) w->enable(on);
}

void Step3::on_set_active() {
  sheet()->set_wizard_buttons(ui::kWizardBack | ui::kWizardNext);
  start_timer();
  const Lensdata& l = wizard.lens;
  measure->set_text(number_text(l.measure_offset));
  optical->set_text(number_text(l.measure_optical_offset));
  normal->set_text(number_text(l.measure_normal_offset));
  infinity_offset->set_text(number_text(l.infinity_offset));
  // The box has no stored flag of its own: on return to the page it is ticked when the lens has an
  // offset other than 0.
  infinity->set_checked(l.infinity_offset != 0.0f);
  enable_infinity();
  tick();
}

void Step3::tick() {
  float display = 0, in = 0;
  // Uses the status poll's reading, where Step 2 asks the controller. If no position can be had,
  // the last one stays.
  if (axis_internal(head0_axis(kFocus), true, display, in)) internal = in;
}

void Step3::on_command(int id) {
  if (id == ids::kInfinityCheck) enable_infinity();
  if (id == ids::kDirectZero) zero_axis(kFocus, "Cannot zero focus ax, no focus axis type set", true);
}

bool Step3::on_wizard_next() {
  LensWizard& w = wizard;
  Lensdata& l = w.lens;
  // An unticked box means an offset of 0, even if the disabled field still shows a number.
  float offset = 0.0f;
  if (infinity->checked()) {
    const std::optional<float> v = field_value(*infinity_offset);
    if (!v) return false;
    offset = *v;
  }
  const std::optional<float> m = field_value(*measure);
  if (!m) return false;
  const std::optional<float> o = field_value(*optical);
  if (!o) return false;
  const std::optional<float> n = field_value(*normal);
  if (!n) return false;
  // From here on every field has been accepted; an early return above leaves the lens and the
  // limits unchanged.
  l.infinity_offset = offset;
  if (infinity->checked()) {
    w.record(kFocus).min_limit += offset;
    w.record(kFocus).max_limit += offset;
  }
  l.measure_offset = *m;
  l.measure_optical_offset = *o;
  l.measure_normal_offset = *n;
  w.send_lens(false);
  w.store(kFocus);
  return true;
}

// ---- Step 4: the nodal offsets ----

void Step4::on_init_page() {
  begin();
  heading("Nodal Offsets");
  para("View offset is the distance from the nodal point to the assumed view position.  This is normally set as zero, "
       "but can be adjusted to change the look of the move:");
  view = &edit("View offset (m):", ids::kViewOffset, gap());
  next_row(4);
  para("X nodal offset can be approximated as the distance from the tilt axis to the iris ring.  Positive going "
       "forward.  This should be properly calibrated later using techniques described in the manual to stop any "
       "parallax shift:");
  x = &edit("X nodal offset (m):", ids::kXNodal, gap());
  next_row(4);
  para("Y nodal offset is the horizontal distance from the centre of pan axis to the centre of the lens.  Positive "
       "going to the left (looking from back of camera):");
  y = &edit("Y nodal offset (m):", ids::kYNodal, gap());
  next_row(4);
  para("Z nodal offset is the vertical distance from the centre of tilt axis to the centre of the lens.  Positive "
       "going up:");
  z = &edit("Z nodal offset (m):", ids::kZNodal, gap());
}

void Step4::on_set_active() {
  // Step 1 leaves four pages when neither zoom nor iris is calibrated, so fewer than five means
  // that this is the last one.
  sheet()->set_wizard_buttons(sheet()->page_count() < 5 ? ui::kWizardBack | ui::kWizardFinish
                                                         : ui::kWizardBack | ui::kWizardNext);
  const Lensdata& l = wizard.lens;
  view->set_text(number_text(l.view_offset));
  x->set_text(number_text(l.x_nodal_offset));
  y->set_text(number_text(l.y_nodal_offset));
  z->set_text(number_text(l.z_nodal_offset));
}

bool Step4::take() {
  Lensdata& l = wizard.lens;
  // Collected first and copied over together, so one bad field does not leave the lens with some
  // offsets new and others old.
  std::array<float, 4> v{};
  std::array<ui::Edit*, 4> fields{view, x, y, z};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::optional<float> f = field_value(*fields[i]);
    if (!f) return false;
    v[i] = *f;
  }
  l.view_offset = v[0];
  l.x_nodal_offset = v[1];
  l.y_nodal_offset = v[2];
  l.z_nodal_offset = v[3];
  wizard.send_lens(true);
  return true;
}

bool Step4::on_wizard_finish() {
  // Next and Finish share the same checks. When the files cannot be written, the false returned
  // keeps the wizard open for another try or Cancel.
  if (!take()) return false;
  wizard.store(kFocus);
  return wizard.write({kFocus});
}

// ---- Steps 5 and 6: the zoom and the iris ----

void TableStep::on_init_page() {
  begin();
  const bool zoom = role == kZoom;
  heading(zoom ? "Zoom Calibration" : "Iris calibration");
  para(zoom ? "Store zoom positions (right mouse button) and focal lengths where they are marked on the lens.  This "
              "will calculate coefficients for linearising the motion of the zoom based on the values entered."
            : "Store iris positions (right mouse button) and F stop values where they are marked on the lens.  This "
              "will fit a curve to the entered points to convert iris motor positions to stops and vice versa.");
  para(zoom ? "Move zoom to closest focal length and press the direct zero button:"
            : "Move iris to lowest F stop and press the direct zero button:");
  (void)button("Direct Zero", ids::kTableZero, margin_ + gap());
  next_row(4);
  count = &choice("Number of positions to use in curve calcuation:", ids::kPositionCount, margin_, 30, {});
  // The list starts at 2, the fewest points that make a curve, so the number of positions is the
  // index plus 2.
  for (int k = 2; k <= rows(); ++k) count->add_item(std::to_string(k));
  count->set_current(-1);
  count->chosen = [this](int) { enable_rows(); };
  next_row(4);
  // Two columns of rows: a number, the position and the value.
  const int half = (rows() + 1) / 2;
  const int column = (width_ - 2 * margin_) / 2;
  const int number_w = du(0, 0, 12, 0).width();
  const int field_w = du(0, 0, 64, 0).width();
  const int head_y = y_;
  for (int c = 0; c < 2; ++c) {
    const int x = margin_ + c * column + number_w;
    for (const auto& [text, dx] : {std::pair<const char*, int>{zoom ? "Zoom position" : "Iris position", 0},
                                   std::pair<const char*, int>{zoom ? "Focal length (mm)" : "F stop", field_w + 6}}) {
      ui::Label& l = labels_.emplace_back();
      (void)l.create(this, ui::Rect{x + dx, head_y, x + dx + field_w + 4, head_y + row_}, 0, text);
      l.set_alignment(ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
      l.show();
    }
  }
  y_ += row_;
  const int rows_top = y_;
  for (int k = 0; k < rows(); ++k) {
    const int c = k / half;
    const int x = margin_ + c * column;
    const int top = rows_top + (k % half) * (row_ + 2);
    ui::Label& n = labels_.emplace_back();
    (void)n.create(this, ui::Rect{x, top, x + number_w, top + row_}, 0, std::to_string(k + 1));
    n.set_alignment(ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
    n.show();
    numbers[static_cast<std::size_t>(k)] = &n;
    StoreEdit& p = stores_.emplace_back();
    // The rows of both tables are built by the same loop; only the control ids and the headings
    // differ.
    const int pid = zoom ? ids::kZoomPositions[k] : ids::kIrisPositions[k];
    const int vid = zoom ? ids::kZoomFocals[k] : ids::kIrisStops[k];
    (void)p.create(this, ui::Rect{x + number_w, top + 1, x + number_w + field_w, top + row_ - 1}, pid);
    p.point_at(&internal);
    p.set_default_menu(false);
    p.show();
    ui::Edit& v = edits_.emplace_back();
    const int vx = x + number_w + field_w + 6;
    (void)v.create(this, ui::Rect{vx, top + 1, vx + field_w, top + row_ - 1}, vid);
    v.show();
    positions[static_cast<std::size_t>(k)] = &p;
    values[static_cast<std::size_t>(k)] = &v;
  }
  // The defaults give the axis the scales and wide limits that the positions stored on this page
  // are measured with.
  wizard.apply_lens_axis_defaults(head0_axis(role));
}

void TableStep::enable_rows() {
  // 0 stands for no choice yet. The first two rows stay enabled even then; with 5 chosen, rows 1
  // to 5 are.
  const int chosen = count->current() < 0 ? 0 : count->current() + 2;
  for (int k = 0; k < rows(); ++k) {
    const bool on = k < 2 || chosen >= k + 1;
    positions[static_cast<std::size_t>(k)]->enable(on);
    values[static_cast<std::size_t>(k)]->enable(on);
  }
}

void TableStep::on_set_active() {
  // The iris page is last wherever it appears. The zoom page is last when there are fewer than six
  // pages, meaning that no iris page follows it.
  const bool last = role == kIris || sheet()->page_count() < 6;
  sheet()->set_wizard_buttons(last ? ui::kWizardBack | ui::kWizardFinish : ui::kWizardBack | ui::kWizardNext);
  start_timer();
  enable_rows();
  tick();
}

void TableStep::tick() {
  float display = 0, in = 0;
  if (axis_internal(head0_axis(role), false, display, in)) internal = in;
}

void TableStep::on_command(int id) {
  if (id != ids::kTableZero) return;
  if (role == kZoom) {
    zero_axis(kZoom, "Cannot zero zoom axis, no zoom axis type set", false);
  } else {
    zero_axis(kIris, "Cannot zero iris axis, no iris axis type set", true);
  }
}

// The rows into the lens's table: rows past the chosen number are blanked.
bool TableStep::take_rows(std::span<float> pos, std::span<float> vals, int& n) {
  n = count->current() < 0 ? 0 : count->current() + 2;
  for (int k = 0; k < rows(); ++k) {
    const auto i = static_cast<std::size_t>(k);
    // Rows beyond the count are emptied on screen too, so numbers left from a larger count do not
    // come back later. With no count chosen n is 0, and this happens to the whole table.
    if (k >= n) {
      pos[i] = blank_float();
      vals[i] = blank_float();
      positions[i]->set_text("");
      values[i]->set_text("");
      continue;
    }
    // An empty field within the count is accepted as blank here; whether the table can be used
    // with it is left to check_lens_table.
    const std::optional<float> p = field_value(*positions[i], true);
    if (!p) return false;
    const std::optional<float> v = field_value(*values[i], true);
    if (!v) return false;
    pos[i] = *p;
    vals[i] = *v;
  }
  return true;
}

// Limits from positions 1 and n: the one from position n in display units.
void set_table_limits(Axisdata& a, float first, float last) {
  // With the zoom and iris defaults both scales are 10, so the conversion changes nothing: 3.5
  // stays 3.5. An internal scale of 0 leaves the position unconverted instead of dividing by it.
  const float converted = a.internal_scale != 0.0f ? last * a.display_scale / a.internal_scale : last;
  // The axis may count up or down through the table, so the smaller end becomes the minimum.
  if (first <= last) {
    a.min_limit = first;
    a.max_limit = converted;
  } else {
    a.min_limit = converted;
    a.max_limit = first;
  }
}

bool TableStep::zoom_calculation() {
  Lensdata& l = wizard.lens;
  int n = 0;
  if (!take_rows(l.zoom_positions, l.zoom_focal_lengths, n)) return false;
  // Cleared before the loop sends them, so no values from an earlier calibration of this lens
  // remain next to the new points.
  l.zoom_fields.fill(blank_float());
  l.third_x.fill(blank_float());
  // All 12 rows are sent, blank ones too, so that unused rows replace whatever the controller held
  // there. Focal lengths go in metres, 50 mm as 0.05, while the lens keeps millimetres; a blank is
  // sent undivided so that it stays the blank value.
  for (int k = 0; k < 12; ++k) {
    const auto i = static_cast<std::size_t>(k);
    (void)link::tio_set_lens_number(k);
    (void)link::tio_set_lens_coef(3, l.zoom_fields[i]);
    (void)link::tio_set_lens_coef(4, l.third_x[i]);
    (void)link::tio_set_lens_coef(5, is_blank_value(l.zoom_focal_lengths[i]) ? l.zoom_focal_lengths[i]
                                                                              : l.zoom_focal_lengths[i] / 1000.0f);
    (void)link::tio_set_lens_coef(6, l.zoom_positions[i]);
  }
  // Fewer than two points make no table.
  const int found = n >= 2 ? check_lens_table(l.zoom_positions, l.zoom_focal_lengths, 12, false) : -1;
  (void)link::tio_set_lens_number(13);
  const auto status = link::tio_set_lens_coef(5, static_cast<float>(found));
  if (found == -1) {
    error_message("Invalid Zoom input values.");
    return false;
  }
  if (found > 0) log_level(2, "Splining Focal Lengths %d result %d\n", found, static_cast<int>(status));
  // Position n - 1 exists here: n below 2 has already ended in the error above.
  set_table_limits(wizard.record(kZoom), l.zoom_positions[0], l.zoom_positions[static_cast<std::size_t>(n - 1)]);
  return true;
}

bool TableStep::iris_finish() {
  LensWizard& w = wizard;
  Lensdata& l = w.lens;
  int n = 0;
  if (!take_rows(l.iris_positions, l.iris_fstops, n)) return false;
  const int axis = head0_axis(kIris);
  if (axis < 0) {
    error_message("No Iris axis is assigned!!");
    return false;
  }
  const int found = n >= 2 ? check_lens_table(l.iris_positions, l.iris_fstops, n, true) : -1;
  if (found == -1) {
    error_message("Invalid Iris input values.");
    return false;
  }
  // An F stop of zero or less ends the step before any iris value is sent to the controller.
  for (int k = 0; k < found; ++k) {
    const float stop = l.iris_fstops[static_cast<std::size_t>(k)];
    if (stop <= 0.0f) {
      storage::console_line("Stop value %d is %4.3f \n", k, static_cast<double>(stop));
      return false;
    }
  }
  // The points go first and their count last, in entry 11, beyond the ten rows of the table. The
  // status of that last call decides whether the calibration is accepted.
  for (int k = 0; k < found; ++k) (void)link::tio_set_lens_coef_v(k, 9, l.iris_fstops[static_cast<std::size_t>(k)]);
  for (int k = 0; k < found; ++k) (void)link::tio_set_lens_coef_v(k, 8, l.iris_positions[static_cast<std::size_t>(k)]);
  const auto status = link::tio_set_lens_coef_v(11, 9, static_cast<float>(found));
  if (status != 0) {
    error_message("Iris calibration failed");
    storage::console_line("Iris calibration failed code %d \n", static_cast<int>(status));
    return false;
  }
  // Set only once the controller has accepted the curve, so a failed one leaves the iris limits
  // alone.
  set_table_limits(w.record(kIris), l.iris_positions[0], l.iris_positions[static_cast<std::size_t>(n - 1)]);
  return true;
}

// The zoom must be sound before the iris page is reached, so finishing there need not check the
// zoom again.
bool TableStep::on_wizard_next() { return role == kZoom ? zoom_calculation() : true; }

bool TableStep::on_wizard_finish() {
  LensWizard& w = wizard;
  if (role == kZoom) {
    if (!zoom_calculation()) return false;
    // The records go to the controller before the files are written, as store() takes back what
    // the call left in them, and that is what axis.dbf should hold.
    w.store(kFocus);
    w.store(kZoom);
    w.send_lens(true);
    return w.write({kFocus, kZoom});
  }
  if (!iris_finish()) return false;
  w.store(kFocus);
  // Zoom is stored and written only if its step was run; otherwise its record here was never
  // filled.
  if (w.zoom_step) w.store(kZoom);
  w.store(kIris);
  w.send_lens(true);
  return w.zoom_step ? w.write({kFocus, kZoom, kIris}) : w.write({kFocus, kIris});
}

}  // namespace

void show_lens_wizard() {
  // One wizard at a time: a second opening brings the running one to the front with its state
  // kept, as a new one would save a half-calibrated controller as the state to return to.
  if (g_wizard != nullptr) {
    g_wizard->show();
    g_wizard->raise();
    return;
  }
  auto made = std::make_unique<LensWizard>();
  LensWizard* w = made.get();
  const ui::Font font = ui::control_font();
  const ui::Rect page = ui::dialog_units(font, 0, 0, 400, 255);
  // Modal as a dialog is to its owner: the main window takes no input while
  // the wizard is up, and the message windows the steps show stay usable.
  if (!w->create_sheet("Wizard", ui::Size{page.width(), page.height()}, false)) return;
  // The window takes over its own ownership here; g_wizard and w only refer to it, and on_destroy
  // clears g_wizard.
  if (ui::Window::adopt_self(std::move(made)) == nullptr) return;
  g_wizard = w;
  // Has to come before any page can change the lens or an axis, since this is what Cancel
  // restores.
  w->remember();
  static constexpr std::array<const char*, 6> kCaptions{
      "Lens Calibration Wizard (Step 1)", "Lens Calibration Wizard (Step 2)", "Lens Calibration Wizard (Step 3)",
      "Lens Calibration Wizard (Step 4)", "Lens Calibration Wizard (Step 5)", "Lens Calibration Wizard (Step 6)"};
  std::array<ui::WizardPage*, 6> pages{&w->step1, &w->step2, &w->step3, &w->step4, &w->step5, &w->step6};
  // All six pages are added at first; passing Step 1 rebuilds the list to match the steps ticked.
  for (std::size_t i = 0; i < pages.size(); ++i) {
    pages[i]->set_caption(kCaptions[i]);
    w->add_page(*pages[i]);
  }
  if (shell::CMainWindow* main = shell::main_window()) main->enable(false);
  w->show();
  (void)w->set_active_page(0);
  w->raise();
}

void close_lens_wizard() {
  // Goes through the Cancel command and not straight to destroying the window, so the lens and the
  // axes are put back as when the operator cancels.
  if (g_wizard != nullptr) g_wizard->send_command(ui::kWizardCancelId);
}

ui::WizardSheet* lens_wizard_window() { return g_wizard; }

int lens_wizard_step() {
  // 0 means that no wizard is open or no page is active; the steps themselves count from 1.
  if (g_wizard == nullptr) return 0;
  auto* p = dynamic_cast<Page*>(g_wizard->active_page());
  return p != nullptr ? p->step() : 0;
}

ui::Window* lens_wizard_control(int id) {
  if (g_wizard == nullptr || g_wizard->active_page() == nullptr) return nullptr;
  // Looks on the active page only. Steps 2 and 3 both have a Direct Zero button with the same id,
  // so the page in front decides which one is meant.
  return g_wizard->active_page()->child(id);
}

}  // namespace tavix::setup
