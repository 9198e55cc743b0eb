// The multi-camera state against a recording fake of the rig and run
// control: the moves-mode transport table, slot files, camera status, the
// mimic switch and the end of a cycle.

#include "operator/remote/multicam.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tavix::remote {
namespace {

using Calls = std::vector<std::string>;

// Two heads: head 0 axes 0..2, head 1 axes 4, 5; axis 5 excluded.
struct Rig {
  Calls calls;
  std::map<int, int> mimic;
  std::set<int> learnt;
  std::set<std::string> files;
  int master = 0;
  bool stop_ok = true;
  int store_code = 0;

  void install() {
    reset_multicam_state();
    MulticamServices& s = multicam_services();
    s = MulticamServices{};
    s.ctl_set_axis_mimic_state = [this](int a, int st) {
      mimic[a] = st;
      calls.push_back("mimic " + std::to_string(a) + "=" + std::to_string(st));
    };
    s.get_axis_mimic_state = [this](int a) { return mimic.count(a) ? mimic[a] : 0; };
    s.has_learnt_curve = [this](int a) { return learnt.count(a) != 0; };
    s.mimic_exclusion = [](int a) { return a == 5 ? 1 : 0; };
    s.set_mimic_selection = [](int, int) {};
    s.axis_count = [] { return 8; };
    s.master_head = [this] { return master; };
    s.set_master_head = [this](int h) { master = h; };
    s.head_axis = [](int role, int head) {
      if (head == 0 && role < 3) return role;
      if (head == 1 && role < 2) return 4 + role;
      return -1;
    };
    s.load_boards = [] { return 20; };
    s.folder = [] { return std::string("mc/"); };
    s.process_job = [this](int op, const std::string& path) {
      calls.push_back("job " + std::to_string(op) + " " + path);
      if (op == kSlotStore) {
        if (store_code == 0) files.insert(path);
        return store_code;
      }
      return files.count(path) ? 0 : kSlotAbsent;
    };
    s.ctl_goto_start = [this](int) { calls.push_back("goto_start"); };
    s.tio_stop = [this] { calls.push_back("tio_stop"); };
    s.run_move = [this](int) { calls.push_back("run_move"); };
    s.shoot_if_ready = [this] { calls.push_back("shoot"); };
    s.stop_and_wait = [this] {
      calls.push_back("stop_and_wait");
      return stop_ok;
    };
    s.make_still_move = [this](int f) { calls.push_back("still " + std::to_string(f)); };
    s.goto_position = [this](int, int) { calls.push_back("goto_position"); };
    s.select_head_axes = [this](int h) { calls.push_back("select_head " + std::to_string(h)); };
  }
  Calls take() {
    Calls c;
    c.swap(calls);
    return c;
  }
};

class Multicam : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.install();
    multicam_state().positions_mode = kMovesMode;
  }
  void TearDown() override {
    multicam_services() = MulticamServices{};
    reset_multicam_state();
  }
  Rig rig;
};

TEST_F(Multicam, SlotFileNamesAndTheScan) {
  EXPECT_EQ(multicam_file_name(kMovesMode, 0, 0), "MultiCam01Mov01.job");
  EXPECT_EQ(multicam_file_name(kPositionsMode, 0, 0), "MultiCam01Pos01.job");
  EXPECT_EQ(multicam_file_name(kMovesMode, 11, 19), "MultiCam12Mov20.job");
  // Absent until scanned; the scan covers 12 heads of 20 slots.
  EXPECT_EQ(multicam_state().moves_present[0][0], kSlotAbsent);
  rig.files = {"mc/MultiCam01Mov03.job", "mc/MultiCam12Mov20.job"};
  multicam_scan_jobs();
  EXPECT_EQ(rig.take().size(), 240u);
  EXPECT_EQ(multicam_state().moves_present[0][2], 0);
  EXPECT_EQ(multicam_state().moves_present[0][0], kSlotAbsent);
  EXPECT_EQ(multicam_state().moves_present[11][19], 0);
  EXPECT_EQ(multicam_state().positions_present[0][2], kSlotAbsent);  // the other mode's table is left
}

TEST_F(Multicam, MovesModeTransportTable) {
  struct Case {
    int button, before, after;
    Calls calls;
  };
  const Case cases[] = {
      {kPlayButton, kTransportIdle, kTransportPlayReady, {"run_move"}},
      {kPlayButton, kTransportPlayReady, kTransportPlaying, {"shoot"}},
      {kPlayButton, kTransportRecordReady, kTransportRecordReady, {"tio_stop"}},
      {kPlayButton, kTransportRecording, kTransportRecording, {"tio_stop"}},
      {kRecordButton, kTransportIdle, kTransportRecordReady, {"still 15000", "run_move"}},
      {kRecordButton, kTransportRecordReady, kTransportRecording, {"stop_and_wait", "run_move"}},
      {kRecordButton, kTransportPlaying, kTransportPlaying, {"tio_stop"}},
      {kStopButton, kTransportRecordReady, kTransportRecordReady, {"tio_stop"}},
  };
  for (const Case& c : cases) {
    multicam_state().transport = c.before;
    multicam_state().owns_run = 0;
    rig.take();
    multicam_transport_button(c.button);
    Calls got;
    for (const std::string& call : rig.take()) {
      if (call.rfind("mimic", 0) != 0) got.push_back(call);
    }
    EXPECT_EQ(multicam_state().transport, c.after) << c.button << " from " << c.before;
    EXPECT_EQ(got, c.calls) << c.button << " from " << c.before;
    EXPECT_EQ(multicam_state().owns_run, 1);
  }
  // The second Record fails to stop: nothing changes.
  multicam_state().transport = kTransportRecordReady;
  rig.stop_ok = false;
  multicam_transport_button(kRecordButton);
  EXPECT_EQ(multicam_state().transport, kTransportRecordReady);
}

TEST_F(Multicam, CameraStatusAndTheMimicSwitch) {
  EXPECT_EQ(multicam_camera_status(-1), 0);
  EXPECT_EQ(multicam_camera_status(8), 0);
  EXPECT_EQ(multicam_camera_status(0), 0);
  rig.mimic[1] = 4;
  EXPECT_EQ(multicam_camera_status(0), 4);
  rig.mimic[0] = 1;
  EXPECT_EQ(multicam_camera_status(0), 3);
  rig.learnt = {0};
  EXPECT_EQ(multicam_camera_status(0), 1);
  rig.mimic[0] = 6;
  EXPECT_EQ(multicam_camera_status(0), 2);

  // Play from idle: the head with a learnt move replays (3), the other waits (4);
  // the excluded axis 5 is never touched.
  rig.take();
  multicam_state().transport = kTransportIdle;
  multicam_transport_button(kPlayButton);
  const Calls calls = rig.take();
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + 4), (Calls{"mimic 0=3", "mimic 1=3", "mimic 2=3", "mimic 4=4"}));
  EXPECT_EQ(multicam_state().camera_status[0], 1);
  EXPECT_EQ(multicam_state().camera_status[1], 4);
  // Record ready on camera 1: it learns (1), camera 0 replays.
  multicam_state().transport = kTransportRecordReady;
  multicam_apply_mimic(1);
  EXPECT_EQ(rig.mimic[4], 1);
  EXPECT_EQ(rig.mimic[0], 3);
  EXPECT_FALSE(multicam_none_in_state3());
  EXPECT_EQ(rig.mimic.count(5), 0u);
}

TEST_F(Multicam, EndOfCycleStoresTheLearntMoveInTheSlot) {
  MulticamState& s = multicam_state();
  s.current_slot = 0;
  // Idle and not forced: nothing.
  multicam_stop_externally(false);
  EXPECT_TRUE(rig.take().empty());
  // Record or play ready, not forced: nothing.
  for (const int t : {kTransportRecordReady, kTransportPlayReady}) {
    s.transport = t;
    multicam_stop_externally(false);
    EXPECT_EQ(s.transport, t);
  }
  EXPECT_TRUE(rig.take().empty());
  // Recording: stored in the slot, marked present.
  s.transport = kTransportRecording;
  multicam_stop_externally(false);
  EXPECT_EQ(rig.take(), (Calls{"job 1 mc/MultiCam01Mov01.job"}));
  EXPECT_EQ(s.transport, kTransportIdle);
  EXPECT_EQ(s.moves_present[0][0], 0);
  // Playing: back to idle, nothing stored.
  s.transport = kTransportPlaying;
  multicam_stop_externally(false);
  EXPECT_EQ(s.transport, kTransportIdle);
  EXPECT_TRUE(rig.take().empty());
  // Forced from record ready; a failed store leaves the slot unmarked.
  s.transport = kTransportRecordReady;
  s.current_slot = 4;
  rig.store_code = 12;
  multicam_stop_externally(true);
  EXPECT_EQ(s.transport, kTransportIdle);
  EXPECT_EQ(s.moves_present[0][4], kSlotAbsent);
  rig.take();
  // No slot picked: nothing is stored.
  s.transport = kTransportRecording;
  s.current_slot = -1;
  multicam_stop_externally(false);
  EXPECT_TRUE(rig.take().empty());
  EXPECT_EQ(s.transport, kTransportIdle);
}

TEST_F(Multicam, SlotAndCameraPresses) {
  MulticamState& s = multicam_state();
  rig.files = {"mc/MultiCam01Mov03.job"};
  multicam_scan_jobs();
  rig.take();
  // A stored slot is read; an empty one makes a fresh still move.
  multicam_slot_pressed(2);
  EXPECT_EQ(rig.take(), (Calls{"job 0 mc/MultiCam01Mov03.job"}));
  multicam_slot_pressed(3);
  EXPECT_EQ(rig.take(), (Calls{"still 15000"}));
  EXPECT_EQ(s.current_slot, 3);
  // During a run the slot is read only after the stop; a failed stop reads nothing.
  s.transport = kTransportPlaying;
  rig.stop_ok = false;
  multicam_slot_pressed(2);
  EXPECT_EQ(rig.take(), (Calls{"stop_and_wait"}));
  rig.stop_ok = true;
  multicam_slot_pressed(2);
  EXPECT_EQ(rig.take(), (Calls{"stop_and_wait", "job 0 mc/MultiCam01Mov03.job"}));
  EXPECT_EQ(s.transport, kTransportIdle);
  // Camera press: the master head follows; positions mode selects the head.
  multicam_camera_pressed(1);
  EXPECT_EQ(rig.master, 1);
  EXPECT_EQ(s.current_camera, 1);
  EXPECT_EQ(s.head_axes[0], 4);
  s.positions_mode = kPositionsMode;
  rig.take();
  multicam_camera_pressed(0);
  EXPECT_EQ(rig.take(), (Calls{"select_head 0"}));
}

}  // namespace
}  // namespace tavix::remote
