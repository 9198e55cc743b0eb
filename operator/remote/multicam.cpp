/*
 * Drives recording and playback of camera moves and positions kept in numbered job slots. One
 * shared state holds the mode, the transport, the current camera and slot, and tables of which
 * slots are stored, where 0 means stored; axis and file work goes out through the services. In
 * moves mode the transport buttons step from idle through a ready state to running, while in
 * positions mode they just choose what the next slot press does. Button, slot and camera presses
 * reload the master head's axes before acting, so the master head decides where they take effect.
 */
#include "operator/remote/multicam.h"

#include <algorithm>
#include <cstdio>

#include "common/log.h"
#include "common/seam.h"

namespace tavix::remote {

namespace {

MulticamServices& svc() { return multicam_services(); }

int head_axis(int role, int head) {
  return seam::ask(svc().head_axis, "MulticamServices::head_axis", -1, role, head);
}

// Clamped so that callers can use the result as a camera number without checking it again.
int master_head() {
  return std::clamp(seam::ask(svc().master_head, "MulticamServices::master_head", 0), 0, kMulticamCameras - 1);
}

bool stop_and_wait() { return seam::ask(svc().stop_and_wait, "MulticamServices::stop_and_wait", false); }
void tio_stop() { seam::run(svc().tio_stop, "MulticamServices::tio_stop"); }
void run_move() { seam::run(svc().run_move, "MulticamServices::run_move", 0); }
void make_still_move() { seam::run(svc().make_still_move, "MulticamServices::make_still_move", kStillMoveFrames); }

// Every role axis of heads 0..6.
template <class F>
void each_head_axis(int head, F&& f) {
  // A negative axis means the head has none for that role, and f is not called for it.
  for (int role = 0; role < kMulticamHeadRoles; ++role) {
    const int axis = head_axis(role, head);
    if (axis >= 0) f(axis);
  }
}

// Follows the current mode, so a scan fills one table and leaves the other as it was. After a
// change of mode the newly selected table holds whatever its own last scan or store left.
std::array<std::array<int, kMulticamSlots>, kMulticamScanHeads>& presence(MulticamState& s) {
  return s.positions_mode == kMovesMode ? s.moves_present : s.positions_present;
}

// Leaves the transport as it is. A recording therefore still reads as kTransportRecording when
// multicam_stop_externally runs, and that is what makes it store the move.
void stop_pressed(MulticamState& s) {
  log_info("Stop pressed\n");
  tio_stop();
  s.owns_run = 1;
}

}  // namespace

// -1 marks a place without an axis: camera 0 has five axes, camera 1 has four, and the others
// start with none.
MulticamState::MulticamState() {
  for (auto& cam : camera_axes) cam.fill(-1);
  camera_axes[0] = {0, 1, 2, 3, 8};
  camera_axes[1] = {4, 5, 6, 7, -1};
  tablet_axes.fill(-1);
  head_axes.fill(-1);
  // Nothing counts as stored before the slots are scanned.
  for (auto& head : moves_present) head.fill(kSlotAbsent);
  for (auto& head : positions_present) head.fill(kSlotAbsent);
}

MulticamState& multicam_state() {
  static MulticamState s;
  return s;
}

// Assigns into the same object, so references from multicam_state() stay valid. The services are
// not touched.
void reset_multicam_state() { multicam_state() = MulticamState{}; }

MulticamServices& multicam_services() {
  static MulticamServices s;
  return s;
}

// Camera and slot count from 0 here and from 1 in the name: camera 0, slot 4 in moves mode gives
// "MultiCam01Mov05.job".
std::string multicam_file_name(int mode, int camera, int slot) {
  char name[64];
  std::snprintf(name, sizeof name, mode == kMovesMode ? "MultiCam%02dMov%02d.job" : "MultiCam%02dPos%02d.job",
                camera + 1, slot + 1);
  return name;
}

// Negative axes are ignored, so callers may pass unfilled table entries. An excluded axis keeps
// both its state and its selection.
void set_axis_mimic_state(int axis, int state, int mode) {
  if (axis < 0) return;
  if (seam::ask(svc().mimic_exclusion, "MulticamServices::mimic_exclusion", 0, axis) == 1) return;
  seam::run(svc().ctl_set_axis_mimic_state, "MulticamServices::ctl_set_axis_mimic_state", axis, state);
  seam::run(svc().set_mimic_selection, "MulticamServices::set_mimic_selection", axis, mode);
}

// A camera out of range is still stored as current_camera; it sets the tablet axes, and with them
// the first three head axes, to -1.
void multicam_select_camera(int camera) {
  MulticamState& s = multicam_state();
  s.current_camera = camera;
  if (camera < 0 || camera >= kMulticamCameras) {
    s.tablet_axes.fill(-1);
  } else {
    s.tablet_axes = s.camera_axes[static_cast<std::size_t>(camera)];
  }
  // Pan, tilt and focus are the master head's too.
  std::copy_n(s.tablet_axes.begin(), 3, s.head_axes.begin());
}

// Works the other way round from multicam_select_camera: the head axes come from the service and
// the first three are copied to the tablet, whose remaining axes stay as they were. It also
// overwrites current_camera, so a camera selected there lasts until the next button, slot or
// camera press.
void multicam_load_master_head() {
  MulticamState& s = multicam_state();
  const int head = master_head();
  s.current_camera = head;
  for (int role = 0; role < kMulticamHeadRoles; ++role) s.head_axes[static_cast<std::size_t>(role)] = head_axis(role, head);
  std::copy_n(s.head_axes.begin(), 3, s.tablet_axes.begin());
}

// The first axis that settles the matter decides for the whole camera. A learnt axis gives 2 in
// state 6 and 1 otherwise; an unlearnt one gives 3 in state 1 and 4 in state 4, and in other
// states the next role is tried. An unlearnt first axis in state 0 followed by a learnt one in
// state 6 gives 2.
int multicam_camera_status(int camera) {
  if (camera < 0 || camera >= kMulticamCameras) return 0;
  for (int role = 0; role < kMulticamHeadRoles; ++role) {
    const int axis = head_axis(role, camera);
    if (axis < 0) continue;
    const bool learnt = seam::ask(svc().has_learnt_curve, "MulticamServices::has_learnt_curve", false, axis);
    const int state = seam::ask(svc().get_axis_mimic_state, "MulticamServices::get_axis_mimic_state", 0, axis);
    if (learnt) return state == 6 ? 2 : 1;
    if (state == 1) return 3;
    if (state == 4) return 4;
  }
  return 0;
}

void multicam_refresh_status() {
  MulticamState& s = multicam_state();
  for (int c = 0; c < kMulticamCameras - 1; ++c) s.camera_status[static_cast<std::size_t>(c)] = multicam_camera_status(c);
}

// Sets the axes of each head but the last according to whether it has a learnt curve and whether
// it is the chosen camera. Passing -1 matches no head, so learnt heads all go to state 3 and the
// rest to 4, as playback needs.
void multicam_apply_mimic(int camera) {
  MulticamState& s = multicam_state();
  for (int h = 0; h < kMulticamCameras - 1; ++h) {
    int& status = s.camera_status[static_cast<std::size_t>(h)];
    status = multicam_camera_status(h);
    if (status == 1 || status == 2) {
      // The chosen learnt head gets 1 only while the transport is still kTransportRecordReady, so
      // callers must apply this before moving on to kTransportRecording; afterwards it would get
      // 6.
      const int target = h != camera ? 3 : (s.transport == kTransportRecordReady ? 1 : 6);
      each_head_axis(h, [&](int axis) { set_axis_mimic_state(axis, target, 3); });
      // Derived from the target, not read back: 3 gives 1, 6 gives 2 and 1 gives 3. The next
      // multicam_refresh_status replaces it with what the axes report.
      status = target == 3 ? 1 : (target == 6 ? 2 : 3);
    } else {
      const int target = h == camera ? 1 : 4;
      each_head_axis(h, [&](int axis) { set_axis_mimic_state(axis, target, 4); });
      status = target == 1 ? 3 : 4;
    }
  }
}

// Takes the axes from the camera_axes table, not from the head_axis service, and sets the status
// to 3 without asking the axes.
void multicam_arm_camera(int camera) {
  if (camera < 0 || camera >= kMulticamCameras) return;
  MulticamState& s = multicam_state();
  for (const int axis : s.camera_axes[static_cast<std::size_t>(camera)]) {
    if (axis < 0) continue;
    if (seam::ask(svc().mimic_exclusion, "MulticamServices::mimic_exclusion", 0, axis) == 1) continue;
    seam::run(svc().ctl_set_axis_mimic_state, "MulticamServices::ctl_set_axis_mimic_state", axis, 1);
    seam::run(svc().set_mimic_selection, "MulticamServices::set_mimic_selection", axis, 1);
  }
  s.camera_status[static_cast<std::size_t>(camera)] = 3;
  multicam_select_camera(camera);
}

// Also true when there are no axes at all.
bool multicam_none_in_state3() {
  const int n = seam::ask(svc().axis_count, "MulticamServices::axis_count", 0);
  for (int a = 0; a < n; ++a) {
    if (seam::ask(svc().get_axis_mimic_state, "MulticamServices::get_axis_mimic_state", 0, a) == 3) return false;
  }
  return true;
}

// A negative camera means the master head. The folder and the name are joined as they are, so the
// folder must end with its separator. Returns the service's code, 0 for success.
int multicam_job_store(int slot, int op, int camera) {
  const MulticamState& s = multicam_state();
  const int head = camera < 0 ? master_head() : camera;
  const std::string path = seam::ask(svc().folder, "MulticamServices::folder", std::string{}) +
                           multicam_file_name(s.positions_mode, head, slot);
  const int code = seam::ask(svc().process_job, "MulticamServices::process_job", kSlotAbsent, op, path);
  if (code == 0) {
    log_info("Jobstore multicam job %d ok\n", slot + 1);
  } else if (op != kSlotTest) {
    log_info("Jobstore multicam job %s button %d failed code %d\n", path.c_str(), slot + 1, code);
  }
  return code;
}

void multicam_scan_jobs() {
  MulticamState& s = multicam_state();
  // The limit keeps the scan inside the table. Rows of heads that are not loaded keep their
  // earlier codes.
  const int heads = std::clamp(seam::ask(svc().load_boards, "MulticamServices::load_boards", 0), 0, kMulticamScanHeads);
  auto& table = presence(s);
  for (int h = 0; h < heads; ++h) {
    for (int slot = 0; slot < kMulticamSlots; ++slot) {
      table[static_cast<std::size_t>(h)][static_cast<std::size_t>(slot)] = multicam_job_store(slot, kSlotTest, h);
    }
  }
}

void multicam_transport_button(int button) {
  MulticamState& s = multicam_state();
  multicam_load_master_head();
  // In positions mode a button does no move itself; the chosen state is acted on by
  // multicam_slot_pressed.
  if (s.positions_mode != kMovesMode) {
    if (button == kPlayButton) {
      log_info("Play pressed\n");
      s.transport = kTransportPlayReady;
    } else if (button == kRecordButton) {
      log_info("Record pressed\n");
      s.transport = kTransportRecordReady;
    } else if (button == kStopButton) {
      s.transport = kTransportIdle;
      log_info("Stop pressed\n");
      tio_stop();
    }
    return;
  }
  if (button == kPlayButton) {
    log_info("Play pressed\n");
    // The first press prepares the move as phase 1, the second shoots it as phase 2. In the
    // remaining states, record ready included, Play acts as Stop.
    if (s.transport == kTransportIdle) {
      s.owns_run = 1;
      s.run_phase = 1;
      multicam_apply_mimic(-1);
      multicam_refresh_status();
      run_move();
      s.transport = kTransportPlayReady;
    } else if (s.transport == kTransportPlayReady) {
      s.owns_run = 1;
      s.run_phase = 2;
      seam::run(svc().shoot_if_ready, "MulticamServices::shoot_if_ready");
      s.transport = kTransportPlaying;
    } else {
      stop_pressed(s);
    }
  } else if (button == kRecordButton) {
    log_info("Record pressed\n");
    if (s.transport == kTransportIdle) {
      s.owns_run = 1;
      s.run_phase = 1;
      make_still_move();
      run_move();
      s.transport = kTransportRecordReady;
    } else if (s.transport == kTransportRecordReady) {
      // If the stop fails the transport stays record ready, so Record can be pressed again.
      if (stop_and_wait()) {
        s.owns_run = 1;
        s.run_phase = 2;
        multicam_apply_mimic(s.current_camera);
        run_move();
        s.transport = kTransportRecording;
      }
    } else {
      stop_pressed(s);
    }
  } else if (button == kStopButton) {
    stop_pressed(s);
  }
}

void multicam_slot_pressed(int slot) {
  if (slot < 0 || slot >= kMulticamSlots) return;
  MulticamState& s = multicam_state();
  multicam_load_master_head();
  const auto master = static_cast<std::size_t>(master_head());
  const auto k = static_cast<std::size_t>(slot);
  if (s.positions_mode != kMovesMode) {
    // The order matters: all these heads go to state 4 first, then the master head's axes to 0.
    // Reversed, the master's axes would end up in 4 as well.
    for (int h = 0; h < kMulticamCameras - 1; ++h) each_head_axis(h, [](int axis) { set_axis_mimic_state(axis, 4, 4); });
    for (const int axis : s.head_axes) set_axis_mimic_state(axis, 0, 0);
    if (s.transport != kTransportIdle) {
      // Set before the wait, so the slot is remembered even when the stop fails and the press ends
      // there.
      s.current_slot = static_cast<std::int16_t>(slot);
      if (!stop_and_wait()) return;
      s.owns_run = 1;
    }
    if (s.transport == kTransportPlayReady) {
      if (s.positions_present[master][k] == 0) {
        (void)multicam_job_store(slot, kSlotReadCleared, -1);
        seam::run(svc().goto_position, "MulticamServices::goto_position", 1, 1);
        seam::run(svc().ctl_goto_start, "MulticamServices::ctl_goto_start", 0);
      }
    } else if (s.transport == kTransportRecordReady) {
      make_still_move();
      multicam_refresh_status();
      // No slot picked: nothing is stored.
      if (s.current_slot >= 0 && multicam_job_store(s.current_slot, kSlotStore, -1) == 0) {
        // Marked as stored at once, so a later play press finds the position without a new scan.
        s.positions_present[master][static_cast<std::size_t>(s.current_slot)] = 0;
      }
    }
    return;
  }
  // Remembered in whatever state the transport is, since multicam_stop_externally stores a
  // finished recording in this slot.
  s.current_slot = static_cast<std::int16_t>(slot);
  if (s.transport != kTransportIdle && stop_and_wait()) {
    s.owns_run = 1;
    s.transport = kTransportIdle;
  }
  // Reached with the transport still busy when the stop failed; the slot is then selected but
  // nothing is loaded.
  if (s.transport == kTransportIdle) {
    if (s.moves_present[master][k] == 0) {
      (void)multicam_job_store(slot, kSlotRead, -1);
    } else {
      make_still_move();
    }
    multicam_refresh_status();
  }
}

void multicam_camera_pressed(int camera) {
  if (camera < 0 || camera >= kMulticamCameras) return;
  MulticamState& s = multicam_state();
  // Must come before the load, which asks the service for the master head and would otherwise
  // fetch the previous camera's axes.
  seam::run(svc().set_master_head, "MulticamServices::set_master_head", camera);
  multicam_load_master_head();
  if (s.positions_mode != kMovesMode) {
    seam::run(svc().select_head_axes, "MulticamServices::select_head_axes", camera);
    return;
  }
  // In the two ready states the move is prepared again for the new camera, and the transport stays
  // as it is. In other states just the master head changes.
  if (s.transport == kTransportRecordReady) {
    if (stop_and_wait()) {
      s.owns_run = 1;
      multicam_apply_mimic(camera);
      run_move();
    }
    multicam_refresh_status();
  } else if (s.transport == kTransportPlayReady) {
    if (stop_and_wait()) {
      multicam_apply_mimic(camera);
      run_move();
    }
    multicam_refresh_status();
  }
}

// Without force, the ready states are left alone, a recording is stored and playback simply goes
// idle. With force, the current slot is stored whatever the transport was, even from idle.
void multicam_stop_externally(bool force) {
  MulticamState& s = multicam_state();
  if (s.transport == kTransportIdle && !force) return;
  if (s.transport == kTransportRecording || force) {
    // No slot picked: the learnt move is not stored anywhere.
    if (s.current_slot >= 0 && multicam_job_store(s.current_slot, kSlotStore, -1) == 0) {
      s.moves_present[static_cast<std::size_t>(master_head())][static_cast<std::size_t>(s.current_slot)] = 0;
    }
    s.transport = kTransportIdle;
    log_info("Ipad Stopped externally\n");
  } else if (s.transport == kTransportPlaying) {
    s.transport = kTransportIdle;
    log_info("Ipad Stopped externally\n");
  }
}

}  // namespace tavix::remote
