#include "operator/tools/iconic/iconic_waypoints.h"

#include <cstdio>
#include <string>

#include "common/log.h"
#include "common/seam.h"
#include "common/text_format.h"
#include "operator/jobs/job_state.h"
#include "operator/link/ctl_compound.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/axis_records.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_status.h"
#include "operator/runcontrol/run_job.h"
#include "operator/shell/controller_calls.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/storage/settings_state.h"
#include "operator/tools/iconic/iconic_jobs.h"
#include "operator/tools/iconic/iconic_motion.h"
#include "operator/tools/iconic/iconic_window.h"
#include "operator/widgets/numeric_view.h"
#include "platform/ui/app.h"

namespace tavix::iconic {

namespace {

namespace jobf = jobs::jobf;

constexpr int kNoSpeedLineFrames = 50;

std::unique_ptr<CIconicWaypointDlg>& the_dialog() {
  static std::unique_ptr<CIconicWaypointDlg> d;
  return d;
}

widgets::CRangeCntrl* timeline() {
  CIconicDlg* w = iconic_window();
  return w != nullptr ? &w->timeline() : nullptr;
}

// The timeline rebuilt from the move, its marker at the current frame.
void refresh_timeline() {
  CIconicDlg* w = iconic_window();
  if (w == nullptr) return;
  w->UpdateTimeline();
  w->timeline().SetPos(static_cast<int>(runcontrol::job_f(jobf::kCurrentFrame)));
}

// The editor's line count follows the move's waypoints.
int sync_line_count() {
  widgets::NumericView& v = widgets::numeric_view();
  v.line_count = static_cast<int>(waypoint_times().size());
  return v.line_count;
}

// Frames between the last waypoint and a new one: the job's frame
// increment, else a second of frames, else 50.
int new_waypoint_frames() {
  const jobs::JobRecord& r = jobs::job_state().job;
  const std::int16_t frames = r.i16(jobf::kFrameInc);
  const int second = static_cast<int>(r.f32(jobf::kMoveSpeed));
  return frames != 0 ? frames : second > 0 ? second : kNoSpeedLineFrames;
}

}  // namespace

int GetKeyFrameCount() {
  const widgets::CRangeCntrl* t = timeline();
  return t != nullptr ? t->GetKeyFrameCount() : 0;
}

bool IsAtKeyFrame() {
  const widgets::CRangeCntrl* t = timeline();
  return t != nullptr && t->FindKeyFrame(t->GetPos()) >= 0;
}

StoreRule store_rule(int axis, const StoreRoles& r) {
  const auto flag = [&](std::size_t i) { return r.flags[i]; };
  if (axis == r.focus && flag(1) != 0) return flag(1) == 1 ? StoreRule::FocusNotional : StoreRule::FocusTarget;
  if (axis == r.zoom && (flag(JobFlags::S_CZOM) == 2 || flag(JobFlags::S_CZOM) == 3)) return StoreRule::ZoomNotional;
  if (axis == r.rig_slot8 && flag(10) == 2) return StoreRule::KinematicSlot8;
  if (axis == r.rig_slot1 && flag(25) != 0) return StoreRule::KinematicSlot1;
  if (axis == r.focus && flag(25) != 0) return StoreRule::FocusSecond;
  return StoreRule::Position;
}

namespace {

StoreRoles current_roles() {
  StoreRoles r;
  const link::AxisTableState& t = link::axis_table_state();
  r.focus = t.focus[0];
  r.zoom = t.zoom[0];
  const Rigdata& rig = setup::rig_active();
  r.rig_slot8 = rig.i32(8);
  r.rig_slot1 = rig.i32(1);
  r.flags = storage::settings_state().config.jobflags.flags;
  return r;
}

// The numeric editor's lines redrawn (0 all shown, 1 the current one).
void redraw_editor_lines(int mode) {
  seam::run(iconic_services().display_lines, "IconicServices::display_lines", mode);
}

// The reading's notional value `from` copied into the waypoint's `to`.
void copy_notional(int from, int to) { (void)link::tio_set_notval_v(to, link::tio_get_cart_value_v(from)); }

}  // namespace

void StoreCurrentPositions() {
  CIconicDlg* w = iconic_window();
  if (w == nullptr) return;
  widgets::NumericView& v = widgets::numeric_view();
  const int lines = sync_line_count();
  const int line = w->timeline().FindKeyFrame(w->timeline().GetPos());
  v.current_line = line;
  log_info("Storing current line %d of %d \n", line, lines);
  // Off every waypoint there is nothing to store into.
  if (lines == 0 || line < 0) return;
  if (link::tio_get_point_v(line) != 0) return;
  const StoreRoles roles = current_roles();
  for (int a : w->jobs().axis_array()) {
    if (link::getnthaxis_v(a) != 0) continue;
    int flag = 0;
    if (link::tio_get_active(1, &flag) == 0 && flag == 1) continue;
    switch (store_rule(a, roles)) {
      case StoreRule::FocusNotional:
        (void)link::tio_set_notval_v(0, link::units_from_internal(link::tio_get_cart_value_v(0)));
        break;
      case StoreRule::FocusTarget:
        (void)link::tio_set_target_distance_v(link::units_from_internal(link::tio_get_cart_value_v(0)));
        break;
      case StoreRule::ZoomNotional: copy_notional(1, 1); break;
      case StoreRule::KinematicSlot8: copy_notional(2, 2); break;
      case StoreRule::KinematicSlot1: copy_notional(6, 6); break;
      case StoreRule::FocusSecond: copy_notional(7, 7); break;
      case StoreRule::Position: {
        float position = 0;
        if (link::ctl_get_axis_position(1, a, &position) != 0) break;
        (void)link::tio_set_position(&position, a, 1);
        break;
      }
    }
  }
  // A job shown in its Cartesian display keeps the rig's settings too.
  if (runcontrol::job_i(jobf::kDisplayType) == 3) {
    for (std::int16_t s = 0; s < 24; ++s) {
      float setting = 0;
      if (link::tio_get_axis_setting(&s, &setting) == 0) (void)link::tio_set_waypoint_cart_v(s, setting);
    }
  }
  redraw_editor_lines(1);
}

void InsertWaypointAtCurrentFrame() {
  widgets::NumericView& v = widgets::numeric_view();
  sync_line_count();
  const float current = runcontrol::job_f(jobf::kCurrentFrame);
  (void)link::tio_first_waypoint_v();
  float t = 0;
  while (link::tio_get_waypoint_time_v(&t) == 0 && t < current - 1e-9f) {
    if (link::tio_next_waypoint_v() != 0) break;
  }
  v.line_count += 1;
  if (link::tio_insert_waypoint_v() != 0) {
    v.line_count -= 1;
  } else {
    (void)link::tio_set_position_time_v(0, current);
    redraw_editor_lines(0);
  }
  refresh_timeline();
  StoreCurrentPositions();
}

void AppendWaypoint() {
  widgets::NumericView& v = widgets::numeric_view();
  const int lines = sync_line_count();
  float time = 0;
  if (lines >= 1) {
    (void)link::tio_get_point_v(lines - 1);
    float last = 0;
    if (link::tio_get_waypoint_time_v(&last) != 0) std::printf("Getpostime Failed !!\n");
    time = last + static_cast<float>(new_waypoint_frames());
  }
  v.current_line = lines;
  if (link::tio_add_waypoint_v() != 0) return;
  v.line_count = lines + 1;
  (void)link::tio_set_position_time_v(0, time);
  runcontrol::set_job_f(jobf::kRunEnd, time);
  runcontrol::set_job_f(jobf::kMoveEnd, time);
  redraw_editor_lines(0);
  refresh_timeline();
  StoreCurrentPositions();
}

void DeleteWaypointAtCurrentFrame() {
  widgets::NumericView& v = widgets::numeric_view();
  sync_line_count();
  const float current = runcontrol::job_f(jobf::kCurrentFrame);
  if (link::tio_first_waypoint_v() != 0) return;
  float t = 0;
  bool found = false;
  for (;;) {
    if (link::tio_get_waypoint_time_v(&t) == 0 && t == current) {
      found = true;
      break;
    }
    if (link::tio_next_waypoint_v() != 0) break;
  }
  if (found && link::tio_delete_waypoint_v() == 0) v.line_count -= 1;
  refresh_timeline();
}

// ---- the axis button ----

// The jog goes the way every other jog of the program goes (the keyboard's,
// the bars'), so the controller's answer to the demand and to its stop is
// seen the same way. The hold keeps its own copy of the axis: a button
// destroyed while held stops the axis from the hold button's own
// destructor, when this button's members are gone already.
void CIconicAxisControlButton::SetAxisControl(int axis, int direction) {
  axis_ = axis;
  SetHold(ui::MouseButton::Left, [axis, direction](bool held) {
    if (axis < 0) return;
    (void)shell::controller().move_axis(held ? direction : 0, axis);
  });
}

// ---- the dialog ----

namespace {

// The one row's controls (the template) and the dialog at one row.
constexpr ui::Rect kNameRect{10, 12, 110, 34};
constexpr ui::Rect kDecRect{115, 12, 145, 34};
constexpr ui::Rect kValueRect{150, 12, 240, 34};
constexpr ui::Rect kIncRect{245, 12, 275, 34};
constexpr int kPitch = (kValueRect.bottom - kNameRect.top) + 5;
constexpr int kWidth = 285;
constexpr int kHeight = 150;

ui::Rect down_by(ui::Rect r, int dy) {
  r.top += dy;
  r.bottom += dy;
  return r;
}

}  // namespace

CIconicWaypointDlg::~CIconicWaypointDlg() {
  if (created()) destroy();
  RemoveAxisRows();
}

bool CIconicWaypointDlg::Open(ui::Window* owner) {
  ui::Rect r{120, 120, 120 + kWidth, 120 + kHeight};
  if (owner != nullptr) {
    const ui::Size os = owner->client_size();
    const ui::Point c = owner->to_screen({os.width / 2, os.height / 2});
    r = {c.x - kWidth / 2, c.y - kHeight / 2, c.x - kWidth / 2 + kWidth, c.y - kHeight / 2 + kHeight};
  }
  if (!create(owner, r, 121, "Waypoint", ui::WindowKind::TopLevel)) return false;
  end_pending_ = false;
  frame_.create(this, {4, 4, kWidth - 4, 40}, 7133);
  frame_.set_background(ui::rgb(212, 208, 200));
  line1_.create(this, {10, 46, kWidth - 10, 48}, 7137);
  slower_.create(this, {10, 54, 135, 78}, kIdWaypointSlower, "Slower");
  faster_.create(this, {150, 54, 275, 78}, kIdWaypointFaster, "Faster");
  line2_.create(this, {10, 86, kWidth - 10, 88}, 7139);
  main_.create(this, {10, 96, 95, 140}, kIdWaypointMain, "CREATE");
  delete_.create(this, {100, 96, 185, 140}, kIdWaypointDelete, "DELETE");
  close_.create(this, {190, 96, 275, 140}, kIdWaypointClose, "CLOSE");
  line1_.set_background(ui::rgb(128, 128, 160));
  line2_.set_background(ui::rgb(128, 128, 160));
  for (ui::Window* c : std::initializer_list<ui::Window*>{&frame_, &line1_, &slower_, &faster_, &line2_, &main_,
                                                          &delete_, &close_}) {
    c->show();
  }
  LayoutAxisRows();
  OnIdleUpdate();
  show();
  return true;
}

void CIconicWaypointDlg::LayoutAxisRows() {
  CIconicDlg* w = iconic_window();
  axes_ = w != nullptr ? w->jobs().axis_array() : std::vector<int>{};
  const std::vector<std::string> names =
      iconic_services().axis_names ? iconic_services().axis_names() : std::vector<std::string>{};
  int made = 0;
  for (int a : axes_) {
    const int dy = made * kPitch;
    auto name = std::make_unique<ui::Label>();
    auto value = std::make_unique<CIconicGdiLabel>();
    auto dec = std::make_unique<CIconicAxisControlButton>();
    auto inc = std::make_unique<CIconicAxisControlButton>();
    const std::string text = a < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(a)]
                                                                : "Axis " + std::to_string(a + 1);
    const int id = 8000 + 4 * made;
    const bool ok = name->create(this, down_by(kNameRect, dy), id, text) &&
                    value->Create(this, down_by(kValueRect, dy), id + 1);
    if (!ok) continue;  // the row's controls go with their owners
    dec->Create("-", down_by(kDecRect, dy), this, id + 2, false);
    inc->Create("+", down_by(kIncRect, dy), this, id + 3, false);
    dec->SetAxisControl(a, 2);
    inc->SetAxisControl(a, 1);
    name->set_alignment(ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
    value->SetFont("Arial", 10, 0);
    value->SetText("0.000");
    name->show();
    dec->show();
    inc->show();
    names_.push_back(std::move(name));
    values_.push_back(std::move(value));
    decrease_.push_back(std::move(dec));
    increase_.push_back(std::move(inc));
    ++made;
  }
  grown_ = made > 1 ? (made - 1) * kPitch : 0;
  frame_.move({4, 4, kWidth - 4, 40 + grown_});
  for (ui::Window* c : std::initializer_list<ui::Window*>{&line1_, &slower_, &faster_, &line2_, &main_, &delete_,
                                                          &close_}) {
    c->move(down_by(c->rect(), grown_));
  }
  ui::Rect r = rect();
  r.bottom += grown_;
  move(r);
}

void CIconicWaypointDlg::RemoveAxisRows() {
  // Each axis button lets go of its axis as it goes.
  increase_.clear();
  decrease_.clear();
  values_.clear();
  names_.clear();
  axes_.clear();
}

void CIconicWaypointDlg::Close() {
  RemoveAxisRows();
  if (created()) destroy();
}

std::string CIconicWaypointDlg::main_text() const {
  const int n = GetKeyFrameCount();
  if (n == 2 && end_pending_) return "SET END";
  if (n < 2) return "SET START";
  return IsAtKeyFrame() ? "UPDATE" : "CREATE";
}

void CIconicWaypointDlg::OnIdleUpdate() {
  const bool running = runcontrol::job_i(jobf::kStatus) == 1;
  const std::string text = main_text();
  if (main_.text() != text) main_.set_text(text);
  main_.enable(!running);
  delete_.enable(GetKeyFrameCount() > 2 && IsAtKeyFrame() && !running);
  for (std::size_t i = 0; i < values_.size() && i < axes_.size(); ++i) {
    float position = 0;
    if (link::ctl_get_axis_position(1, axes_[i], &position) == 0) {
      values_[i]->SetText(format_text("%.3f", static_cast<double>(position)));
    }
  }
}

void CIconicWaypointDlg::OnMainButton() {
  if (runcontrol::job_i(jobf::kStatus) == 1) return;
  // The marker at the current frame first: a go-to that ended at once (the
  // rig already there) moved the frame since the window's last idle pass,
  // and the end must not be stored into the start.
  refresh_timeline();
  int n = GetKeyFrameCount();
  if (n == 2 && end_pending_) {
    StoreCurrentPositions();
    end_pending_ = false;
  }
  if (n > 1) {
    if (IsAtKeyFrame()) {
      StoreCurrentPositions();
    } else {
      InsertWaypointAtCurrentFrame();
    }
    OnIdleUpdate();
    return;
  }
  // An empty move gets its start first, so the start and the end are two.
  if (n == 0) {
    runcontrol::set_job_f(jobf::kCurrentFrame, 0);
    AppendWaypoint();
    n = GetKeyFrameCount();
  }
  StoreCurrentPositions();
  AppendWaypoint();
  iconic_goto_waypoint(kGotoNext);
  end_pending_ = true;
  OnIdleUpdate();
}

void CIconicWaypointDlg::on_command(int id) {
  switch (id) {
    case kIdWaypointMain: OnMainButton(); return;
    case kIdWaypointDelete:
      if (delete_.enabled()) DeleteWaypointAtCurrentFrame();
      OnIdleUpdate();
      return;
    case kIdWaypointClose: (void)on_close(); return;
    case kIdWaypointSlower:
      ui::beep(220, 50);
      shell::hhb_button(12, true);
      return;
    case kIdWaypointFaster:
      ui::beep(880, 50);
      shell::hhb_button(11, true);
      return;
    default: return;
  }
}

bool CIconicWaypointDlg::on_close() {
  end_pending_ = false;
  // The launcher keeps whether the dialog is open. The rows go now (their
  // buttons stop their axes); the window goes once this event is done.
  if (CIconicDlg* w = iconic_window()) w->DialogClosed(kIdWayPoint);
  hide();
  Close();
  return false;
}

CIconicWaypointDlg* iconic_waypoint_dialog() {
  CIconicWaypointDlg* d = the_dialog().get();
  return d != nullptr && d->created() ? d : nullptr;
}

void install_iconic_waypoints() {
  iconic_window_services().waypoint_dialog = [](bool show) {
    std::unique_ptr<CIconicWaypointDlg>& d = the_dialog();
    if (!show) {
      // Closing: the axis rows go (their buttons stop their axes), the
      // window is hidden now and made again at the next opening.
      if (d && d->created()) {
        d->hide();
        d->Close();
      }
      return;
    }
    if (d && d->created()) {
      d->OnIdleUpdate();
      return;
    }
    d = std::make_unique<CIconicWaypointDlg>();
    if (!d->Open(iconic_window())) d.reset();
  };
}

}  // namespace tavix::iconic
