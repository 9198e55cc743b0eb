/*
 * Builds and runs the window in which an operator sets up a pan-and-tile shoot and follows it on a
 * grid. Values travel from data_ into params_ and from there into the edits; read_fields brings
 * typed text back, Calculate derives the rest, and CheckLimits sets valid_ and the run buttons by
 * the result. The window shows either the setup groups or the run group, and ToggleSetup changes
 * between them. The grid is painted into grid_image_ and copied to the screen, with the head's
 * marker inverted on top. Movement is left to control_, which may be null.
 */
#include "operator/tools/pantile_window/drovane_dlg.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/log.h"
#include "platform/ui/app.h"
#include "platform/ui/dialog_units.h"

namespace tavix::tools {

namespace {

// A plain pointer that owns nothing. It is set through set_drovane_dlg and cleared by the
// destructor of the window it points to.
CDrovaneDlg* g_dlg = nullptr;

// Indexed by the numbers in show_param_help's table and by the direct calls to set_help. Entry 0
// is the blank text shown for a read-only field, so new texts belong at the end.
constexpr std::array<const char*, 10> kHelpTexts = {
    "",
    "Enter the Total Area as Pan and Tilt values (in Degrees) or point the camera at diagonally opposite            "
    "                               start and end positions.",
    "The corner of the Total Area region to start picture capture from.",
    "Enter the Field Size as Pan and Tilt values (in Degrees) or point camera at diagonally opposite               "
    "                            corner positions.",
    "Enter the Number of Tiles required in both pan and tilt directions",
    "Enter the Focal Length of the camera.",
    "Select a standard Gate/Aperture size or select \"Custom\" and enter size.",
    "Select the origin position for tiling scan.",
    "Move Pan and Tile Axes to the required positions.",
    "Enter the picture overlap as a percentage.",
};

// One text per method number, in the order in which make_controls inserts the tabs.
constexpr std::array<const char*, 6> kMethodTexts = {
    "Method 1 is used where one knows the Number of Tiles required and the Total Area.                            \n"
    "Field Size can be derived from these.",
    "Method 2 is used where one knows the Field Size and the Total Area.                            \n"
    "The Number of Tiles can be derived from these.",
    "Method 3 is used where one knows the Focal Length, Gate size and the Total Area.                            \n"
    "The Number of Tiles can be derived from these.",
    "Method 4 is used where one knows the Number of Tiles required and the Field Size.                            \n"
    "The Total Area can be derived from these.",
    "Capture Area allows the user to use the Hand Held Box, the mouse (on the Tavix live axis positions)         "
    "                   or change the position manually by moving the head.                            \n"
    "The Total area can be derived from these.",
    "Capture allows the user to use the Hand Held Box, the mouse (on the Tavix live axis positions)              "
    "              or change the position manually by moving the head.                            \n"
    "The Field Size can be derived from these.",
};

constexpr const char* kCalculateHelp =
    "Press 'Calculate' to compute derived parameters for this method and to check\t    upper and lower limits for "
    "all parameters.";
constexpr const char* kNotValidStatus = "Setup Required, use 'Calculate' to verify parameters";

// Compares without regard to case, byte by byte. The sizes are compared first so that b[i] stays
// in range, and the cast to unsigned char is needed because tolower is undefined for negative char
// values.
bool same_text(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}
// An empty start matches every text, so a job without a gate name selects the first gate in the
// list.
bool starts_with_text(const std::string& text, const std::string& start) {
  return text.size() >= start.size() && same_text(text.substr(0, start.size()), start);
}

std::string fmt3(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// The help line's text and index of a focused field.
struct FieldHelp {
  int id;
  // A printf format that takes the minimum and the maximum; the tile counts use %d and the others
  // %.3f, and show_param_help must pass matching types.
  const char* text;
  // Index into kHelpTexts.
  int index;
};

// The kinds of parameter field.
enum class FieldKind { Float, Double, Count };

// The parameter edits.
constexpr std::array<int, 20> kParamEdits = {
    kIdTilesPan,  kIdTilesTilt,      kIdTotalAreaPan,    kIdTotalAreaTilt, kIdFieldSizePan, kIdFieldSizeTilt, kIdLivePan,
    kIdGatePan,   kIdGateTilt,       kIdFocal,           kIdOverlap,       kIdLiveTilt,     kIdOriginPan,     kIdOriginTilt,
    kIdEndPan,    kIdEndTilt,        kIdFieldStartPan,   kIdFieldStartTilt, kIdFieldEndPan, kIdFieldEndTilt};

// Enabled and disabled together. Stop is one of them, so run_buttons_disabled has to switch it on
// again.
constexpr std::array<int, 5> kRunButtons = {kIdGotoStart, kIdShoot, kIdStep, kIdTake, kIdStop};
// A set, not the order on the screen; layout_run_group has its own order for placing them.
constexpr std::array<int, 5> kFrameButtons = {kIdOnTop, kIdClose, kIdSetup, kIdLoad, kIdSave};

}  // namespace

// An index outside the table gives an empty text, so callers need no check of their own.
const char* drovane_help_text(int index) {
  return index >= 0 && index < static_cast<int>(kHelpTexts.size()) ? kHelpTexts[static_cast<std::size_t>(index)] : "";
}
const char* drovane_method_text(int method) {
  return method >= 0 && method < static_cast<int>(kMethodTexts.size()) ? kMethodTexts[static_cast<std::size_t>(method)]
                                                                       : "";
}

CDrovaneDlg* drovane_dlg() { return g_dlg; }
void set_drovane_dlg(CDrovaneDlg* dlg) { g_dlg = dlg; }

// ---------------------------------------------------------------- controls

void DrovaneEdit::on_focus(bool gained) {
  // make_controls sets the owner before the edit is created; an edit without one ignores the
  // focus.
  if (owner != nullptr) owner->EditFocus(id(), gained);
}
// The tab index is the method number, because the tabs are inserted in method order.
void DrovaneTabs::on_tab_changed(int index) {
  if (owner != nullptr) owner->LayoutMethod(index);
}
// The index passed in is not needed: ApplyGate asks the list for its current item, which also lets
// Create and the Load command call it directly.
void DrovaneGateList::on_choice(int) {
  if (owner != nullptr) owner->ApplyGate();
}
// Losing the focus does nothing here, whereas a parameter edit checks the limits at that point.
void DrovaneGateList::on_focus(bool gained) {
  if (owner != nullptr && gained) owner->GateFocus();
}

void DrovaneOriginButton::on_paint(ui::Painter& p) {
  const ui::Size s = client_size();
  // The pressed look is read from the parameters at each paint. The buttons keep no state of their
  // own, so a change of origin just has to repaint all five.
  const bool pressed = owner != nullptr && owner->params().origin_position == position;
  p.fill_rect(ui::Rect{0, 0, s.width, s.height}, pressed ? ui::rgb(160, 190, 230) : ui::button_face_colour());
  p.set_pen(ui::Pen{ui::rgb(90, 90, 90), 1});
  p.set_brush(ui::Brush{0, true});
  p.rectangle(ui::Rect{0, 0, s.width, s.height});
  p.set_pen(ui::Pen{ui::rgb(0, 0, 0), 2});
  const int m = 4, w = s.width, h = s.height;
  const ui::Point c{w / 2, h / 2};
  if (position == kCentre) {
    p.line({m, c.y}, {w - m, c.y});
    p.line({c.x, m}, {c.x, h - m});
    return;
  }
  // An arrow from the middle into its corner.
  const ui::Point corner = position == kTopLeft      ? ui::Point{m, m}
                           : position == kBottomLeft ? ui::Point{m, h - m - 1}
                           : position == kBottomRight ? ui::Point{w - m - 1, h - m - 1}
                                                      : ui::Point{w - m - 1, m};
  p.line(c, corner);
  // The two strokes of the arrowhead run from the corner back towards the middle. For the top left
  // corner dx and dy are both 1, so they go 5 pixels right and 5 pixels down.
  const int dx = corner.x < c.x ? 1 : -1, dy = corner.y < c.y ? 1 : -1;
  p.line(corner, {corner.x + dx * 5, corner.y});
  p.line(corner, {corner.x, corner.y + dy * 5});
}

void DrovaneOriginButton::on_mouse(const ui::MouseEvent& e) {
  if (e.button == ui::MouseButton::Left && e.action == ui::MouseAction::Press && owner != nullptr) {
    owner->SelectOrigin(position);
    owner->invalidate();
  }
}

// The part of the control that holds tiles, in the control's own coordinates. The left and bottom
// margins are kept for the labels, and the max calls stop a very small control from giving a
// negative width or height.
ui::Rect DrovaneGrid::area() const {
  const ui::Size s = client_size();
  return ui::Rect{kLeftMargin, 0, std::max(s.width, kLeftMargin), std::max(s.height - kBottomMargin, 0)};
}

void DrovaneGrid::on_paint(ui::Painter& p) {
  if (owner == nullptr) return;
  const ui::Size s = client_size();
  // The picture is rebuilt when its size no longer matches the control; otherwise a paint is a
  // plain copy.
  if (owner->grid_image_.width() != s.width || owner->grid_image_.height() != s.height) owner->redraw_grid();
  p.draw_image(ui::Point{0, 0}, owner->grid_image_);
}

void DrovaneGrid::on_mouse(const ui::MouseEvent& e) {
  if (owner == nullptr) return;
  const ui::Rect r = rect();
  // The event's position is relative to the grid. DoubleClick and ContextMenu expect window
  // coordinates, as on_mouse of the window passes them, so the grid's corner is added.
  const ui::Point at{e.pos.x + r.left, e.pos.y + r.top};
  e.consumed = true;  // the window beneath does not take it again
  if (e.button == ui::MouseButton::Left && e.action == ui::MouseAction::DoubleClick) owner->DoubleClick(at);
  if (e.button == ui::MouseButton::Right && e.action == ui::MouseAction::Release) owner->ContextMenu(at);
  if (e.button == ui::MouseButton::Right && e.action == ui::MouseAction::DoubleClick) owner->RightDoubleClick();
}

// ---------------------------------------------------------------- window

CDrovaneDlg::CDrovaneDlg(CDrovaneData& data, DrovaneDlgServices services) : data_(data), sv_(std::move(services)) {}

CDrovaneDlg::~CDrovaneDlg() {
  // The test keeps the destruction of one window from clearing the entry of another that was
  // registered after it.
  if (g_dlg == this) g_dlg = nullptr;
}

// Converts dialog units to pixels for font_, so font_ must be set before the first call.
ui::Rect CDrovaneDlg::du(int x, int y, int w, int h) const { return ui::dialog_units(font_, x, y, w, h); }

// Gives null when the id is unknown and also when the control is not an edit. The group-wide calls
// rely on this to pass over labels, boxes and buttons.
ui::Edit* CDrovaneDlg::edit(int id) const { return dynamic_cast<ui::Edit*>(descendant(id)); }

std::string CDrovaneDlg::text_of(int id) const {
  ui::Window* w = descendant(id);
  return w != nullptr ? w->text() : std::string{};
}

// Creates the children with empty rectangles and fills groups_; Create and LayoutMethod place them
// later. It may run once per window, since the parts are appended to the groups. The grid, the
// tabs, the gate list and the origin buttons are members, while the other controls are held by
// owned_.
void CDrovaneDlg::make_controls() {
  auto add = [&](std::unique_ptr<ui::Window> w, int id, const ui::Rect& r, const std::string& text) {
    // The raw pointer stays valid after the move into owned_, because moving a unique_ptr does not
    // move the control.
    ui::Window* raw = w.get();
    raw->create(this, r, id);
    if (!text.empty()) raw->set_text(text);
    raw->set_font(font_);
    owned_.push_back(std::move(w));
    return raw;
  };
  auto button = [&](int id, const std::string& text) { return add(std::make_unique<ui::Button>(), id, {}, text); };
  auto check = [&](int id, const std::string& text) { return add(std::make_unique<ui::CheckButton>(), id, {}, text); };
  auto label = [&](int id, const std::string& text) { return add(std::make_unique<ui::Label>(), id, {}, text); };
  auto box = [&](int id, const std::string& text) { return add(std::make_unique<ui::GroupBox>(), id, {}, text); };
  auto field = [&](int id) {
    auto e = std::make_unique<DrovaneEdit>();
    // Set before create, so a focus event that arrives early finds its window.
    e->owner = this;
    return add(std::move(e), id, {}, {});
  };

  // Run group and frame buttons.
  label(kIdStatusLabel, "Current Status:");
  add(std::make_unique<ui::Edit>(), kIdStatus, {}, {});
  static_cast<ui::Edit*>(descendant(kIdStatus))->set_read_only(true);
  grid_.owner = this;
  grid_.create(this, ui::Rect{}, kIdGrid);
  button(kIdGotoStart, "Goto Start");
  button(kIdShoot, "Shoot");
  button(kIdStep, "Step");
  button(kIdTake, "Take");
  button(kIdStop, "Stop");
  check(kIdOnTop, "On Top");
  button(kIdClose, "Close");
  check(kIdSetup, "Set up");
  button(kIdLoad, "Load");
  button(kIdSave, "Save");

  // Setup information and headings.
  tabs_.owner = this;
  tabs_.create(this, ui::Rect{}, kIdTabs);
  tabs_.set_font(font_);
  // This order fixes the method numbers used by calculate, kMethodTexts and the switch in
  // LayoutMethod.
  for (const char* t : {"Method 1", "Method 2", "Method 3", "Method 4", "Capture Area", "Capture Field"}) {
    tabs_.insert_tab(tabs_.tab_count(), t);
  }
  label(kIdMethodHelp, "");
  label(kIdErrorLine, "");
  label(kIdParamHelp, "");
  label(kIdEntryHeading, "Parameter Entry");
  label(kIdDerivedHeading, "Derived Parameters");
  box(kIdDivider, "");
  button(kIdCalculate, "Calculate");

  // The parameter groups, each laid out from its leading control's corner.
  auto pair_group = [&](int g, int box_id, const char* title, int pan_id, int tilt_id, int set_id, const char* set) {
    // A group is a list of control ids with rectangles relative to the group's corner. The box
    // must be the first part, because place and Create take the group's height from it.
    Group& gr = groups_[static_cast<std::size_t>(g)];
    // In dialog units: the taller box has room for a second row with the button.
    const int h = set_id != 0 ? 46 : 32;
    box(box_id, title);
    gr.first = box_id;
    gr.parts.push_back({box_id, du(0, 0, 140, h)});
    // A caption's id is its edit's id plus 10000, which lets both be found and moved by id.
    label(pan_id + 10000, "Pan");
    gr.parts.push_back({pan_id + 10000, du(6, 14, 18, 8)});
    field(pan_id);
    gr.parts.push_back({pan_id, du(24, 12, 42, 12)});
    label(tilt_id + 10000, "Tilt");
    gr.parts.push_back({tilt_id + 10000, du(71, 14, 18, 8)});
    field(tilt_id);
    gr.parts.push_back({tilt_id, du(90, 12, 44, 12)});
    if (set_id != 0) {
      // Activate stays on until pressed again, so it is a check button; the Set buttons act once.
      if (set_id == kIdActivate) {
        check(set_id, set);
      } else {
        button(set_id, set);
      }
      gr.parts.push_back({set_id, du(90, 28, 44, 13)});
    }
  };
  pair_group(kGTiles, kIdTiles, "Number of Tiles", kIdTilesPan, kIdTilesTilt, 0, "");
  pair_group(kGFieldSize, kIdFieldSize, "Field Size", kIdFieldSizePan, kIdFieldSizeTilt, 0, "");
  pair_group(kGTotalArea, kIdTotalArea, "Total Area", kIdTotalAreaPan, kIdTotalAreaTilt, 0, "");
  pair_group(kGAreaOrigin, kIdOriginBox, "Total Area Origin", kIdOriginPan, kIdOriginTilt, kIdSetOrigin, "Set Origin");
  pair_group(kGAreaEnd, kIdEndBox, "Total Area End", kIdEndPan, kIdEndTilt, kIdSetEnd, "Set End");
  pair_group(kGFieldStart, kIdFieldStartBox, "Field Size Start", kIdFieldStartPan, kIdFieldStartTilt, kIdSetFieldStart,
             "Set Start");
  pair_group(kGFieldEnd, kIdFieldEndBox, "Field Size End", kIdFieldEndPan, kIdFieldEndTilt, kIdSetFieldEnd, "Set End");
  pair_group(kGLive, kIdLiveBox, "Live Axis Position", kIdLivePan, kIdLiveTilt, kIdActivate, "Activate");
  // These store the live position, so they stay disabled until Activate is checked.
  for (int id : {kIdSetOrigin, kIdSetEnd, kIdSetFieldStart, kIdSetFieldEnd}) descendant(id)->enable(false);
  {
    Group& gr = groups_[kGFocal];
    // This group has no box, so its label leads and gives the height.
    label(kIdFocalLabel, "Focal Length");
    gr.first = kIdFocalLabel;
    gr.parts.push_back({kIdFocalLabel, du(0, 0, 60, 12)});
    field(kIdFocal);
    gr.parts.push_back({kIdFocal, du(64, 0, 50, 12)});
  }
  {
    Group& gr = groups_[kGOverlap];
    label(kIdOverlapLabel, "Overlap %");
    gr.first = kIdOverlapLabel;
    gr.parts.push_back({kIdOverlapLabel, du(0, 0, 60, 12)});
    field(kIdOverlap);
    gr.parts.push_back({kIdOverlap, du(64, 0, 50, 12)});
  }
  {
    Group& gr = groups_[kGGate];
    box(kIdGateBox, "Gate/Aperture Size");
    gr.first = kIdGateBox;
    gr.parts.push_back({kIdGateBox, du(0, 0, 140, 46)});
    // The owner comes before create here too; the list reports choices and focus through it.
    gates_.owner = this;
    gates_.create(this, ui::Rect{}, kIdGateList);
    gates_.set_font(font_);
    gr.parts.push_back({kIdGateList, du(6, 11, 128, 13)});
    label(kIdGatePan + 10000, "Pan");
    gr.parts.push_back({kIdGatePan + 10000, du(6, 31, 18, 8)});
    field(kIdGatePan);
    gr.parts.push_back({kIdGatePan, du(24, 29, 42, 12)});
    label(kIdGateTilt + 10000, "Tilt");
    gr.parts.push_back({kIdGateTilt + 10000, du(71, 31, 18, 8)});
    field(kIdGateTilt);
    gr.parts.push_back({kIdGateTilt, du(90, 29, 44, 12)});
  }
  {
    Group& gr = groups_[kGOrigin];
    box(kIdOriginPositionBox, "Area Origin Position");
    gr.first = kIdOriginPositionBox;
    gr.parts.push_back({kIdOriginPositionBox, du(0, 0, 140, 36)});
    // The loop index serves as the origin position, as the offset of the button's id and as the
    // column: button 4, the centre, sits at 8 + 4 x 26 = 112 units.
    for (int i = 0; i < 5; ++i) {
      DrovaneOriginButton& b = origin_buttons_[static_cast<std::size_t>(i)];
      b.owner = this;
      b.position = i;
      b.create(this, ui::Rect{}, kIdOriginButton0 + i);
      gr.parts.push_back({kIdOriginButton0 + i, du(8 + i * 26, 12, 18, 18)});
    }
  }
  // In the order of OriginPosition, since a button's index is its position.
  static constexpr std::array<const char*, 5> kOriginTips = {"Top left", "Bottom left", "Bottom right", "Top right",
                                                             "Centre"};
  for (int i = 0; i < 5; ++i) origin_buttons_[static_cast<std::size_t>(i)].set_tool_tip(kOriginTips[static_cast<std::size_t>(i)]);
}

namespace {
// What a window manager's frame and caption take around the client area.
constexpr int kFrameRoom = 16, kCaptionRoom = 48;
}  // namespace

// Sets the window up in a fixed order: font, window, controls, size, places, then the job's
// values. The font comes first because the measurements rest on it, and the controls precede the
// sizing because the column heights are read from their groups. False means that the window could
// not be created.
bool CDrovaneDlg::Create() {
  font_ = ui::control_font();
  // The window: 328 x 238 units, taller when the tallest method's column
  // and the help lines need it in this font.
  const ui::Rect base = du(0, 0, 328, 238);
  client_w_ = base.width();
  // The height is provisional; the window is moved to its final size once the columns have been
  // measured.
  if (!ui::Window::create(nullptr, ui::Rect{60, 60, 60 + client_w_, 60 + base.height()}, 7020, "",
                          ui::WindowKind::TopLevel)) {
    return false;
  }
  set_font(font_);
  make_controls();
  right_x_ = client_w_ / 2;
  // The same height and 6-pixel gap that place uses; a change in one needs the same change in the
  // other.
  auto height_of = [&](int g) { return groups_[static_cast<std::size_t>(g)].parts.front().second.height() + 6; };
  int tallest = 0;
  // These stand for the left columns of the methods. The first is method 2 and the third method 4.
  // The second also covers methods 0 and 1, because the tile, field size and total area boxes are
  // equally high. Method 5 and the right columns hold less.
  for (const std::vector<int>& column : std::vector<std::vector<int>>{
           {kGOverlap, kGFocal, kGGate, kGTotalArea, kGAreaOrigin, kGOrigin},
           {kGOverlap, kGTiles, kGFieldSize, kGAreaOrigin, kGOrigin},
           {kGLive, kGAreaOrigin, kGOrigin, kGAreaEnd}}) {
    int h = 0;
    for (int g : column) h += height_of(g);
    tallest = std::max(tallest, h);
  }
  const int line = ui::measure_text(font_, "Ag").height;
  const int button_h = du(0, 0, 10, 14).height();
  // 55 is where LayoutMethod starts its columns. The row for Calculate fits between the tallest
  // column and the help lines.
  help_top_ = 55 + tallest + button_h + 8;
  client_h_ = std::max(base.height(), help_top_ + 6 * line + 16 + button_h + 10);
  // Its place 60 pixels in, nearer the corner where the screen is too small
  // for that (a large font on a small screen), never off it.
  const ui::Size screen = ui::screen_size();
  // With a client width of 600, a screen 1280 wide gives 60, one 640 wide gives 640 - 600 - 16 =
  // 24, and a narrower one stops at 0.
  const int left = std::clamp(screen.width - client_w_ - kFrameRoom, 0, 60);
  const int top = std::clamp(screen.height - client_h_ - kCaptionRoom, 0, 60);
  move(ui::Rect{left, top, left + client_w_, top + client_h_});

  // Fixed places: the frame row at the bottom, the tabs, headings and help lines.
  for (int id : kFrameButtons) descendant(id)->show();
  tabs_.move(ui::Rect{3, 3, client_w_ - 2, 3 + line + 12});
  descendant(kIdEntryHeading)->move(ui::Rect{28, 35, right_x_ - 4, 35 + line + 2});
  descendant(kIdDerivedHeading)->move(ui::Rect{right_x_ + 28, 35, client_w_ - 4, 35 + line + 2});
  descendant(kIdDivider)->move(ui::Rect{right_x_ + 6, 50, right_x_ + 9, help_top_ - 6});
  descendant(kIdCalculate)->move(ui::Rect{client_w_ - 28 - du(0, 0, 60, 1).width(), help_top_ - button_h - 6,
                                          client_w_ - 28, help_top_ - 6});
  descendant(kIdMethodHelp)->move(ui::Rect{10, help_top_, client_w_ - 10, help_top_ + 3 * line + 4});
  descendant(kIdErrorLine)->move(ui::Rect{10, help_top_ + 3 * line + 6, client_w_ - 10, help_top_ + 4 * line + 8});
  descendant(kIdParamHelp)->move(ui::Rect{10, help_top_ + 4 * line + 10, client_w_ - 10, help_top_ + 6 * line + 14});
  layout_run_group();

  // Initialisation from the data.
  update_title();
  // Must come before ApplyGate, which starts by reading the edits back: they have to hold the
  // job's values by then.
  DataToFields();
  gates_.clear();
  if (data_.gates.empty()) {
    gates_.add_item("No Gates Defined");
  } else {
    for (const CGate& g : data_.gates) gates_.add_item(g.name);
  }
  // The first entry stays chosen when no name matches. The comparison is by prefix, so the first
  // gate whose name begins with the job's text wins.
  int chosen = 0;
  for (int i = 0; i < gates_.count(); ++i) {
    if (starts_with_text(gates_.item(i), data_.gate)) {
      chosen = i;
      break;
    }
  }
  gates_.set_current(chosen);
  // DataToFields does not set the gate sizes. They come from the chosen list entry, or from the
  // job's custom sizes.
  ApplyGate();
  show_error("");
  set_status(kSetupRequiredText);
  ToggleSetup(false);
  // A job starts out unchecked, so nothing can be run before Calculate or a limits check has
  // passed.
  enable_run_buttons(false);
  descendant(kIdSetup)->set_focus();
  return true;
}

void CDrovaneDlg::on_size(int width, int height) {
  // A size event may come from creating or moving the window before the controls exist. The
  // missing status edit is the sign of that, and laying out then would follow null pointers.
  if (width <= 0 || height <= 0 || !created() || descendant(kIdStatus) == nullptr) return;
  // The run group follows the window (the grid takes the room); the setup
  // groups keep their places.
  client_w_ = width;
  client_h_ = height;
  layout_run_group();
  // In Setup the grid is hidden, and ToggleSetup redraws it on the way back.
  if (!setup_) redraw_grid();
}

// Works upwards from the bottom edge: frame buttons, run buttons, then the grid in the room left
// under the status line. It uses client_w_ and client_h_, so these must be up to date before the
// call.
void CDrovaneDlg::layout_run_group() {
  const int line = ui::measure_text(font_, "Ag").height;
  const int button_h = du(0, 0, 10, 14).height();
  const int frame_y = client_h_ - button_h - 6;
  // Five buttons with margins of 10 and four gaps of 6. A width of 656 gives (656 - 20 - 24) / 5 =
  // 122, so the buttons start 128 apart and the last ends at 644.
  const int fw = (client_w_ - 20 - 4 * 6) / 5;
  for (std::size_t i = 0; i < kFrameButtons.size(); ++i) {
    static constexpr std::array<int, 5> kOrder = {kIdOnTop, kIdSetup, kIdLoad, kIdSave, kIdClose};
    const int x = 10 + static_cast<int>(i) * (fw + 6);
    descendant(kOrder[i])->move(ui::Rect{x, frame_y, x + fw, frame_y + button_h});
  }
  const int label_w = ui::measure_text(font_, "Current Status: ").width + 4;
  descendant(kIdStatusLabel)->move(ui::Rect{10, 14, 10 + label_w, 14 + line + 4});
  descendant(kIdStatus)->move(ui::Rect{10 + label_w, 10, client_w_ - 10, 10 + line + 10});
  // Leaves 12 pixels between the bottom of the run buttons and the top of the frame buttons.
  const int run_y = client_h_ - 2 * button_h - 18;
  grid_.move(ui::Rect{10, 20 + line + 10, client_w_ - 10, run_y - 8});
  const int bw = (client_w_ - 20 - 4 * 6) / 5;
  for (std::size_t i = 0; i < kRunButtons.size(); ++i) {
    const int x = 10 + static_cast<int>(i) * (bw + 6);
    descendant(kRunButtons[i])->move(ui::Rect{x, run_y, x + bw, run_y + button_h});
  }
}

void CDrovaneDlg::update_title() {
  std::string name = "No Job Loaded";
  // The title shows the file name without its folders.
  if (!data_.job_name.empty()) name = std::filesystem::path(data_.job_name).filename().string();
  set_text("Tavix Pan & Tile Tool - " + name);
}

// ---------------------------------------------------------------- fields

namespace {

// A field's text cut after its third decimal (empty counts as "0").
std::string cut_decimals(const std::string& text) {
  // Keeps the point and three digits after it, without rounding. "12.34567" has its point at 2 and
  // is cut to 6 characters, "12.345"; a text without a point is left alone.
  std::string t = text.empty() ? std::string("0") : text;
  const std::size_t dot = t.find('.');
  if (dot != std::string::npos && t.size() > dot + 4) t.resize(dot + 4);
  return t;
}

// Every number field of the dialog with the value it shows, in tab order:
// `f` for a float, `d` for a double, `n` for a count.
template <class F, class D, class N>
void each_field(PanTileParams& p, float& live_pan, float& live_tilt, F&& f, D&& d, N&& n) {
  // Reading and writing share this list, so a field added here takes part in both. The values are
  // passed by reference, which lets the readers store into them.
  d(kIdTotalAreaPan, p.total_area_pan);
  d(kIdTotalAreaTilt, p.total_area_tilt);
  f(kIdOriginPan, p.origin.pan);
  f(kIdOriginTilt, p.origin.tilt);
  f(kIdEndPan, p.end.pan);
  f(kIdEndTilt, p.end.tilt);
  d(kIdFieldSizePan, p.field_size_pan);
  d(kIdFieldSizeTilt, p.field_size_tilt);
  f(kIdFieldStartPan, p.field_start.pan);
  f(kIdFieldStartTilt, p.field_start.tilt);
  f(kIdFieldEndPan, p.field_end.pan);
  f(kIdFieldEndTilt, p.field_end.tilt);
  n(kIdTilesPan, p.num_tiles_pan);
  n(kIdTilesTilt, p.num_tiles_tilt);
  d(kIdFocal, p.focal_length);
  f(kIdOverlap, p.overlap);
  d(kIdGatePan, p.gate_pan);
  d(kIdGateTilt, p.gate_tilt);
  f(kIdLivePan, live_pan);
  f(kIdLiveTilt, live_tilt);
}

}  // namespace

// Brings the text of the edits into params_ and the live position. Methods that change params_ and
// then call show_fields run this first, as otherwise show_fields would overwrite what the user has
// typed but not yet calculated with.
void CDrovaneDlg::read_fields() {
  // Returns the text as typed and as cut, and writes the cut text back when it differs. A missing
  // edit reads as "0".
  auto cut = [&](int id) {
    ui::Edit* e = edit(id);
    if (e == nullptr) return std::pair<std::string, std::string>{"0", "0"};
    const std::string full = e->text().empty() ? std::string("0") : e->text();
    const std::string c = cut_decimals(full);
    if (c != e->text()) e->set_text(c);
    return std::pair{full, c};
  };
  // Takes the cut text, so the value equals what is on display. Text that is not a number gives 0.
  auto f = [&](int id, float& v) { v = std::strtof(cut(id).second.c_str(), nullptr); };
  // A double field keeps its value while it shows the text written for it
  // (12.34567 shows 12.345 and stays 12.34567); a typed text is read whole.
  auto d = [&](int id, double& v) {
    ui::Edit* e = edit(id);
    if (e != nullptr && shown_text_.count(id) != 0 && e->text() == shown_text_[id]) return;
    const auto [full, c] = cut(id);
    v = std::strtod(full.c_str(), nullptr);
    // The cut text is remembered while the value keeps all digits. On the next read the edit still
    // shows this text, so the value is left alone and not replaced by its three decimals.
    shown_text_[id] = c;
  };
  auto n = [&](int id, std::uint32_t& v) {
    ui::Edit* e = edit(id);
    const std::string t = e != nullptr ? e->text() : std::string{};
    if (e != nullptr && t.empty()) e->set_text("0");
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // otherwise turn a good count into 0.
    errno = 0;
    char* end = nullptr;
    // Reads the leading digits, so "12x" gives 12. It also accepts a minus sign and wraps the
    // result round to a large unsigned number, which is why the text is searched for one.
    const unsigned long long x = std::strtoull(t.c_str(), &end, 10);
    // A count beyond 32 bits is no count: the check refuses 0.
    v = (errno != 0 || x > 0xFFFFFFFFull || t.find('-') != std::string::npos) ? 0u : static_cast<std::uint32_t>(x);
  };
  each_field(params_, live_pan_, live_tilt_, f, d, n);
}

// Writes params_ to the edits and also changes it: the float values are replaced by what their
// text reads back as. The doubles keep full precision.
void CDrovaneDlg::show_fields() {
  auto f = [&](int id, float& v) {
    const std::string t = fmt3(v);
    v = std::strtof(t.c_str(), nullptr);  // a float field keeps three decimals
    if (ui::Edit* e = edit(id)) e->set_text(t);
  };
  auto d = [&](int id, double v) {
    // Recorded so that read_fields can tell this text from one the user typed, and keep the exact
    // value behind it. 11.00000024 shows as 11.000 and is still 11.00000024 after a read.
    shown_text_[id] = fmt3(v);
    if (ui::Edit* e = edit(id)) e->set_text(shown_text_[id]);
  };
  auto n = [&](int id, std::uint32_t v) {
    if (ui::Edit* e = edit(id)) e->set_text(std::to_string(v));
  };
  each_field(params_, live_pan_, live_tilt_, f, d, n);
}

// Takes the job's values over and shows them. The gate's size is not included, so a caller has to
// select the gate and call ApplyGate afterwards.
void CDrovaneDlg::DataToFields() {
  params_.field_size_pan = data_.field_size_pan;
  params_.field_size_tilt = data_.field_size_tilt;
  params_.total_area_pan = data_.total_area_pan;
  params_.total_area_tilt = data_.total_area_tilt;
  params_.origin = {data_.total_area_pan_origin, data_.total_area_tilt_origin};
  params_.end = {data_.total_area_pan_end, data_.total_area_tilt_end};
  params_.focal_length = data_.focal_length;
  params_.overlap = data_.overlap;
  // A negative count from a file is no count (the check refuses 0).
  params_.num_tiles_pan = data_.num_tiles_pan > 0 ? static_cast<std::uint32_t>(data_.num_tiles_pan) : 0u;
  params_.num_tiles_tilt = data_.num_tiles_tilt > 0 ? static_cast<std::uint32_t>(data_.num_tiles_tilt) : 0u;
  gate_name_ = data_.gate;
  const int origin = data_.origin_position >= kTopLeft && data_.origin_position <= kCentre ? data_.origin_position
                                                                                          : kTopLeft;
  // Works from the stored end and area and does not look at the origin position, so it may precede
  // SelectOrigin.
  compute_scan_start(params_);
  show_fields();
  // Without a calculation, so that the job's own numbers stay as loaded.
  SelectOrigin(origin, false);
}

void CDrovaneDlg::FieldsToData() {
  // Takes in a value that is still being typed. The doubles are then narrowed to the job's floats.
  read_fields();
  data_.field_size_pan = static_cast<float>(params_.field_size_pan);
  data_.field_size_tilt = static_cast<float>(params_.field_size_tilt);
  data_.total_area_pan = static_cast<float>(params_.total_area_pan);
  data_.total_area_tilt = static_cast<float>(params_.total_area_tilt);
  data_.total_area_pan_origin = params_.origin.pan;
  data_.total_area_tilt_origin = params_.origin.tilt;
  data_.total_area_pan_end = params_.end.pan;
  data_.total_area_tilt_end = params_.end.tilt;
  data_.focal_length = static_cast<float>(params_.focal_length);
  data_.overlap = params_.overlap;
  // The job holds a signed int, so larger counts are capped: 4000000000 is stored as 2147483647.
  data_.num_tiles_pan = static_cast<int>(std::min<std::uint32_t>(params_.num_tiles_pan, 0x7FFFFFFF));
  data_.num_tiles_tilt = static_cast<int>(std::min<std::uint32_t>(params_.num_tiles_tilt, 0x7FFFFFFF));
  data_.gate = gate_name_;
  // The sizes of a listed gate belong to the gate list, so the job's custom sizes are left as they
  // are unless Custom is in use.
  if (same_text(gate_name_, "Custom")) {
    data_.custom_gate_pan = static_cast<float>(params_.gate_pan);
    data_.custom_gate_tilt = static_cast<float>(params_.gate_tilt);
  }
  data_.origin_position = params_.origin_position;
}

DrovaneRun CDrovaneDlg::RunParameters() const {
  // Works on a copy, because the method is const and the scan start in params_ may be older than
  // the end or the area.
  PanTileParams p = params_;
  compute_scan_start(p);
  DrovaneRun r;
  r.start_pan = p.scan_start.pan;
  r.start_tilt = p.scan_start.tilt;
  r.pan_tiles = p.num_tiles_pan;
  r.tilt_tiles = p.num_tiles_tilt;
  r.total_area_pan = p.total_area_pan;
  r.total_area_tilt = p.total_area_tilt;
  // Captured corners can lie either way round. Origin 50 and end 10 scan towards smaller pan, and
  // the flag tells the user of the unsigned area to step downwards.
  r.pan_backwards = p.origin.pan > p.end.pan;
  r.tilt_backwards = p.origin.tilt > p.end.tilt;
  return r;
}

// ---------------------------------------------------------------- groups

void CDrovaneDlg::place(int g, int x, int* y) {
  // Moves the group's controls to x and *y, shows them and advances *y past the group, so the
  // order of the calls is the order on the screen.
  const Group& gr = groups_[static_cast<std::size_t>(g)];
  for (const auto& [id, r] : gr.parts) {
    if (ui::Window* w = descendant(id)) {
      w->move(ui::Rect{x + r.left, *y + r.top, x + r.right, *y + r.bottom});
      w->show();
    }
  }
  *y += gr.parts.front().second.height() + 6;
}

void CDrovaneDlg::show_group(int g, bool on) {
  for (const auto& part : groups_[static_cast<std::size_t>(g)].parts) {
    if (ui::Window* w = descendant(part.first)) w->show(on);
  }
}

void CDrovaneDlg::set_read_only(int id, bool on) {
  if (ui::Edit* e = edit(id)) e->set_read_only(on);
}
bool CDrovaneDlg::read_only(int id) const {
  ui::Edit* e = edit(id);
  // A missing control or one that is not an edit counts as read-only, so CheckLimits does not try
  // to give it the focus.
  return e == nullptr || e->read_only();
}

void CDrovaneDlg::set_group_read_only(int g, bool on) {
  // The ids of labels, boxes and buttons are in the list too; set_read_only passes over them.
  for (const auto& part : groups_[static_cast<std::size_t>(g)].parts) set_read_only(part.first, on);
}

void CDrovaneDlg::LayoutMethod(int m) {
  // Holds CheckLimits back while groups are hidden and moved, since an edit that loses the focus
  // on the way would otherwise start a check in the middle of the layout.
  laying_out_ = true;
  if (m < 0) m = 0;
  if (m > 5) m = 5;
  method_ = m;
  tabs_.set_current(m);
  // Starts from a clean slate: the previous method's groups are hidden, and edits that Activate
  // had disabled are enabled again. The read-only state is set afresh below for the groups in use.
  for (int g = 0; g < kGroupCount; ++g) {
    show_group(g, false);
    for (const auto& part : groups_[static_cast<std::size_t>(g)].parts) {
      if (ui::Window* w = descendant(part.first)) w->enable(true);
    }
  }
  // The left column holds what the user enters, the right one what the method derives. Each call
  // places a group below the one before it in the same column.
  int ly = 55, ry = 55;
  const int lx = 28, rx = right_x_ + 28;
  // ro is for groups that sit among the entries but are not typed into at first: the live
  // position, and the gate until ApplyGate has looked at the selection.
  auto left = [&](int g, bool ro = false) {
    place(g, lx, &ly);
    set_group_read_only(g, ro);
  };
  auto right = [&](int g) {
    place(g, rx, &ry);
    set_group_read_only(g, true);
  };
  auto hide = [&](int id) { descendant(id)->hide(); };
  // A group that calculate derives for a method must go on the right and one it needs on the left,
  // so a change of a method there calls for a change here.
  switch (m) {
    case 0:
      left(kGOverlap), left(kGTiles), left(kGTotalArea), left(kGAreaOrigin), left(kGOrigin);
      right(kGFieldSize), right(kGAreaEnd);
      break;
    case 1:
      left(kGOverlap), left(kGFieldSize), left(kGTotalArea), left(kGAreaOrigin), left(kGOrigin);
      right(kGAreaEnd), right(kGTiles);
      break;
    case 2:
      left(kGOverlap), left(kGFocal), left(kGGate, true), left(kGTotalArea), left(kGAreaOrigin), left(kGOrigin);
      right(kGFieldSize), right(kGAreaEnd), right(kGTiles);
      break;
    case 3:
      left(kGOverlap), left(kGTiles), left(kGFieldSize), left(kGAreaOrigin), left(kGOrigin);
      right(kGAreaEnd), right(kGTotalArea);
      break;
    case 4:
      left(kGLive, true), left(kGAreaOrigin), left(kGOrigin), left(kGAreaEnd);
      right(kGTotalArea);
      break;
    default:
      left(kGLive, true), left(kGFieldStart), left(kGFieldEnd);
      right(kGFieldSize);
      break;
  }
  // Methods 0 to 3 have no live position group, so there is nothing for these buttons to store.
  if (m <= 3) hide(kIdSetOrigin), hide(kIdSetEnd);
  // The loop above enabled them along with the rest; they wait for Activate.
  for (int id : {kIdSetOrigin, kIdSetEnd, kIdSetFieldStart, kIdSetFieldEnd}) descendant(id)->enable(false);
  // Opens the gate edits when Custom is selected and shows the selected gate's size.
  if (m == 2) ApplyGate();
  descendant(kIdMethodHelp)->set_text(drovane_method_text(m));
  descendant(kIdParamHelp)->set_text(kCalculateHelp);
  descendant(kIdParamHelp)->show();
  SelectOrigin(params_.origin_position, false);
  // The flag, the check button and the control's live switch are turned off together; they must
  // agree, because ShowLive goes by the flag.
  activate_ = false;
  static_cast<ui::CheckButton*>(descendant(kIdActivate))->set_checked(false);
  if (control_ != nullptr) control_->live = false;
  if (sv_.position_limits) limits_ = sv_.position_limits();
  show_fields();
  laying_out_ = false;
  // The focus rests on Calculate (passing through Overlap would check the
  // limits as it leaves).
  descendant(kIdCalculate)->set_focus();
}

void CDrovaneDlg::show_setup_groups(bool on) {
  for (int id : {kIdTabs, kIdMethodHelp, kIdErrorLine, kIdEntryHeading, kIdDerivedHeading, kIdDivider, kIdCalculate}) {
    descendant(id)->show(on);
  }
  // Showing leaves the parameter groups alone, because LayoutMethod shows those that the method
  // needs.
  if (!on) {
    for (int g = 0; g < kGroupCount; ++g) show_group(g, false);
  }
}

void CDrovaneDlg::show_run_group(bool on) {
  for (int id : {kIdStatusLabel, kIdStatus, kIdGrid}) descendant(id)->show(on);
  for (int id : kRunButtons) descendant(id)->show(on);
}

void CDrovaneDlg::enable_run_buttons(bool on) {
  for (int id : kRunButtons) descendant(id)->enable(on);
}
void CDrovaneDlg::enable_frame_buttons(bool on) {
  for (int id : kFrameButtons) descendant(id)->enable(on);
}

// The state during a move or a shoot. Stop has to work then, and On Top does no harm to the run.
// OnIdle enables the others again.
void CDrovaneDlg::run_buttons_disabled() {
  enable_run_buttons(false);
  enable_frame_buttons(false);
  descendant(kIdStop)->enable(true);
  descendant(kIdOnTop)->enable(true);
}

void CDrovaneDlg::ToggleSetup(bool setup) {
  // Set first: the paint and layout calls that follow look at it.
  setup_ = setup;
  static_cast<ui::CheckButton*>(descendant(kIdSetup))->set_checked(setup);
  show_run_group(!setup);
  // Leaving Setup makes the run buttons usable just when the last limits check passed.
  enable_run_buttons(valid_);
  show_setup_groups(setup);
  descendant(kIdParamHelp)->hide();
  if (setup) {
    // A negative method means that none has been laid out yet, so the first tab is taken.
    LayoutMethod(method_ < 0 ? 0 : method_);
    // The caption names the mode that the next press leads to.
    descendant(kIdSetup)->set_text("Run Mode");
  } else {
    descendant(kIdSetup)->set_text("Set up");
    // The tile counts, the area or the origin may have changed in Setup while the grid was hidden.
    redraw_grid();
  }
  invalidate();
}

void CDrovaneDlg::set_status(const std::string& text) {
  status_ = text;
  if (ui::Window* w = descendant(kIdStatus)) w->set_text(text);
}

void CDrovaneDlg::show_error(const std::string& text) {
  ui::Window* line = descendant(kIdErrorLine);
  // The colour depends on the text itself. The wording of "Ready to Run" must match the one in
  // CheckLimits, or success would show in red.
  line->set_text_colour(text.empty() || text == "Ready to Run" ? ui::rgb(0, 0, 0) : ui::rgb(255, 0, 0));
  line->set_text(text);
}

void CDrovaneDlg::set_help(int index) { descendant(kIdMethodHelp)->set_text(drovane_help_text(index)); }

void CDrovaneDlg::show_param_help(int id) {
  static const std::array<FieldHelp, 21> kHelp = {{
      {kIdFocal, "Focal Length - Min:%.3f, Max:%.3f", 5},
      {kIdGatePan, "Gate Pan - Min:%.3f, Max:%.3f", 6},
      {kIdGateTilt, "Gate Tilt - Min:%.3f, Max:%.3f", 6},
      {kIdLivePan, "Live entry (Pan) - Min:%.3f, Max:%.3f", 8},
      {kIdLiveTilt, "Live entry (Tilt) - Min:%.3f, Max:%.3f", 8},
      {kIdEndPan, "End Area (Pan) - Min:%.3f, Max:%.3f", 1},
      {kIdEndTilt, "End Area (Tilt) - Min:%.3f, Max:%.3f", 1},
      {kIdOriginPan, "Area Origin (Pan) - Min:%.3f, Max:%.3f", 1},
      {kIdOriginTilt, "Area Origin (Tilt) - Min:%.3f, Max:%.3f", 1},
      {kIdFieldEndPan, "End Field (Pan) - Min:%.3f, Max:%.3f", 3},
      {kIdFieldEndTilt, "End Field (Tilt) - Min:%.3f, Max:%.3f", 3},
      {kIdFieldStartPan, "Start Field (Pan) - Min:%.3f, Max:%.3f", 3},
      {kIdFieldStartTilt, "Start Field (Tilt) - Min:%.3f, Max:%.3f", 3},
      {kIdFieldSizePan, "Field Size (Pan) - Min:%.3f, Max:%.3f", 3},
      {kIdFieldSizeTilt, "Field Size (Tilt) - Min:%.3f, Max:%.3f", 3},
      {kIdTotalAreaPan, "Total Area (Pan) - Min:%.3f, Max:%.3f", 1},
      {kIdTotalAreaTilt, "Total Area (Tilt) - Min:%.3f, Max:%.3f", 1},
      {kIdTilesPan, "Number of Tiles (Pan) - Min:%d, Max:%d", 4},
      {kIdTilesTilt, "Number of Tiles (Tilt) - Min:%d, Max:%d", 4},
      {kIdOverlap, "Overlap Percentage - Min:%.3f, Max:%.3f", 9},
      {kIdFocal, "", 5},
  }};
  // The axis limits are fetched again at each use, so the ranges shown here and those tested in
  // CheckLimits follow the axes.
  if (sv_.position_limits) limits_ = sv_.position_limits();
  const PanTileLimits& l = limits_;
  for (const FieldHelp& h : kHelp) {
    if (h.id != id) continue;
    double lo = 0, hi = 0;
    switch (id) {
      case kIdFocal: lo = l.focal_min, hi = l.focal_max; break;
      case kIdGatePan: lo = l.gate_pan_min, hi = l.gate_pan_max; break;
      case kIdGateTilt: lo = l.gate_tilt_min, hi = l.gate_tilt_max; break;
      case kIdLivePan: case kIdEndPan: case kIdOriginPan: case kIdFieldEndPan: case kIdFieldStartPan:
        lo = l.origin_pan_min, hi = l.origin_pan_max;
        break;
      case kIdLiveTilt: case kIdEndTilt: case kIdOriginTilt: case kIdFieldEndTilt: case kIdFieldStartTilt:
        lo = l.origin_tilt_min, hi = l.origin_tilt_max;
        break;
      // Sizes have no place on the axis, so they run from 0 to the full travel: limits of -180 and
      // 180 give a maximum of 360.
      case kIdFieldSizePan: case kIdTotalAreaPan: lo = 0, hi = l.pan_range(); break;
      case kIdFieldSizeTilt: case kIdTotalAreaTilt: lo = 0, hi = l.tilt_range(); break;
      case kIdOverlap: lo = l.overlap_min, hi = l.overlap_max; break;
      default: break;
    }
    char buf[160];
    // The formats of the counts contain %d, and handing them doubles would be undefined behaviour.
    if (id == kIdTilesPan || id == kIdTilesTilt) {
      std::snprintf(buf, sizeof buf, h.text, static_cast<int>(PanTileLimits::kTilesMin),
                    static_cast<int>(PanTileLimits::kTilesMax));
    } else {
      std::snprintf(buf, sizeof buf, h.text, lo, hi);
    }
    descendant(kIdParamHelp)->set_text(buf);
    descendant(kIdParamHelp)->show();
    // A read-only field holds a derived value, so the advice on what to enter is left blank.
    set_help(read_only(id) ? 0 : h.index);
    return;
  }
}

// Gaining the focus shows the field's range and help. Losing it checks all parameters, so an error
// appears as soon as the user leaves a field, before Calculate is pressed.
void CDrovaneDlg::EditFocus(int id, bool gained) {
  if (gained) {
    show_param_help(id);
    // The live edits are read-only in the methods that show them, so show_param_help has just
    // blanked the help line; this puts their text back.
    if (id == kIdLivePan || id == kIdLiveTilt) set_help(8);
    return;
  }
  if (std::find(kParamEdits.begin(), kParamEdits.end(), id) == kParamEdits.end()) return;
  if (ui::Edit* e = edit(id); e != nullptr && e->text().empty()) e->set_text("0");
  (void)CheckLimits();
}

void CDrovaneDlg::GateFocus() {
  descendant(kIdParamHelp)->set_text("");
  set_help(6);
}

// ---------------------------------------------------------------- actions

bool CDrovaneDlg::Calculate() {
  // Reads the edits, derives, shows, then checks, in that order: CheckLimits reads the edits again
  // and must find the derived values there. True means that the values were computed, not that
  // they are within the limits; valid_ tells that.
  if (method_ < 0 || method_ > 5) return false;
  read_fields();
  if (!calculate(method_, params_)) return false;
  show_fields();
  (void)CheckLimits();
  return true;
}

// Reads the edits, tests them and sets everything that depends on the result: the error line, the
// status, the run buttons, the Set up button and valid_. It does not derive anything, so a changed
// entry is tested together with the derived values already on display.
bool CDrovaneDlg::CheckLimits() {
  if (laying_out_) return true;
  // Moving the focus below can make an edit lose it, and EditFocus would then call this method
  // again. The flag ends that recursion; true here says nothing about the parameters.
  if (checking_) return true;
  checking_ = true;
  read_fields();
  if (sv_.position_limits) limits_ = sv_.position_limits();
  const LimitCheck r = check_limits(params_, limits_);
  auto* setup = static_cast<ui::CheckButton*>(descendant(kIdSetup));
  if (!r.ok()) {
    // Pairs each parameter the limits check can report with its edit. A new LimitField needs an
    // entry here and a larger array size.
    static const std::array<std::pair<LimitField, int>, 12> kFocus = {{
        {LimitField::FieldSizePan, kIdFieldSizePan}, {LimitField::FieldSizeTilt, kIdFieldSizeTilt},
        {LimitField::TotalAreaPan, kIdTotalAreaPan}, {LimitField::TotalAreaTilt, kIdTotalAreaTilt},
        {LimitField::OriginPan, kIdOriginPan},       {LimitField::OriginTilt, kIdOriginTilt},
        {LimitField::TilesPan, kIdTilesPan},         {LimitField::TilesTilt, kIdTilesTilt},
        {LimitField::FocalLength, kIdFocal},         {LimitField::Overlap, kIdOverlap},
        {LimitField::GatePan, kIdGatePan},           {LimitField::GateTilt, kIdGateTilt},
    }};
    for (const auto& [field, id] : kFocus) {
      if (field == r.field && !read_only(id)) descendant(id)->set_focus();
    }
    show_error(r.error);
    ui::beep(880, 150);
    set_status(kNotValidStatus);
    enable_run_buttons(false);
    // Set last, so the focus is meant to rest on Calculate, the way to try again after a
    // correction.
    descendant(kIdCalculate)->set_focus();
    setup->set_checked(false);
    // Blocks the way out of Setup while a value is outside its limits. The next check that passes
    // enables the button again.
    setup->enable(false);
    setup->set_text("Not Valid");
    valid_ = false;
  } else {
    show_error("Ready to Run");
    set_status("Ready to Run");
    enable_run_buttons(true);
    setup->enable(true);
    setup->set_text("Run Mode");
    // Still in Setup: the button stays pressed, so one press goes to Run Mode.
    setup->set_checked(setup_);
    valid_ = true;
  }
  invalidate();
  // Cleared after the last change of focus, so that the guard covers all of them.
  checking_ = false;
  return valid_;
}

// Stores the position, with anything out of range becoming top left, and repaints the origin
// buttons. With calc set, the end, the scan start and the derived values follow at once.
void CDrovaneDlg::SelectOrigin(int position, bool calc) {
  if (position < kTopLeft || position > kCentre) position = kTopLeft;
  params_.origin_position = position;
  for (DrovaneOriginButton& b : origin_buttons_) b.invalidate();
  // The first call comes while the window is being filled from the job; it records the position
  // and does not calculate, whatever calc says.
  if (!first_origin_done_) {
    first_origin_done_ = true;
    return;
  }
  if (calc) (void)Calculate();
}

void CDrovaneDlg::ApplyGate() {
  // Keeps values typed in other fields, since show_fields at the end writes all of them.
  read_fields();
  // No selection counts as the first entry.
  const int index = gates_.current() < 0 ? 0 : gates_.current();
  const std::string name = gates_.item(index);
  if (!same_text(name, "Custom")) {
    // On leaving Custom its sizes are put aside in data_, and the other branch brings them back. A
    // typed 10.5 therefore survives a look at a standard gate.
    if (same_text(previous_gate_, "Custom")) {
      data_.custom_gate_pan = static_cast<float>(params_.gate_pan);
      data_.custom_gate_tilt = static_cast<float>(params_.gate_tilt);
    }
    // Needs the exact name. The entry "No Gates Defined" normally matches none, and the sizes then
    // stay as they are.
    for (const CGate& g : data_.gates) {
      if (g.name == name) {
        params_.gate_pan = g.pan;
        params_.gate_tilt = g.tilt;
        break;
      }
    }
    set_group_read_only(kGGate, true);
  } else {
    // Custom is the one choice whose sizes may be typed.
    set_group_read_only(kGGate, false);
    params_.gate_pan = data_.custom_gate_pan;
    params_.gate_tilt = data_.custom_gate_tilt;
  }
  // Updated after the test above, which needs the name of the gate being left.
  previous_gate_ = name;
  gate_name_ = name;
  show_fields();
}

void CDrovaneDlg::store_position(int group, float pan, float tilt) {
  // Picks up typed values before show_fields rewrites the edits. Nothing is derived here: a stored
  // corner changes the area or the field size at the next Calculate.
  read_fields();
  switch (group) {
    case kGAreaOrigin: params_.origin = {pan, tilt}; break;
    case kGAreaEnd: params_.end = {pan, tilt}; break;
    case kGFieldStart: params_.field_start = {pan, tilt}; break;
    case kGFieldEnd: params_.field_end = {pan, tilt}; break;
    // A group that holds no position, such as -1 from a menu opened on the grid, stores nothing.
    default: return;
  }
  show_fields();
}

void CDrovaneDlg::ShowDialog() {
  if (sv_.position_limits) limits_ = sv_.position_limits();
  show();
  raise();
  redraw_grid();
}

// ---------------------------------------------------------------- grid

GridGeometry CDrovaneDlg::geometry() const {
  // Leaves out the label margins. Points and rectangles of the result are relative to this area,
  // so users of it add or subtract the area's corner.
  const ui::Rect a = grid_.area();
  return grid_geometry(a.width(), a.height(), params_.num_tiles_pan, params_.num_tiles_tilt);
}

void CDrovaneDlg::ClearGrid() {
  // Forgets the tile colours; the tile counts and the labels stay.
  tiles_.clear();
  redraw_grid();
}

void CDrovaneDlg::redraw_grid() {
  const ui::Size s = grid_.client_size();
  // A grid that has not been laid out yet has no size, and there is nothing to paint.
  if (s.width <= 0 || s.height <= 0) return;
  // The image is kept while the size is the same, and PaintGrid covers it completely.
  if (grid_image_.width() != s.width || grid_image_.height() != s.height) {
    grid_image_ = ui::Image(s.width, s.height, ui::button_face_colour());
  }
  PaintGrid(grid_image_);
  grid_.invalidate();
}

// Paints the whole grid afresh: background, inner lines, border, labels, then the tiles in their
// colours. The marker is left out, and the next UpdateMarker puts it back.
void CDrovaneDlg::PaintGrid(ui::Image& image) {
  ui::Painter p(image);
  p.fill_rect(ui::Rect{0, 0, image.width(), image.height()}, ui::button_face_colour());
  const ui::Rect a = grid_.area();
  const int ox = a.left, oy = a.top;
  const GridGeometry g = grid_geometry(a.width(), a.height(), params_.num_tiles_pan, params_.num_tiles_tilt);
  // The new picture holds no marker. If marker_drawn_ stayed set, UpdateMarker would try to erase
  // the old outline and, by inverting, draw it instead. Clearing the second flag makes it draw
  // even when the head has not moved.
  marker_drawn_ = false;
  marker_live_known_ = false;
  p.set_pen(ui::Pen{kGridLines, 1});
  p.set_brush(ui::Brush{0, true});
  const int W = g.W(), H = g.H();
  if (W <= 0 || H <= 0) return;
  const int cols = static_cast<int>(g.columns), rows = static_cast<int>(g.rows);
  // Starts at 1 and stops before the last, because the outer lines belong to the border: three
  // columns need two lines.
  for (int i = 1; g.drawable() && i < cols; ++i) {
    const int x = ox + g.vertical_line_x(i);
    p.line({x, oy + 2}, {x, oy + H + 2});
  }
  for (int j = 1; g.drawable() && j < rows; ++j) {
    const int y = oy + g.horizontal_line_y(j);
    p.line({ox + 2, y}, {ox + W + 2, y});
  }
  const std::array<ui::Point, 5> border = {ui::Point{ox + 2, oy + 2}, ui::Point{ox + 2, oy + H + 2},
                                           ui::Point{ox + W + 2, oy + H + 2}, ui::Point{ox + W + 2, oy + 2},
                                           ui::Point{ox + 2, oy + 2}};
  p.polyline(border);
  // Counts that cannot be drawn leave an empty frame without labels or tiles.
  if (!g.drawable()) return;
  // Labels beside and under the grid.
  p.set_font(ui::Font{"Arial", 12, 400});
  p.set_text_colour(ui::rgb(0, 0, 0));
  const DrovaneRun run = RunParameters();
  char buf[32];
  // One set of labels numbers the tiles and is centred on them; the other gives axis positions and
  // sits on the lines. A double click outside the grid changes between them.
  if (!label_positions_) {
    // Row 0 is at the bottom. With two rows of 100 pixels, row 0 is centred at 100 + 50 and row 1
    // at 0 + 50, both plus oy.
    const auto row_y = [&](int i) { return oy + static_cast<int>((rows - (i + 1)) * g.cell_h) + static_cast<int>(g.cell_h / 2); };
    // The y values fall as the row number grows; negated, they rise, as the x positions of the
    // columns do.
    const auto drawn = thin_labels(rows, 15, [&](int i) { return -row_y(i); });
    for (int i = 0; i < rows; ++i) {
      if (!drawn[static_cast<std::size_t>(i)]) continue;
      std::snprintf(buf, sizeof buf, "%d", i + 1);
      p.text(ui::Rect{2, row_y(i) - 8, ox - 2, row_y(i) + 8}, buf, ui::kAlignRight | ui::kAlignVCentre | ui::kSingleLine);
    }
    const auto col_x = [&](int i) { return ox + static_cast<int>(i * g.cell_w + g.cell_w / 2); };
    const auto cdrawn = thin_labels(cols, 20, col_x);
    for (int i = 0; i < cols; ++i) {
      if (!cdrawn[static_cast<std::size_t>(i)]) continue;
      std::snprintf(buf, sizeof buf, "%d", i + 1);
      p.text(ui::Rect{col_x(i) - 20, oy + H + 4, col_x(i) + 20, oy + H + 4 + 14}, buf,
             ui::kAlignCentre | ui::kAlignTop | ui::kSingleLine);
    }
  } else {
    // The area has no sign, so the direction comes from the run's flags. A pan start of 50 with an
    // area of 40 over 4 columns, backwards, has a step of -10 and labels 50, 40, 30, 20 and 10.
    const double tstep = run.total_area_tilt / rows * (run.tilt_backwards ? -1.0 : 1.0);
    const double pstep = run.total_area_pan / cols * (run.pan_backwards ? -1.0 : 1.0);
    const auto row_y = [&](int k) { return oy + static_cast<int>((rows - k) * g.cell_h) + 2; };
    const auto drawn = thin_labels(rows + 1, 15, [&](int k) { return -row_y(k); });
    // Runs to rows inclusive: the positions belong to the lines, and there is one more line than
    // rows.
    for (int k = 0; k <= rows; ++k) {
      if (!drawn[static_cast<std::size_t>(k)]) continue;
      std::snprintf(buf, sizeof buf, "%.1f", run.start_tilt + k * tstep);
      p.text(ui::Rect{0, row_y(k) - 8, ox - 2, row_y(k) + 8}, buf, ui::kAlignRight | ui::kAlignVCentre | ui::kSingleLine);
    }
    const auto col_x = [&](int k) { return ox + static_cast<int>(k * g.cell_w) + 2; };
    const auto cdrawn = thin_labels(cols + 1, 20, col_x);
    for (int k = 0; k <= cols; ++k) {
      if (!cdrawn[static_cast<std::size_t>(k)]) continue;
      std::snprintf(buf, sizeof buf, "%.1f", run.start_pan + k * pstep);
      p.text(ui::Rect{col_x(k) - 24, oy + H + 4, col_x(k) + 24, oy + H + 4 + 14}, buf,
             ui::kAlignCentre | ui::kAlignTop | ui::kSingleLine);
    }
  }
  for (int c = 0; c < cols; ++c) {
    for (int r = 0; r < rows; ++r) {
      ui::Rect t = g.tile(c, r);
      // Tiles are computed relative to the grid's area and shifted past the margin here.
      t.left += ox, t.right += ox, t.top += oy, t.bottom += oy;
      // When cells are very small a tile can be left without width or height, and it is then
      // skipped.
      if (t.right > t.left && t.bottom > t.top) p.fill_rect(t, tiles_.at(c, r));
    }
  }
}

// Moves the head's outline on the finished picture without repainting it. The outline inverts the
// pixels beneath it, so drawing the same one a second time restores them.
void CDrovaneDlg::UpdateMarker() {
  if (control_ == nullptr || setup_ || grid_image_.empty()) return;
  float pan = 0.0f, tilt = 0.0f;
  control_->ReadLivePosition(&pan, &tilt);
  // Nothing to do when the head has not moved since the marker was drawn.
  if (marker_live_known_ && pan == marker_pan_ && tilt == marker_tilt_) return;
  const ui::Rect a = grid_.area();
  const GridGeometry g = geometry();
  if (!g.drawable()) return;
  ui::Painter p(grid_image_);
  p.set_invert(true);
  p.set_pen(ui::Pen{ui::rgb(255, 255, 255), 1});
  auto outline = [&](const ui::Rect& r) {
    const std::array<ui::Point, 5> pts = {
        ui::Point{a.left + r.left, a.top + r.top}, ui::Point{a.left + r.right, a.top + r.top},
        ui::Point{a.left + r.right, a.top + r.bottom}, ui::Point{a.left + r.left, a.top + r.bottom},
        ui::Point{a.left + r.left, a.top + r.top}};
    p.polyline(pts);
  };
  // Erases the old outline. This has to happen before marker_ is overwritten, because exactly the
  // same lines must be inverted again.
  if (marker_drawn_) outline(marker_);
  const DrovaneRun run = RunParameters();
  // Placed by the head's distance from the scan start as a share of the area: with a start of 0
  // and areas of 60 and 40, a head at (30, 20) is in the middle of the grid.
  marker_ = marker_rect(g, pan, tilt, run.start_pan, run.start_tilt, run.total_area_pan, run.total_area_tilt);
  outline(marker_);
  marker_drawn_ = true;
  marker_pan_ = pan;
  marker_tilt_ = tilt;
  marker_live_known_ = true;
  grid_.invalidate();
}

void CDrovaneDlg::ShowLive(float pan, float tilt) {
  // While Activate is off the last live position is kept, and the edits are left alone.
  if (!activate_) return;
  live_pan_ = pan;
  live_tilt_ = tilt;
  // Sets these two texts directly; show_fields would rewrite the other edits on each position
  // update.
  if (ui::Edit* e = edit(kIdLivePan)) e->set_text(fmt3(pan));
  if (ui::Edit* e = edit(kIdLiveTilt)) e->set_text(fmt3(tilt));
}

void CDrovaneDlg::ShowTileState(int column, int row, int state) {
  // Counts a grid cannot hold (from a job file) colour nothing.
  const std::uint32_t columns = drawable_tiles(params_.num_tiles_pan), rows = drawable_tiles(params_.num_tiles_tilt);
  // The cast turns a negative index into a very large number, -1 into 4294967295, so one
  // comparison covers both ends.
  if (columns == 0 || rows == 0 || static_cast<std::uint32_t>(column) >= columns ||
      static_cast<std::uint32_t>(row) >= rows) {
    return;
  }
  const TileStateLook look = tile_state_look(state);
  // States without an entry in the table leave the status and the grid as they are.
  if (look.text == nullptr) return;
  set_status(look.text);
  // Some states have a text and no colour; state 3 changes the status line and not the tile.
  if (look.colour) {
    tiles_.set(column, row, *look.colour);
    redraw_grid();
  }
}

void CDrovaneDlg::OnIdle() {
  enable_run_buttons(true);
  enable_frame_buttons(true);
  for (int id : {kIdStatusLabel, kIdStatus, kIdGrid}) descendant(id)->enable(true);
  if (control_ != nullptr) {
    // Decides what the Shoot button does next. When both indices have reached their counts the
    // mosaic is complete and the next shoot begins at the start; after a stop part of the way,
    // with 3 of 5 columns done for instance, it goes on from there.
    from_start_ = static_cast<std::uint32_t>(control_->pan_index) >= control_->pan_tiles &&
                  static_cast<std::uint32_t>(control_->tilt_index) >= control_->tilt_tiles;
  } else {
    from_start_ = true;
  }
  set_status("Stopped");
  invalidate();
  redraw_grid();
}

// ---------------------------------------------------------------- input

int CDrovaneDlg::MenuKindAt(ui::Point p, int* group) const {
  // The result is the kind of menu: 0 for the grid, 1 to store the current position, 2 to
  // calculate, and -1 for no menu. The group is reported for setup boxes.
  if (setup_) {
    // Pairs a group with the edit whose read-only state tells whether the current method derives
    // that group or has it entered.
    static constexpr std::array<std::pair<int, int>, 7> kTried = {{
        {kGAreaOrigin, kIdOriginPan}, {kGAreaEnd, kIdEndPan}, {kGFieldStart, kIdFieldStartPan},
        {kGFieldEnd, kIdFieldEndPan}, {kGFieldSize, kIdFieldSizeTilt}, {kGTotalArea, kIdTotalAreaTilt},
        {kGTiles, kIdTilesTilt},
    }};
    for (const auto& [g, test] : kTried) {
      ui::Window* box = descendant(groups_[static_cast<std::size_t>(g)].first);
      // Hidden groups keep the place they had under another method, so they must be passed over.
      if (box == nullptr || !box->shown() || !box->rect().contains(p)) continue;
      if (group != nullptr) *group = g;
      if (read_only(test)) return 2;
      // An entered group that holds a position can take the head's; tile counts and sizes cannot.
      // The range test relies on the area and field corner groups being neighbours in the group
      // numbering.
      return g <= kGFieldEnd && g >= kGAreaOrigin ? 1 : -1;
    }
    return -1;
  }
  return grid_.shown() && grid_.rect().contains(p) ? 0 : -1;
}

void CDrovaneDlg::ContextMenu(ui::Point p) {
  int group = -1;
  const int kind = MenuKindAt(p, &group);
  if (kind < 0) return;
  // Kept for kMenuStoreCurrent, whose command id does not say which group the menu was opened on.
  menu_group_ = group;
  std::vector<ui::MenuItem> items;
  auto item = [&](int command, const char* text) {
    ui::MenuItem m;
    m.command = command;
    m.text = text;
    items.push_back(m);
  };
  auto separator = [&] {
    ui::MenuItem m;
    m.separator = true;
    items.push_back(m);
  };
  const char* title = "Grid";
  if (kind == 0) {
    item(kMenuShoot, "Shoot"), item(kMenuShootFromStart, "Shoot From Start"), item(kMenuStop, "Stop");
    separator();
    item(kMenuTakeFrames, "Take Frames"), item(kMenuStep, "Step");
    separator();
    item(kMenuGotoStart, "Goto Start"), item(kMenuClearGrid, "Clear Grid");
  } else if (kind == 1) {
    title = "Current";
    item(kMenuStoreCurrent, "Store Current Position");
  } else {
    title = "Calculate";
    item(kIdCalculate, "Calculate");
  }
  const int chosen = ui::track_popup_menu(this, to_screen(p), title, items,
                                          sv_.menu_watch ? sv_.menu_watch() : ui::MenuMouseWatch{});
  // Zero means that nothing was chosen. A menu command takes the same path as the buttons.
  if (chosen != 0) on_command(chosen);
}

// On a tile this sends the head there; outside the grid it changes the kind of labels. Both need
// checked parameters, Run Mode and a control whose state is 1.
void CDrovaneDlg::DoubleClick(ui::Point at) {
  if (!valid_ || setup_ || control_ == nullptr || control_->state != 1) return;
  const ui::Rect r = grid_.rect();
  if (r.contains(at)) {
    const ui::Rect a = grid_.area();
    // Takes off the grid's corner and the label margin. A point in the margin or on a line belongs
    // to no tile and is ignored.
    const auto tile = geometry().tile_at(ui::Point{at.x - r.left - a.left, at.y - r.top - a.top});
    if (!tile) return;
    tiles_.set(tile->first, tile->second, kTileChosen);
    redraw_grid();
    // Before the control starts, so that no second command can be given from the buttons during
    // the move.
    run_buttons_disabled();
    control_->GotoTile(tile->first, tile->second);
    return;
  }
  label_positions_ = !label_positions_;
  redraw_grid();
  invalidate();
}

void CDrovaneDlg::RightDoubleClick() {
  // Both hooks are needed: without the first the old caption could not be restored.
  if (!sv_.main_caption || !sv_.set_main_caption) return;
  if (!testing_caption_) {
    // Saved on each switch to the testing caption, so a caption changed in the meantime is the one
    // that comes back.
    saved_caption_ = sv_.main_caption();
    sv_.set_main_caption(kTestingCaption);
  } else {
    sv_.set_main_caption(saved_caption_);
  }
  testing_caption_ = !testing_caption_;
}

void CDrovaneDlg::on_mouse(const ui::MouseEvent& e) {
  if (grid_.shown() && grid_.rect().contains(e.pos)) return;  // the grid's own
  if (e.button == ui::MouseButton::Left && e.action == ui::MouseAction::DoubleClick) DoubleClick(e.pos);
  if (e.button == ui::MouseButton::Right && e.action == ui::MouseAction::DoubleClick) RightDoubleClick();
  if (e.button == ui::MouseButton::Right && e.action == ui::MouseAction::Release) ContextMenu(e.pos);
}

bool CDrovaneDlg::on_close() {
  // Hides the window as the Close button does, so the parameters and the tile colours are still
  // there at the next ShowDialog.
  hide();  // a running shoot goes on
  return false;
}

void CDrovaneDlg::on_paint(ui::Painter&) {}

// Buttons and menu items share this switch. Commands that start a movement disable the buttons
// first and then call the control.
void CDrovaneDlg::on_command(int id) {
  auto shoot = [&] {
    run_buttons_disabled();
    if (control_ != nullptr) control_->Shoot(from_start_);
  };
  switch (id) {
    case kIdGotoStart:
    case kMenuGotoStart:
      run_buttons_disabled();
      if (control_ != nullptr) control_->GotoStart();
      return;
    // Goes by from_start_ as OnIdle or the last menu choice left it, so the button can either
    // resume or begin anew. The menu items set the flag themselves.
    case kIdShoot: shoot(); return;
    case kMenuShoot:
      from_start_ = false;
      shoot();
      return;
    case kMenuShootFromStart:
      from_start_ = true;
      // The colours of the previous run go before the new one begins to colour tiles.
      ClearGrid();
      run_buttons_disabled();
      if (control_ != nullptr) control_->Shoot(true);
      return;
    case kIdStep:
    case kMenuStep:
      run_buttons_disabled();
      if (control_ != nullptr) control_->StepTile();
      return;
    case kIdTake:
    case kMenuTakeFrames:
      run_buttons_disabled();
      if (control_ != nullptr) control_->Take();
      return;
    case kIdStop:
    case kMenuStop:
      // The hook is called before the control is told to stop. The buttons are not touched here;
      // OnIdle enables them.
      if (sv_.tio_stop) (void)sv_.tio_stop();
      if (control_ != nullptr) control_->Stop();
      return;
    case kMenuClearGrid: ClearGrid(); return;
    case kMenuStoreCurrent: {
      if (control_ == nullptr) return;
      float pan = 0.0f, tilt = 0.0f;
      // Asks the control for the position, so this works without Activate. The Set buttons below
      // use the live position that ShowLive last put on display.
      control_->ReadLivePosition(&pan, &tilt);
      store_position(menu_group_, pan, tilt);
      return;
    }
    case kIdCalculate: (void)Calculate(); return;
    case kIdSetOrigin: store_position(kGAreaOrigin, live_pan_, live_tilt_); return;
    case kIdSetEnd: store_position(kGAreaEnd, live_pan_, live_tilt_); return;
    case kIdSetFieldStart: store_position(kGFieldStart, live_pan_, live_tilt_); return;
    case kIdSetFieldEnd: store_position(kGFieldEnd, live_pan_, live_tilt_); return;
    case kIdActivate: {
      activate_ = static_cast<ui::CheckButton*>(descendant(kIdActivate))->checked();
      if (control_ != nullptr) control_->live = activate_;
      for (int e : {kIdOriginPan, kIdOriginTilt, kIdEndPan, kIdEndTilt, kIdFieldStartPan, kIdFieldStartTilt,
                    kIdFieldEndPan, kIdFieldEndTilt}) {
        // While the live position is followed, the corners come from the Set buttons and not from
        // typing.
        descendant(e)->enable(!activate_);
      }
      for (int b : {kIdSetOrigin, kIdSetEnd, kIdSetFieldStart, kIdSetFieldEnd}) descendant(b)->enable(activate_);
      descendant(kIdParamHelp)->set_text("");
      descendant(kIdActivate)->enable(true);
      set_help(1);
      return;
    }
    // Goes by setup_ and not by the check button's own state, which ToggleSetup then brings into
    // line.
    case kIdSetup: ToggleSetup(!setup_); return;
    case kIdOnTop:
      set_top_most(static_cast<ui::CheckButton*>(descendant(kIdOnTop))->checked());
      show();
      return;
    case kIdClose: hide(); return;
    case kIdLoad: {
      const std::string path = sv_.choose_file ? sv_.choose_file(false, data_.job_name) : std::string{};
      // An empty path, or no file chooser at all, leaves the job as it is.
      if (path.empty()) return;
      if (!data_.Load(path)) return;
      update_title();
      // The edits take the new values before ApplyGate reads them back, as in Create.
      DataToFields();
      for (int i = 0; i < gates_.count(); ++i) {
        if (starts_with_text(gates_.item(i), data_.gate)) {
          gates_.set_current(i);
          break;
        }
      }
      ApplyGate();
      // In Setup the method is laid out again for the new values; in Run Mode the setup controls
      // stay hidden.
      if (setup_) {
        LayoutMethod(method_);
      } else {
        show_setup_groups(false);
      }
      // A loaded job runs only once its parameters have been checked.
      valid_ = false;
      enable_run_buttons(false);
      set_status(kSetupRequiredText);
      // The colours belong to the job that was open before.
      tiles_.clear();
      redraw_grid();
      invalidate();
      return;
    }
    case kIdSave: {
      // Save is called on data_, so the edits have to be brought into it first.
      FieldsToData();
      const std::string path = sv_.choose_file ? sv_.choose_file(true, data_.job_name) : std::string{};
      if (path.empty()) return;
      (void)data_.Save(path);
      update_title();
      return;
    }
    default: return;
  }
}

}  // namespace tavix::tools
