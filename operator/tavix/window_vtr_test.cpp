// The VTR in the real program's window, on both controller roads, with a scripted
// recorder on the VTR1 slot's pseudo-terminal and a text overlay on the
// "Frame Out" slot's: a click on the run bar's VTR mode toggle switches the
// recorder on, the poll then reads its tape; a run in that mode prepares
// (its "P" to the overlay), asks for its tape start in "Get Timecode", whose
// "Run" sets the recorder's in and out points, sends "P" again and arms the
// run; a recorder that stops answering is switched off by the poll with its
// log line.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/serialdata.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/settings_state.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"
#include "testing/held_pty.h"
#include "testing/vtr_peer.h"

namespace {

using std::chrono::seconds;
using tavix::testing::HeldPty;

tavix::Serialdata slot(int function, int mode, int port) {
  tavix::Serialdata r;
  r.function = function;
  r.mode = mode;
  r.port = port;
  r.baud = 38400;
  r.data_bits = 8;
  r.stop_bits = 1;
  r.word_7 = 1;
  r.handle = -1;
  r.direction = tavix::serial_direction_for(function);
  return r;
}

// The run bar's "VTR Off" / "VTR Record" / "VTR Play" toggle, where the VTR
// panel puts it on the demo screen (the panel's first cell).
constexpr int kVtrModeX = 54;
constexpr int kVtrModeY = 818;
// "Run" of "Get Timecode", in the window's own coordinates (the first of
// the bottom row's two buttons).
constexpr int kGetTcRunX = 60;
constexpr int kGetTcRunY = 78;

using tavix::testing::Road;
using tavix::testing::states_text;
namespace run_state = tavix::testing::run_state;

class WindowVtr : public tavix::testing::ProgramWindowTest<::testing::TestWithParam<Road>> {};

TEST_P(WindowVtr, TheModeToggleThePollAndARunsLetter) {
  HeldPty vtr_pty, display_pty;
  ASSERT_FALSE(vtr_pty.slave.empty());
  ASSERT_FALSE(display_pty.slave.empty());
  ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n*VTRs: 1\n*FrameOut: 3\n", true));
  // The demo home's serial.dbf with the recorder on port 0, the overlay on port 1.
  auto& serial = tavix::storage::settings_state().serial;
  serial[0] = slot(0, 1, 0);
  serial[2] = slot(2, 6, 1);
  ASSERT_TRUE(tavix::storage::write_serial_dbf(0));
  ASSERT_TRUE(tavix::storage::write_serial_dbf(2));
  program_env_ = {"TAVIX_SERIAL_PORTS=0=" + vtr_pty.slave + ",1=" + display_pty.slave};
  auto recorder = std::make_unique<tavix::testing::VtrPeer>(::dup(vtr_pty.master));
  ASSERT_TRUE(recorder->ok());
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  ASSERT_TRUE(recorder->wait_for(0x0011, 1, 20000)) << "the slot's start identified the recorder\n" << context();
  EXPECT_TRUE(recorder->heard(0x610C).empty()) << "the VTR mode is off: the poll leaves the tape alone";

  // "VTR Record": the recorder identified again, then its tape read by the poll.
  x_.click(kVtrModeX, kVtrModeY);
  ASSERT_TRUE(recorder->wait_for(0x0011, 2, 20000)) << context();
  ASSERT_TRUE(recorder->wait_for(0x610C, 3, 20000)) << context();

  // A forward run (F2) in VTR mode: the preparation's in point to the
  // recorder, its "P" to the overlay; then the run waits in "Get Timecode".
  x_.focus(main_);
  x_.key("F2");
  const std::string letter = "S1T\"P\"\n\rSU\n\r";
  const std::string shown = display_pty.read_until(letter, seconds(30));
  EXPECT_NE(shown.find(letter), std::string::npos) << shown << context();
  EXPECT_TRUE(recorder->wait_for(0x4414, 1, 20000)) << context();
  const std::string ask = x_.window("^Get Timecode$", {}, seconds(30));
  ASSERT_FALSE(ask.empty()) << context();
  const std::size_t before = states().size();
  for (const int ready : {run_state::kReadyToGoto, run_state::kReadyToShoot}) {
    EXPECT_FALSE(tavix::testing::passes_through(states(), {ready})) << "not armed before Run: " << states_text(states());
  }

  // "Run": the window's in and out points to the recorder, "P" again, and
  // the run armed (READY TO SHOOT: the demo rig stands at the move's start).
  x_.click_in(ask, kGetTcRunX, kGetTcRunY);
  EXPECT_TRUE(recorder->wait_for(0x4414, 2, 20000)) << context();
  EXPECT_TRUE(recorder->wait_for(0x4415, 2, 20000)) << context();
  const std::string again = display_pty.read_until(letter, seconds(30));
  EXPECT_NE(again.find(letter), std::string::npos) << again << context();
  EXPECT_TRUE(tavix::testing::wait_until(
      [&] {
        const std::vector<int> s = states();
        return s.size() > before && (s.back() == run_state::kReadyToGoto || s.back() == run_state::kReadyToShoot);
      },
      seconds(30)))
      << "armed: " << states_text(states()) << context();
  EXPECT_TRUE(tavix::testing::wait_until([&] { return x_.windows("^Get Timecode$").empty(); }, seconds(10)))
      << context();
  // STOP disarms it: the poll reads the tape again only while no run is armed.
  const std::size_t armed = states().size();
  x_.click(tavix::testing::screen::kStopButtonX, tavix::testing::screen::kStopButtonY);
  EXPECT_TRUE(tavix::testing::wait_run_state([&] { return states(); }, run_state::kStopped, armed, true))
      << states_text(states()) << context();

  // The recorder goes silent: five failed reads switch the VTR off.
  recorder.reset();
  EXPECT_TRUE(tavix::testing::wait_until(
      [&] { return log().find("Switching off the VTR in KYB as it has errored 5 times") != std::string::npos; },
      seconds(60)))
      << context();
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowVtr, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

}  // namespace
