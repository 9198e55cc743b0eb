// The move's sound in the real program: "Play Sound File" in the Run Job
// menu opens "Play Sound with Move", where a file is named and the sound
// switched on; the demo move then shot plays the file on the machine's
// default sound device (here a PulseAudio null sink with no card under it)
// from the shoot to the end of the run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "operator/runcontrol/null_sink_test_support.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"

namespace {

namespace screen = tavix::testing::screen;
using tavix::testing::Road;
using std::chrono::seconds;
using namespace tavix::testing::run_state;

class WindowSound : public tavix::testing::ProgramWindowTest<> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n"));
    ASSERT_TRUE(server_.ready()) << "pulseaudio did not start";
    tavix::runcontrol::testing::write_asoundrc(home_);
    program_env_ = {"HOME=" + home_.string(), "PULSE_SERVER=" + server_.server()};
    wav_ = (home_ / "take.wav").string();
    ASSERT_EQ(std::system(("sox -n -r 48000 -b 16 -c 2 '" + wav_ + "' synth 20 sine 440 2>/dev/null").c_str()), 0);
  }
  // The streams the sound server plays from the program.
  int program_streams() const {
    const std::string cmd = "pactl --server=" + server_.server() +
                            " list sink-inputs 2>/dev/null | grep -c 'application.process.binary = \"Tavix\"'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
    char buf[32] = {};
    if (!pipe || std::fgets(buf, sizeof buf, pipe.get()) == nullptr) return 0;
    return std::atoi(buf);
  }
  void press_run() { x_.click(screen::kRunButtonX, screen::kRunButtonY); }

  tavix::runcontrol::testing::NullSinkServer server_{dir_.path()};
  std::string wav_;
};

TEST_F(WindowSound, TheDialogsFilePlaysFromTheShootToTheEndOfTheRun) {
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
  ASSERT_NO_FATAL_FAILURE(open_job("demo.job"));
  x_.focus(main_);
  x_.key("alt+r");
  // "Play Sound File", below the run commands.
  for (int i = 0; i < 7; ++i) x_.key("Down");
  x_.key("Return");
  const std::string dialog = x_.window("^Play Sound with Move$");
  ASSERT_FALSE(dialog.empty()) << context();
  x_.focus(dialog);
  // Half the 1280-pixel screen wide: the name field is the last row, the
  // check box's square ends the left half of the third, Apply the second.
  x_.click_in(dialog, 320, 138);
  x_.key("ctrl+a");
  x_.type(wav_);
  x_.click_in(dialog, 302, 78);
  x_.click_in(dialog, 160, 48);
  ASSERT_TRUE(tavix::testing::wait_until([&] { return x_.windows("^Play Sound with Move$").empty(); }, seconds(10)))
      << "an accepted file closes the dialog\n" << context();
  EXPECT_EQ(program_streams(), 0) << "nothing plays before the shoot";

  x_.focus(main_);
  const std::size_t from = states().size();
  press_run();
  ASSERT_TRUE(tavix::testing::wait_run_state([this] { return states(); }, kReadyToShoot, from)) << context();
  press_run();
  ASSERT_TRUE(tavix::testing::wait_until([&] { return program_streams() == 1; }, seconds(30)))
      << "the shoot starts the sound\n" << context();
  ASSERT_TRUE(tavix::testing::wait_run_state([this] { return states(); }, kShooting, from, true)) << context();
  EXPECT_TRUE(tavix::testing::wait_until([&] { return program_streams() == 0; }, seconds(30)))
      << "the end of the run stops it\n" << context();
  EXPECT_EQ(log().find("Sound: "), std::string::npos) << context();
}

}  // namespace
