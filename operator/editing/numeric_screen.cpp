#include "operator/editing/numeric_screen.h"

#include <algorithm>
#include <cstdio>

#include "common/log.h"
#include "common/seam.h"
#include "operator/editing/context_menus.h"
#include "operator/editing/editor_state.h"
#include "operator/editing/line_display.h"
#include "operator/editing/mimic_window.h"
#include "operator/editing/move_access.h"
#include "operator/editing/side_menu.h"
#include "operator/editing/status_block.h"
#include "operator/moveengine/engine_host.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/painter.h"

namespace tavix::editing {

namespace {

using widgets::numeric_view;

constexpr ui::Colour kGreyGrid = ui::rgb(200, 200, 200);
constexpr ui::Colour kWindowColour = ui::rgb(255, 255, 255);
constexpr ui::Colour kSideGreen = ui::rgb(0, 140, 0);
constexpr ui::Colour kStatusRed = ui::rgb(196, 0, 0);

std::unique_ptr<NumericScreen>& screen_slot() {
  static std::unique_ptr<NumericScreen> s;
  return s;
}

ui::Colour grid_background() {
  const int g = storage::main_settings().GreyGrid;
  return g == 0 ? kWindowColour : g == 1 ? ui::button_face_colour() : kGreyGrid;
}

void set_desc(widgets::NumericDesc& d, const char* label, int type, int digits, int decimals, bool negative) {
  d = widgets::NumericDesc{};
  std::snprintf(d.label, sizeof d.label, "%s", label);
  d.number_type = type;
  d.digits = digits;
  d.decimals = decimals;
  d.allow_negative = negative ? 1 : 0;
  widgets::number_format(d);
}

std::string heading_name(std::string name) {
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' ')) name.pop_back();
  return name;
}

// ---- Heading and button actions

void on_frame_heading(ui::Window*, int) {
  seam::run(editor_state().links.toggle_camera_engaged, "EditorLinks::toggle_camera_engaged");
}
void on_posns_heading(ui::Window*, int) { refresh_mimic_curves_log(); }
void on_target_heading(ui::Window*, int) {
  seam::run(editor_state().links.depth_of_field, "EditorLinks::depth_of_field");
}
void on_axis_heading(ui::Window*, int column) {
  seam::run(editor_state().links.toggle_axis_engaged, "EditorLinks::toggle_axis_engaged", column);
}
void on_axis_heading_middle(ui::Window*, int column) {
  seam::run(editor_state().links.toggle_axis_active, "EditorLinks::toggle_axis_active", column);
}
void on_side_button(ui::Window*, int) { toggle_side_menu(); }
void on_side_button_middle(ui::Window*, int) { hide_side_menus(); }
void on_side_button_right(ui::Window*, int) {
  seam::run(editor_state().links.side_menu_setup, "EditorLinks::side_menu_setup");
}
void on_store_frame(ui::Window* w, int) {
  if (auto* c = dynamic_cast<widgets::CNumShow*>(w)) store_current_frame(c->line());
}
void on_store_key_frame(ui::Window* w, int) {
  auto* c = dynamic_cast<widgets::CNumShow*>(w);
  if (c != nullptr) seam::run(editor_state().links.store_key_frame, "EditorLinks::store_key_frame", c->absolute_line());
}
void on_deactivate_waypoint(ui::Window* w, int) {
  auto* c = dynamic_cast<widgets::CNumShow*>(w);
  if (c != nullptr && editor_state().links.deactivate_waypoint) {
    editor_state().links.deactivate_waypoint(c->absolute_line());
  }
}
void on_store_axis_position(ui::Window* w, int) {
  auto* c = dynamic_cast<widgets::CNumShow*>(w);
  if (c != nullptr && editor_state().links.store_axis_position) {
    editor_state().links.store_axis_position(c->absolute_line(), c->absolute_axis());
  }
}

void make_heading(widgets::CPushButton& b, const std::string& label, const ui::Rect& r, ui::Window* parent,
                  bool create, const char* tip) {
  b.Create(label, r, parent, 0, !create && b.is_created());
  if (create && tip != nullptr) b.set_tool_tip(tip);
}

}  // namespace

// ---- Scroll bars and the job label

void EditorScrollBar::on_scroll(int position) {
  widgets::NumericView& v = numeric_view();
  if (lines) {
    v.first_line = std::clamp(position, 0, std::max(0, v.line_count - 1));
    display_lines(kAllLines);
  } else {
    v.first_axis = std::clamp(position, 0, std::max(0, static_cast<int>(numeric_screen().axes.size()) - v.shown_axes));
    display_lines(kAllLines);
    update_axis_scrollbar();
  }
}

void JobLabel::on_paint(ui::Painter& p) {
  ui::Size s = client_size();
  p.fill_rect(ui::Rect{0, 0, s.width, s.height}, ui::button_face_colour());
  p.set_font(widgets::window_metrics().dialog_font);
  p.set_text_colour(0);
  const auto& name = editor_state().links.job_name;
  p.text(ui::Rect{0, 0, s.width, s.height}, name ? name() : std::string(),
         ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
}

void JobLabel::on_mouse(const ui::MouseEvent& e) {
  if (e.action != ui::MouseAction::Press) return;
  EditorLinks& links = editor_state().links;
  const std::string name = seam::ask_else(links.job_name, "EditorLinks::job_name", [&] { return std::string(); });
  const bool ctrl = (e.modifiers & ui::kModControl) != 0;
  if (e.button == ui::MouseButton::Left && !ctrl) {
    if (name.empty()) {
      shell::error_box("No file name specified for job");
      return;
    }
    if (shell::ask_ok_cancel("Tavix", "Are you sure you want to read \n in job " + name) && links.read_job) {
      links.read_job();
    }
  } else if (e.button == ui::MouseButton::Middle || (e.button == ui::MouseButton::Left && ctrl)) {
    seam::run(links.store_job, "EditorLinks::store_job", false);
  } else if (e.button == ui::MouseButton::Right) {
    seam::run(links.store_job, "EditorLinks::store_job", true);
  }
}

void GridRow::on_paint(ui::Painter& p) {
  ui::Size s = client_size();
  p.fill_rect(ui::Rect{0, 0, s.width, s.height}, colour);
}

void GridRow::on_mouse(const ui::MouseEvent& e) {
  e.consumed = true;  // the grid window under the rows shows no second menu
  if (e.action != ui::MouseAction::Press || e.button != ui::MouseButton::Right) return;
  NumericScreen& s = numeric_screen();
  ui::Point at{e.pos.x, e.pos.y + rect().top};
  show_data_area_menu(&s.grid_window, &at);
}

// ---- The screen

NumericScreen::NumericScreen() {
  set_desc(descs[kDescFrameCount], "Frame Count", widgets::kNumReal, 5, 0, false);
  set_desc(descs[kDescPositionNumber], "Position Number", widgets::kNumInteger, 4, 0, false);
  set_desc(descs[kDescTargetDistance], "Target Distance", widgets::kNumReal, 4, 2, false);
  set_desc(descs[kDescHoldFrames], "Hold Frames", widgets::kNumReal, 5, 0, false);
  set_desc(descs[kDescMoveFrames], "Move Frames", widgets::kNumReal, 5, 0, false);
  set_desc(descs[kDescHorizonAngle], "Horizon Angle", widgets::kNumReal, 4, 3, true);
  descs[kDescFrameCount].value = &scratch_frame;
  descs[kDescPositionNumber].value = &scratch_number;
  descs[kDescTargetDistance].value = &scratch_distance;
}

NumericScreen::~NumericScreen() { destroy(); }

NumericScreen& numeric_screen() {
  auto& s = screen_slot();
  if (!s) s = std::make_unique<NumericScreen>();
  return *s;
}

void destroy_numeric_screen() {
  auto& s = screen_slot();
  if (s) s->destroy();
  s.reset();
}

void build_numeric_screen(shell::CTavixWnd& window, int width, int height, bool relayout) {
  numeric_screen().build(window, width, height, relayout);
}

ScreenLayoutInput NumericScreen::layout_input(int width, int height) const {
  const widgets::WindowMetrics& m = widgets::window_metrics();
  ScreenLayoutInput in;
  in.screen_width = m.screen_width;
  in.screen_height = m.screen_height;
  in.border = m.frame_border;
  in.row_height = m.row_height;
  in.client_height = m.screen_height - 2 * m.frame_border - m.caption_height;
  in.width = width;
  in.height = height;
  in.counts = counts_;
  in.hold_move = hold_move_mode();
  in.target_column = target_column;
  in.fdx = fdx;
  in.camera_position = editor_state().camera_position != 0;
  in.developer = storage::main_settings().Developer;
  // The side buttons' frame and the heading's edges around their texts.
  in.side_text_width = side_menu_text_width(m.dialog_font) + 12;
  in.posns_text_width = ui::measure_text(m.dialog_font, "Posns").width + 4;
  return in;
}

void NumericScreen::fit_axis_columns(int width, int height) {
  // A large font on a small screen: an axis column narrower than a value
  // needs shows cut numbers. Fewer columns are shown then (the axis scroll
  // bar reaches the others); the stored count stays the operator's.
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int need = ui::measure_text(m.font_default_bold, "-000.000").width + 6;
  const ScreenLayout trial = compute_screen_layout(layout_input(width, height));
  if (counts_.axes > 1 && trial.axis_width < need) {
    counts_.axes = std::max(1, trial.axis_width * counts_.axes / need);
    log_level(5, "Numeric screen shows %d axes at once: a value needs %d pixels\n", counts_.axes, need);
  }
}

void NumericScreen::build(shell::CTavixWnd& numeric_window, int width, int height, bool relayout) {
  const bool create = !built_;
  storage::MainSettings& ms = storage::main_settings();
  if (create) {
    (void)relayout;  // a first build always creates, whatever the pass
    counts_ = screen_counts(ms.ShownPos, ms.ShownAxes, ms.SoftAxes);
    log_level(5, "Numeric Top Screenpos is %d shownax %d MAXPOS %d appdata.shownpos %d\n", counts_.lines,
              counts_.axes, kMaxShownLines, ms.ShownPos);
    // A later save stores the counts the screen really has.
    ms.ShownPos = counts_.lines;
    ms.ShownAxes = counts_.axes;
    fit_axis_columns(width, height);
    target_column = ms.ComputerFocus || ms.TargetTracking;
    fdx = ms.FDX;
    const int soft = std::max(0, ms.SoftAxes);
    axes.assign(static_cast<size_t>(soft), AxisColumn{});
    const shell::AxisTables& tables = shell::axis_tables();
    for (int a = 0; a < soft; ++a) {
      AxisColumn& col = axes[static_cast<size_t>(a)];
      col.name = a < static_cast<int>(tables.names.size()) ? heading_name(tables.names[static_cast<size_t>(a)])
                                                          : "Axis " + std::to_string(a + 1);
      set_desc(col.desc, col.name.c_str(), widgets::kNumReal, 5, 3, true);
      if (const Axisdata* rec = engine::engine_host().axis_record(a)) col.type = rec->type;
    }
    widgets::NumericView& v = numeric_view();
    v.current_line = -1;
    v.current_axis = -1;
    v.axis_count = soft;
    v.line_count = tio_waypoint_count();
    v.first_axis = 0;
    v.first_line = 0;
  }
  window = &numeric_window;
  layout_ = compute_screen_layout(layout_input(width, height));
  const ScreenLayout& l = layout_;
  log_level(5, "Data Height is %d, below_height is %d, but_height is %d\n", l.data_height, l.line_height,
            l.button_height);
  log_level(5, "Data Width is %d, posns_width is %d, but_width is %d\n", l.data_width, l.axis_width, l.button_width);
  log_level(5, "Screen Width is %d, Screen_Height is %d\n", widgets::window_metrics().screen_width,
            widgets::window_metrics().screen_height);

  // Row 0: the job label and the jog buttons.
  if (!job_label.created()) {
    job_label.create(window, l.job_label, 0, "Job");
    job_label.show();
  } else {
    job_label.move(l.job_label);
  }
  if (create) {
    for (int i = 0; i < counts_.axes; ++i) {
      auto b = std::make_unique<widgets::CMoveit>();
      b->Create("0.01", l.jog[static_cast<size_t>(i)], window, i);
      b->show();
      jog_buttons.push_back(std::move(b));
    }
  } else {
    for (size_t i = 0; i < jog_buttons.size() && i < l.jog.size(); ++i) jog_buttons[i]->move(l.jog[i]);
  }
  place_headings(create);

  // The grid window and its scroll bars.
  if (!grid_window.created()) {
    grid_window.Create("Botscreen", window, l.grid, 0);
    grid_window.SetBackgroundColour(storage::main_settings().GreyGrid != 0 ? kGreyGrid : kWindowColour);
    grid_window.right_click_callback = show_data_area_menu;
    grid_window.show();
  } else {
    grid_window.move(l.grid);
  }
  if (!line_scroll.created()) {
    line_scroll.lines = true;
    line_scroll.set_vertical(true);
    line_scroll.create(window, l.line_scroll, 0);
    line_scroll.set_tool_tip("Scrolls up and down a list of waypoints");
    line_scroll.show();
  } else {
    line_scroll.move(l.line_scroll);
  }
  if (!axis_scroll.created()) {
    axis_scroll.lines = false;
    axis_scroll.set_vertical(false);
    axis_scroll.create(window, l.axis_scroll, 0);
    axis_scroll.set_tool_tip("Scrolls left and right to show all axes");
    axis_scroll.show();
  } else {
    axis_scroll.move(l.axis_scroll);
  }
  make_side_windows(create);
  layout_grid_cells(!create);
  // The mimic window lies over the grid's lower rows, so it comes after them.
  build_mimic_window(grid_window, !create);
  if (!status_block.created()) {
    status_block.Create("Status Block", window, l.status_block, 0);
    if (storage::main_settings().TavixColour) status_block.SetBackgroundColour(kStatusRed);
    status_block.show();
  } else {
    status_block.move(l.status_block);
  }
  build_status_block(status_block, l.status_block, l.button_height, l.button_width);
  built_ = true;
  if (create) {
    display_lines(kAllLines);
    update_line_scrollbar();
    update_axis_scrollbar();
  }
}

void NumericScreen::place_headings(bool create) {
  const ScreenLayout& l = layout_;
  make_heading(frame_heading, "Frame", l.frame_heading, window, create,
               "L: Enables and Zeros the camera R: Camera Setup");
  make_heading(posns_heading, "Posns", l.posns_heading, window, create, "Does Nothing");
  make_heading(hold_heading, "Hold", l.hold_heading, window, create, "Does Nothing");
  make_heading(move_heading, "Move", l.move_heading, window, create, "Does Nothing");
  if (target_column) {
    make_heading(target_heading, "Target", l.target_heading, window, create,
                 "L:Depth of Field calculator R: Setup Lens");
  }
  if (fdx) make_heading(fdx_heading, "Fdxs", l.fdx_heading, window, create, nullptr);
  if (create) {
    frame_heading.SetOnClick(on_frame_heading);
    frame_heading.SetOnRightClick(show_camera_menu);
    posns_heading.SetOnClick(on_posns_heading);
    hold_heading.SetOnClick(on_posns_heading);
    move_heading.SetOnClick(on_posns_heading);
    hold_heading.SetOnRightClick(show_hold_move_menu);
    move_heading.SetOnRightClick(show_hold_move_menu);
    posns_heading.show();
    if (target_column) {
      target_heading.SetOnClick(on_target_heading);
      target_heading.SetOnRightClick(show_lens_units_menu);
      target_heading.show();
    }
    if (fdx) fdx_heading.show();
    for (int i = 0; i < counts_.axes; ++i) {
      auto h = std::make_unique<widgets::CPushButton>();
      const size_t axis = static_cast<size_t>(i);
      h->Create(axis < axes.size() ? axes[axis].name : std::string(), l.axis_heading[axis], window, 0, false);
      h->set_tool_tip("L:Turns On/Off the Axis  M:Disables axis  R:Axis Context Menu");
      h->SetOnClickWithArg(on_axis_heading, i);
      h->SetOnMiddleDownWithArg(on_axis_heading_middle, i);
      h->SetOnRightClickWithArg(show_axis_menu, i);
      h->show();
      axis_headings.push_back(std::move(h));
    }
  } else {
    for (size_t i = 0; i < axis_headings.size() && i < l.axis_heading.size(); ++i) {
      axis_headings[i]->move(l.axis_heading[i]);
    }
  }
  apply_hold_move_visibility();
}

void NumericScreen::apply_hold_move_visibility() {
  const bool hm = hold_move_mode();
  frame_heading.show(!hm);
  hold_heading.show(hm);
  move_heading.show(hm);
}

void NumericScreen::make_side_windows(bool create) {
  const ScreenLayout& l = layout_;
  const bool colour = storage::main_settings().TavixColour;
  auto place = [&](shell::CTavixWnd& w, const char* title, ui::Window* parent, const ui::Rect& r) {
    if (!w.created()) {
      w.Create(title, parent, r, 0);
      if (colour) w.SetBackgroundColour(kSideGreen);
    } else {
      w.move(r);
    }
  };
  place(side_window, "Side Window", window, l.side);
  place(edit_window, "Edit Window", &side_window, l.side_panel);
  place(control_window, "Control Window", &side_window, l.side_panel);
  ui::Rect button{l.side_button.left, l.side_button.top, std::max(l.side_button.left, l.side.width()),
                  l.side_button.bottom};
  side_button.Create(editor_state().side_mode == 0 ? "Editing Menu" : "Control Menu", button, &side_window, 0,
                     !create && side_button.is_created());
  if (create) {
    side_button.set_tool_tip("L: Toggles the editing and control menus R: Menu configuration");
    side_button.SetOnClick(on_side_button);
    side_button.SetOnMiddleDown(on_side_button_middle);
    side_button.SetOnRightClick(on_side_button_right);
    side_button.show();
    side_window.show();
    edit_window.show(editor_state().side_mode == 0);
    control_window.show(editor_state().side_mode != 0);
  }
  // Every pass: the side menu's controls are made once, then moved and re-shown.
  seam::run(editor_state().links.build_side_menu, "EditorLinks::build_side_menu", side_window, edit_window,
            control_window);
}

void NumericScreen::layout_grid_cells(bool move_only) {
  const widgets::NumericView& v = numeric_view();
  const int lines = counts_.lines;
  const int cols = counts_.axes;
  if (!move_only) {
    // Each line's cells on a window of their own: a thousand cells as
    // siblings of one window make every repaint clip against all of them.
    grid.row_parents.clear();
    for (int r = 0; r < lines; ++r) {
      auto row = std::make_unique<GridRow>();
      row->row = r;
      row->colour = storage::main_settings().GreyGrid != 0 ? kGreyGrid : kWindowColour;
      row->create(&grid_window, ui::Rect{0, r * layout_.line_height, layout_.data_width, (r + 1) * layout_.line_height},
                  0);
      row->show();
      grid.row_parents.push_back(row.get());
      rows.push_back(std::move(row));
    }
    grid.Build(&grid_window, lines, cols, 1, 1);
    const ui::Colour back = grid_background();
    for (int r = 0; r < lines; ++r) {
      for (int c = -widgets::kSideColumns; c < cols; ++c) {
        widgets::CNumShow* cell = grid.cell(r, c);
        if (cell == nullptr) continue;
        cell->hide();
        cell->background = back;
        if (c == widgets::kColFrameCount) {
          cell->right_action = on_store_frame;
          cell->middle_action = on_store_frame;
          cell->right_text = "Store Current Frame";
          cell->middle_text = "Store Current Frame";
          cell->set_tool_tip("Store Current Frame");
        } else if (c == widgets::kColPositionNumber) {
          cell->right_action = on_store_key_frame;
          cell->middle_action = on_deactivate_waypoint;
        } else if (c >= 0) {
          cell->right_action = on_store_axis_position;
        }
      }
      if (fdx) {
        auto f = std::make_unique<widgets::CNumericEdit>();
        fdx_fields.push_back(std::move(f));
      }
    }
    (void)v;
  }
  for (int r = 0; r < lines; ++r) {
    RowCells rc = grid_row_cells(layout_, 0, cols);  // inside the row's window
    if (static_cast<size_t>(r) < rows.size()) {
      rows[static_cast<size_t>(r)]->move(
          ui::Rect{0, r * layout_.line_height, layout_.data_width, (r + 1) * layout_.line_height});
    }
    auto put = [&](int column, const ui::Rect& rect) {
      if (widgets::CNumShow* cell = grid.cell(r, column)) cell->move(rect);
    };
    put(widgets::kColFrameCount, rc.frame);
    put(widgets::kColPositionNumber, rc.posns);
    put(widgets::kColHoldFrames, rc.hold);
    put(widgets::kColMoveFrames, rc.move);
    put(widgets::kColTargetDistance, rc.target);
    for (int c = 0; c < cols; ++c) put(c, rc.axis[static_cast<size_t>(c)]);
    if (fdx && static_cast<size_t>(r) < fdx_fields.size()) {
      fdx_fields[static_cast<size_t>(r)]->Create(rc.fdx, rows[static_cast<size_t>(r)].get(), 0,
                                                 &descs[kDescTargetDistance], move_only);
    }
  }
}

void NumericScreen::destroy() {
  if (!built_ && !grid_window.created()) return;
  for (auto& h : axis_headings) h->destroy();
  axis_headings.clear();
  for (auto& j : jog_buttons) j->destroy();
  jog_buttons.clear();
  for (auto& f : fdx_fields) f->destroy();
  fdx_fields.clear();
  grid.row_parents.clear();
  for (auto& r : rows) r->destroy();
  rows.clear();
  for (ui::Window* w : std::initializer_list<ui::Window*>{&frame_heading, &posns_heading, &hold_heading,
                                                          &move_heading, &target_heading, &fdx_heading, &job_label,
                                                          &line_scroll, &axis_scroll, &side_button}) {
    if (w->created()) w->destroy();
  }
  destroy_status_block();
  destroy_side_menu();
  destroy_mimic_window();
  for (shell::CTavixWnd* w : {&edit_window, &control_window, &side_window, &grid_window, &status_block}) {
    if (w->created()) w->destroy();
  }
  built_ = false;
  window = nullptr;
}

// ---- Screen commands

void toggle_side_menu() {
  EditorState& st = editor_state();
  NumericScreen& s = numeric_screen();
  st.side_mode = st.side_mode == 0 ? 1 : 0;
  seam::run(st.links.refresh_control_modes, "EditorLinks::refresh_control_modes");
  s.edit_window.show(st.side_mode == 0);
  s.control_window.show(st.side_mode != 0);
  s.side_button.SetLabel(st.side_mode == 0 ? "Editing Menu" : "Control Menu");
}

void hide_side_menus() {
  NumericScreen& s = numeric_screen();
  s.edit_window.hide();
  s.control_window.hide();
  s.side_button.SetLabel("No Menu");
}

void set_column_kind(int kind) {
  if (kind < 0 || kind >= kColumnKinds) return;
  editor_state().column_kind = kind;
  NumericScreen& s = numeric_screen();
  s.frame_heading.SetLabel(column_kind_name(kind));
  display_lines(kAllLines);
}

void show_timelapse_panel(bool show) {
  NumericScreen& s = numeric_screen();
  const widgets::NumericView& v = numeric_view();
  const bool hm = hold_move_mode();
  for (int r = 14; r < v.shown_lines; ++r) {
    const bool has_line = r + v.first_line < v.line_count;
    for (int c = -widgets::kSideColumns; c < v.shown_axes; ++c) {
      widgets::CNumShow* cell = s.grid.cell(r, c);
      if (cell == nullptr) continue;
      bool visible = !show && has_line;
      if (c == widgets::kColHoldFrames || c == widgets::kColMoveFrames) visible = visible && hm;
      if (c == widgets::kColFrameCount) visible = visible && !hm;
      if (c == widgets::kColTargetDistance) visible = visible && s.target_column;
      cell->show(visible);
    }
  }
  seam::run(editor_state().links.timelapse_panel, "EditorLinks::timelapse_panel", show);
}

ui::Rect timelapse_panel_rect() {
  const NumericScreen& s = numeric_screen();
  const ScreenLayout& l = s.layout();
  constexpr int kFirstPanelRow = 14;
  const int top = kFirstPanelRow * l.line_height;
  const int bottom = l.grid.height();
  if (!s.grid_window.created() || bottom <= top) return {};
  return ui::Rect{0, top, l.grid.width(), bottom};
}

void refresh_mimic_curves_log() {
  seam::run(editor_state().links.get_mimic_curves, "EditorLinks::get_mimic_curves");
  log_level(0, "\n");
  log_info(" \n");
}

}  // namespace tavix::editing
