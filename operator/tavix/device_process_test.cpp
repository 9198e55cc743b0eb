// The operator program as a process on the controller core built into it:
// at start-up it reads serial.dbf and opens the slots it enables, so a VTR
// slot on one end of a pseudo-terminal pair finds the scripted recorder on
// the other end and identifies it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "common/serialdata.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/settings_state.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/demo_home_test_support.h"
#include "operator/tavix/program_process_test_support.h"
#include "testing/pty_pair.h"
#include "testing/temp_dir.h"
#include "testing/vtr_peer.h"

namespace {

using namespace std::chrono_literals;

void add_settings(const std::filesystem::path& home, const std::string& lines) {
  tavix::testing::write_file(home / "Tavix.ini", tavix::testing::read_file(home / "Tavix.ini") + lines);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Its demo homes are written from this process's state, put back before
// each test and after it.
class TavixDeviceSlots : public ::testing::Test {
 protected:
  tavix::testing::FreshHomeState fresh_home_state_;
};

TEST_F(TavixDeviceSlots, TheBuiltinCoreOpensTheVtrSlotOfSerialDbfAtStartUp) {
  tavix::testing::TempDir dir;
  const auto home = dir.path() / "home";
  ASSERT_EQ(tavix::demo::prepare_demo_home(home), "");
  add_settings(home, "*Hardware: None\n*VTRs: 1\n");
  // serial.dbf: VTR1 on the first port, 38400 baud 8N1.
  tavix::Serialdata vtr{};
  vtr.mode = 1;
  vtr.port = 0;
  vtr.baud = 38400;
  vtr.data_bits = 8;
  vtr.stop_bits = 1;
  tavix::storage::settings_state().serial[0] = vtr;
  const bool written = tavix::storage::write_serial_dbf(0);
  tavix::storage::reset_settings_state();
  ASSERT_TRUE(written);

  std::filesystem::create_directories(dir.path() / "vtr");
  tavix::testing::PtyPair pty((dir.path() / "vtr").string());
  ASSERT_TRUE(pty.ok()) << pty.error();
  tavix::testing::VtrPeer recorder(pty.device_path());
  ASSERT_TRUE(recorder.ok());

  const std::string shot = (dir.path() / "shot.png").string();
  tavix::testing::ProgramProcess program(TAVIX_PROGRAM, home, dir.path() / "mbx", shot,
                                         {"TAVIX_SERIAL_PORTS=0=" + pty.port_path()});
  ASSERT_TRUE(program.started());
  // The slot opened and the recorder was asked what it is, then for its
  // remote status.
  EXPECT_TRUE(program.wait_while_running([&] { return !recorder.heard(0x6120).empty(); }, 60s))
      << "status " << program.status();
  ASSERT_TRUE(program.wait_while_running([&] { return std::filesystem::exists(shot); }, 60s));
  program.stop();
  const auto heard = recorder.heard();
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard[0], std::string("\x00\x11\x11", 3)) << "the device type request first";
  const std::string log = tavix::testing::read_file(home / "TavixOut.txt");
  EXPECT_TRUE(has(log, "Downloading active serial device 0")) << log;
  EXPECT_TRUE(has(log, "Started serial device VTR1 on Com1")) << log;
}

}  // namespace
