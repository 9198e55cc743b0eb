/*
 * Turns the tablet's byte stream into actions and lights its buttons in reply. TabletFramer cuts
 * the bytes into messages, tablet_parse_update makes elements of them, and tablet_handle picks a
 * handler by id. The slider, knob and joystick handlers call move_axis; the button handlers
 * compare a report with the value kept in tablet_state(), step the transport in multicam_state()
 * through idle, ready and running, and answer through send. tablet_connected has to run first,
 * since send drops frames until the connected flag is set.
 */
#include "operator/remote/tablet_link.h"

#include <algorithm>
#include <cmath>

#include "common/le_bytes.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/remote/multicam.h"
#include "message.pb.h"

namespace tavix::remote {

// Appends to what earlier reads left, hands on the complete messages and keeps the rest. A 10-byte
// message takes 18 bytes on the stream: with 12 received, 12 - 8 = 4 is less than 10, so it waits
// for the next read. The pointer given to on_message points into buf_, so the callback must copy
// what it keeps and must not feed this framer again.
bool TabletFramer::feed(const std::uint8_t* data, std::size_t n,
                        const std::function<void(const std::uint8_t*, std::size_t)>& on_message) {
  buf_.insert(buf_.end(), data, data + n);
  std::size_t at = 0;
  while (buf_.size() - at >= kTabletLengthBytes) {
    // Only the low 32 bits of the length count; a high word set is no
    // length this link ever sends.
    const std::uint32_t low = load_u32le(&buf_[at]);
    const std::uint32_t high = load_u32le(&buf_[at + 4]);
    // After a bad length the start of the next frame is unknown, so everything held is dropped.
    // Messages that came before it in the same read have already been handed on.
    if (high != 0 || low > kTabletMessageBytes) {
      buf_.clear();
      return false;
    }
    // The loop's condition guarantees at least 8 bytes from here, so the subtraction cannot wrap
    // below zero.
    if (buf_.size() - at - kTabletLengthBytes < low) break;
    on_message(buf_.data() + at + kTabletLengthBytes, low);
    at += kTabletLengthBytes + low;
  }
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

std::optional<std::vector<TabletElement>> tablet_parse_update(const std::uint8_t* data, std::size_t size) {
  MSUIElemensUpdate update;
  // ParseFromArray takes an int, so the size is checked before the cast.
  if (size > static_cast<std::size_t>(INT32_MAX) || !update.ParseFromArray(data, static_cast<int>(size))) {
    return std::nullopt;
  }
  std::vector<TabletElement> out;
  out.reserve(static_cast<std::size_t>(update.uielement_size()));
  for (const MSUIElement& e : update.uielement()) {
    out.push_back({e.id(), e.state(), e.brightness(), e.text(), static_cast<int>(e.color())});
  }
  return out;
}

// An empty result means the element was too long for one frame or did not serialize; send() drops
// it. A colour outside the enum is left unset, and the rest of the element still goes out.
std::vector<std::uint8_t> tablet_element_frame(int id, int brightness, const std::string& text, int color) {
  MSUIElemensUpdate update;
  MSUIElement* e = update.add_uielement();
  e->set_id(id);
  e->set_brightness(brightness);
  e->set_text(text);
  if (MSUIElement::Color_IsValid(color)) e->set_color(static_cast<MSUIElement::Color>(color));
  const std::size_t size = update.ByteSizeLong();
  if (size > kTabletMessageBytes) return {};
  std::vector<std::uint8_t> frame(kTabletLengthBytes + size);
  store_u32le(frame.data(), static_cast<std::uint32_t>(size));
  store_u32le(frame.data() + 4, 0);
  if (!update.SerializeToArray(frame.data() + kTabletLengthBytes, static_cast<int>(size))) return {};
  return frame;
}

// Linear between the limits: with limits 10 and 60, state 125 gives 10 + 50 * 0.502, about 35.1.
// States outside 0..249 end at a limit.
float tablet_zoom_target(int state, float min_limit, float max_limit) {
  const float f = std::clamp(static_cast<float>(state) / 249.0f, 0.0f, 1.0f);
  return min_limit + (max_limit - min_limit) * f;
}

// A jump of more than half a turn is taken as passing zero the short way. From 3590 to 10 the
// difference is -3580, so now becomes 3610, the step 20 and the demand 0.33. Steps of 60 or more
// demand full speed.
FocusMove tablet_focus_move(int last, int now) {
  if (now - last > 1800) {
    last += 3600;
  } else if (now - last < -1800) {
    now += 3600;
  }
  FocusMove m;
  m.delta = now - last;
  m.demand = std::clamp(static_cast<float>(m.delta) / 60.0f, -1.0f, 1.0f);
  return m;
}

float tablet_joystick_demand(int coordinate) {
  // The band is not subtracted from what lies outside it: 148 gives 0, while 149 gives 25 / 124,
  // about 0.2.
  const int c = (coordinate > 99 && coordinate < 149) ? 124 : coordinate;
  // 255 would give 1.056: the demand stays within the axis' speed range.
  return std::clamp(static_cast<float>(c - 124) / 124.0f, -1.0f, 1.0f);
}

int tablet_camera_of(int id) { return std::clamp(id - kElementFirstCamera, 0, 4); }

namespace {

constexpr int kTabletMoves = 14;
constexpr int kTabletCameras = 5;

// Handlers can call this without checking the link: nothing is sent while no tablet is connected.
void send(int id, int brightness, const std::string& text, int color) {
  if (!tablet_state().connected) return;
  const std::vector<std::uint8_t> frame = tablet_element_frame(id, brightness, text, color);
  if (!frame.empty()) seam::run(tablet_services().send, "TabletServices::send", frame);
}

int move_axis(int mode, int axis, float value) {
  // A negative number stands for no axis, so entries of tablet_axes can be passed unchecked.
  if (axis < 0) return 0;
  return seam::ask(tablet_services().move_axis_mode, "TabletServices::move_axis_mode", 7, mode, axis, value);
}

std::string numbered(const char* what, int n) { return std::string(what) + " " + std::to_string(n); }

bool stop_and_wait() {
  return seam::ask(multicam_services().stop_and_wait, "MulticamServices::stop_and_wait", false);
}
void run_move() { seam::run(multicam_services().run_move, "MulticamServices::run_move", 0); }
void make_still_move() {
  seam::run(multicam_services().make_still_move, "MulticamServices::make_still_move", kStillMoveFrames);
}

int master() {
  // The result indexes moves_present, so it is held within 0..7.
  return std::clamp(seam::ask(multicam_services().master_head, "MulticamServices::master_head", 0), 0, 7);
}

// The tablet's form of the camera switch, over cameras 0..4 and their
// five roles.
void apply_camera_mimic(int camera) {
  MulticamState& s = multicam_state();
  MulticamServices& m = multicam_services();
  for (int c = 0; c < kTabletCameras; ++c) {
    int& status = s.camera_status[static_cast<std::size_t>(c)];
    status = multicam_camera_status(c);
    const bool learnt = status == 1 || status == 2;
    const int target = learnt ? (c != camera ? 3 : (s.transport == kTransportRecordReady ? 1 : 6)) : (c == camera ? 1 : 4);
    for (const int axis : s.camera_axes[static_cast<std::size_t>(c)]) {
      // Skipped axes keep their mimic state, but the camera's status below changes all the same.
      if (axis < 0 || seam::ask(m.mimic_exclusion, "MulticamServices::mimic_exclusion", 0, axis) == 1) continue;
      seam::run(m.ctl_set_axis_mimic_state, "MulticamServices::ctl_set_axis_mimic_state", axis, target);
      seam::run(m.set_mimic_selection, "MulticamServices::set_mimic_selection", axis, learnt ? 3 : 4);
    }
    // Turns the target back into a status: 3 becomes 1, 6 becomes 2, 1 becomes 3 and 4 stays 4. A
    // learnt camera chosen for recording thus goes to status 3.
    status = target == 3 ? 1 : target == 6 ? 2 : target == 1 ? 3 : 4;
  }
  s.current_camera = camera;
}

// Paints from the statuses already kept, without asking for them again as tablet_refresh_cameras
// does. The chosen camera is red whatever its status.
void show_cameras(int camera) {
  const MulticamState& s = multicam_state();
  for (int c = 0; c < kTabletCameras; ++c) {
    const int status = s.camera_status[static_cast<std::size_t>(c)];
    if (c == camera) {
      send(kElementFirstCamera + c, 1, numbered("CAMERA", c + 1), kRed);
    } else if (status == 2) {
      send(kElementFirstCamera + c, 0, numbered("CAMERA", c + 1), kGreen);
    } else if (status == 1 || status == 3) {
      send(kElementFirstCamera + c, 1, numbered("CAMERA", c + 1), kGreen);
    } else {
      send(kElementFirstCamera + c, 1, numbered("CAMERA", c + 1), kWhite);
    }
  }
  multicam_select_camera(camera);
}

// A press: the state changed from a known one. The value is kept either way.
bool pressed(int& last, int now) {
  // A change in either direction counts, so 0 to 1 and 1 to 0 are both presses. The first report
  // after connecting, against -1, is only remembered.
  const bool press = last != -1 && now != last;
  last = now;
  return press;
}

// Flips on each call, so the blink keeps pace with the tablet's reports of that button, not with a
// clock.
void blink(int id, bool& flag) {
  send(id, flag ? 1 : 0, "", kGreen);
  flag = !flag;
}

// Two presses start a run: the first, from idle, deselects the cameras and calls run_move to get
// ready; the second shoots. A press in another transport state only relights the button.
void on_play(int state) {
  TabletState& t = tablet_state();
  MulticamState& s = multicam_state();
  if (pressed(t.play, state)) {
    log_info("Play pressed\n");
    if (s.transport == kTransportIdle) {
      s.owns_run = 1;
      s.run_phase = 1;
      multicam_select_camera(-1);
      apply_camera_mimic(-1);
      tablet_refresh_cameras();
      run_move();
      s.transport = kTransportPlayReady;
    } else if (s.transport == kTransportPlayReady) {
      s.owns_run = 1;
      s.run_phase = 2;
      seam::run(multicam_services().shoot_if_ready, "MulticamServices::shoot_if_ready");
      s.transport = kTransportPlaying;
    }
    if (t.last_lit != kElementPlay) tablet_light_transport(kElementPlay);
  }
  // Outside the press test, so that a report with an unchanged state still blinks the button.
  if (s.transport == kTransportPlaying) blink(kElementPlay, t.play_blink);
}

// The first press from idle gets ready, making a still move beforehand if multicam_none_in_state3
// holds. The second arms the current camera and runs, but only once stop_and_wait has succeeded;
// otherwise the transport stays ready and another press can try again.
void on_record(int state) {
  TabletState& t = tablet_state();
  MulticamState& s = multicam_state();
  if (pressed(t.record, state)) {
    log_info("Record pressed\n");
    if (s.transport == kTransportIdle) {
      s.owns_run = 1;
      s.run_phase = 1;
      if (multicam_none_in_state3()) make_still_move();
      multicam_select_camera(-1);
      tablet_refresh_cameras();
      run_move();
      s.transport = kTransportRecordReady;
    } else if (s.transport == kTransportRecordReady && stop_and_wait()) {
      multicam_arm_camera(s.current_camera);
      s.owns_run = 1;
      run_move();
      s.transport = kTransportRecording;
      s.run_phase = 2;
    }
    if (t.last_lit != kElementRecord) tablet_light_transport(kElementRecord);
  }
  if (s.transport == kTransportRecording) blink(kElementRecord, t.record_blink);
}

// Does not use pressed(), because stop has no unknown value: it starts at 0 and is kept across
// connections. A first report that differs from the kept value therefore stops at once.
void on_stop(int state) {
  TabletState& t = tablet_state();
  MulticamState& s = multicam_state();
  const bool change = state != t.stop;
  t.stop = state;
  if (!change) return;
  log_info("Stop pressed\n");
  seam::run(multicam_services().tio_stop, "MulticamServices::tio_stop");
  s.owns_run = 1;
  s.transport = kTransportIdle;
  if (t.last_lit != kElementStop) tablet_light_transport(kElementStop);
}

// A move can only be picked while idle. In any other transport state the press first tries to
// stop, and if that fails the selection stays as it was, though the new button state is already
// remembered.
void on_move(int id, int state) {
  TabletState& t = tablet_state();
  MulticamState& s = multicam_state();
  const int k = id - kElementFirstMove;
  // Read before pressed() overwrites it; the log line below needs the old value.
  const int last = t.moves[static_cast<std::size_t>(k)];
  if (!pressed(t.moves[static_cast<std::size_t>(k)], state)) return;
  if (s.transport != kTransportIdle && stop_and_wait()) {
    s.owns_run = 1;
    s.transport = kTransportIdle;
    tablet_light_transport(kElementStop);
  }
  log_info("Move button %d state change %d %d\n", k, state, last);
  if (s.transport != kTransportIdle) return;
  tablet_select_move(k);
  // A 0 means the slot's test returned 0, and the slot is read into use; anything else starts it
  // with a still move.
  if (s.moves_present[static_cast<std::size_t>(master())][static_cast<std::size_t>(k)] != 0) {
    make_still_move();
  } else {
    (void)multicam_job_store(k, kSlotRead, -1);
    multicam_select_camera(-1);
  }
  tablet_refresh_cameras();
}

// When ready to record or play, switching camera changes the axes' mimic states, so the rig must
// stop first and run_move follows. In the other transport states only the selection and the lights
// change.
void on_camera(int id, int state) {
  TabletState& t = tablet_state();
  MulticamState& s = multicam_state();
  const int c = tablet_camera_of(id);
  const int last = t.cameras[static_cast<std::size_t>(c)];
  if (!pressed(t.cameras[static_cast<std::size_t>(c)], state)) return;
  log_level(1, "State change for camera %d to %d from %d\n", c, state, last);
  if (s.transport == kTransportRecordReady) {
    if (stop_and_wait()) {
      s.owns_run = 1;
      // Must run while the transport is still ready to record: apply_camera_mimic reads it to give
      // a learnt camera state 1 and not 6.
      apply_camera_mimic(c);
      multicam_select_camera(c);
      run_move();
    }
    tablet_refresh_cameras();
  } else if (s.transport == kTransportPlayReady) {
    if (stop_and_wait()) {
      apply_camera_mimic(c);
      multicam_select_camera(-1);
      run_move();
    }
    // Also repaints when the stop failed, so the buttons show the statuses as they are.
    tablet_refresh_cameras();
  } else {
    show_cameras(c);
  }
}

void on_zoom(int state) {
  TabletState& t = tablet_state();
  const int axis = multicam_state().tablet_axes[3];
  if (axis >= 0 && state != t.zoom) {
    const auto limits = seam::ask(tablet_services().axis_limits, "TabletServices::axis_limits",
                                  std::optional<std::pair<float, float>>{}, axis);
    if (limits) {
      // Mode 3 is given a position between the limits, whereas the focus and joystick calls use
      // mode 1 with a speed demand.
      const float target = tablet_zoom_target(state, limits->first, limits->second);
      (void)move_axis(3, axis, target);
      log_info("Move in zoom slider to %d moves zoom motor to %4.3f\n", state, static_cast<double>(target));
    }
  }
  // Kept even when no move was made, so a value that found no limits is not tried again until the
  // slider changes.
  t.zoom = state;
}

// The knob's movement sets a speed, and a report without movement ends it: 100 then 130 demands
// 0.5, and a second 130 demands 0. The flag makes that zero go out once and not with each idle
// report.
void on_focus(int state) {
  TabletState& t = tablet_state();
  const int axis = multicam_state().tablet_axes[2];
  if (axis >= 0 && state != t.focus) {
    const FocusMove m = tablet_focus_move(t.focus, state);
    log_info("Focus knob moves %d moves demand is %4.3f\n", m.delta, static_cast<double>(m.demand));
    (void)move_axis(1, axis, m.demand);
    t.focus_driving = true;
  } else if (axis >= 0 && t.focus_driving) {
    (void)move_axis(1, axis, 0.0f);
    t.focus_driving = false;
  }
  t.focus = state;
}

// One state carries both coordinates: bits 8 to 15 drive the first axis and the low byte the
// second. 31868 is 124 * 256 + 124, both centred, so both demands are 0.
void on_joystick(int state) {
  const MulticamState& s = multicam_state();
  (void)move_axis(1, s.tablet_axes[0], tablet_joystick_demand((state >> 8) & 0xFF));
  (void)move_axis(1, s.tablet_axes[1], tablet_joystick_demand(state & 0xFF));
}

}  // namespace

// The arrays would otherwise start at 0, and a first report of 1 would pass for a press.
TabletState::TabletState() {
  moves.fill(-1);
  cameras.fill(-1);
}

TabletState& tablet_state() {
  static TabletState s;
  return s;
}

void reset_tablet_state() { tablet_state() = TabletState{}; }

TabletServices& tablet_services() {
  static TabletServices s;
  return s;
}

// Ids other than the three transport buttons are ignored. last_lit lets the handlers skip
// relighting a button that is already the lit one.
void tablet_light_transport(int id) {
  if (id != kElementPlay && id != kElementRecord && id != kElementStop) return;
  tablet_state().last_lit = id;
  for (const int e : {kElementPlay, kElementRecord, kElementStop}) send(e, e == id ? 1 : 0, "", kGreen);
}

// The chosen slot is red, a slot whose test gave 0 green and the others white. Slots count from 0
// but labels from 1, so slot 3 reads MOVE 4.
void tablet_select_move(int slot) {
  MulticamState& s = multicam_state();
  s.current_slot = static_cast<std::int16_t>(slot);
  const auto& present = s.moves_present[static_cast<std::size_t>(master())];
  for (int k = 0; k < kTabletMoves; ++k) {
    const int color = k == slot ? kRed : (present[static_cast<std::size_t>(k)] == 0 ? kGreen : kWhite);
    send(kElementFirstMove + k, 1, numbered("MOVE", k + 1), color);
  }
}

// Asks for each camera's status anew, replacing what apply_camera_mimic stored. A current camera
// of status 1 turns red only when ready to record, and one of status 2 stays green and unlit.
void tablet_refresh_cameras() {
  MulticamState& s = multicam_state();
  for (int c = 0; c < kTabletCameras; ++c) {
    int& status = s.camera_status[static_cast<std::size_t>(c)];
    status = multicam_camera_status(c);
    const bool current = c == s.current_camera;
    if (status == 2) {
      send(kElementFirstCamera + c, 0, numbered("CAMERA", c + 1), kGreen);
    } else if (status == 1) {
      send(kElementFirstCamera + c, 1, numbered("CAMERA", c + 1),
           s.transport == kTransportRecordReady && current ? kRed : kGreen);
    } else {
      send(kElementFirstCamera + c, 1, numbered("CAMERA", c + 1), current ? kRed : kWhite);
    }
  }
}

void tablet_connected() {
  TabletState& t = tablet_state();
  const int stop = t.stop;
  t = TabletState{};
  t.stop = stop;  // never reset
  // Has to be set before the sends below, which would otherwise be dropped; the reset above
  // cleared it.
  t.connected = true;
  MulticamState& s = multicam_state();
  s.current_slot = -1;
  const auto m = static_cast<std::size_t>(master());
  // Fills only the master head's row, which tablet_select_move and on_move read later.
  for (int k = 0; k < kTabletMoves; ++k) s.moves_present[m][static_cast<std::size_t>(k)] = multicam_job_store(k, kSlotTest, -1);
  for (int id = kElementFirstMove; id <= kElementFirstMove + kTabletMoves - 1; ++id) {
    const int k = id - kElementFirstMove;
    send(id, 1, numbered("MOVE", k + 1), s.moves_present[m][static_cast<std::size_t>(k)] == 0 ? kGreen : kWhite);
  }
  for (int c = 0; c < 6; ++c) send(kElementFirstCamera + c, 1, numbered("CAMERA", c + 1), c == s.current_camera ? kRed : kWhite);
  multicam_select_camera(s.current_camera);
  tablet_light_transport(kElementStop);
}

void tablet_closed() {
  TabletState& t = tablet_state();
  const MulticamState& s = multicam_state();
  // Whatever the tablet drives at a speed stops with its link.
  (void)move_axis(1, s.tablet_axes[0], 0.0f);
  (void)move_axis(1, s.tablet_axes[1], 0.0f);
  // Focus needs its zero only while a speed is in force. Zoom gets none, as it was sent to a
  // position.
  if (t.focus_driving) (void)move_axis(1, s.tablet_axes[2], 0.0f);
  t.focus_driving = false;
  t.connected = false;
}

// Elements act in turn, so a later one sees the transport state an earlier one left.
void tablet_handle(const std::vector<TabletElement>& elements) {
  for (const TabletElement& e : elements) {
    if (e.id == kElementValue) continue;
    if (e.id == kElementZoom) {
      on_zoom(e.state);
    } else if (e.id == kElementFocus) {
      on_focus(e.state);
    } else if (e.id == kElementJoystick) {
      on_joystick(e.state);
    } else if (e.id == kElementPlay) {
      on_play(e.state);
    } else if (e.id == kElementRecord) {
      on_record(e.state);
    } else if (e.id == kElementStop) {
      on_stop(e.state);
    } else if (e.id >= kElementFirstMove && e.id <= kElementLastMove) {
      // The range check keeps the slot within 0..13, the size of the moves array, which on_move
      // indexes without a check of its own.
      on_move(e.id, e.state);
    } else if (e.id >= kElementFirstCamera && e.id <= kElementLastCamera) {
      on_camera(e.id, e.state);
    } else {
      log_info("Unrecognized code element %d state %d\n", e.id, e.state);
    }
  }
}

}  // namespace tavix::remote
