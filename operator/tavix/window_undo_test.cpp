// Undo and redo in the real window of the operator program, driven from
// outside with real key presses and clicks: with the Undo setting off at
// start-up Ctrl+Z takes nothing back; with it on, a value typed into the
// numeric editor is taken back by Ctrl+Z and put back by Ctrl+Y, the job's
// mimic curve with it. Each state is checked as the job it stores: the
// file "Temp Save" writes must equal, byte for byte after its header (which
// names the time of writing), the one written in that state before.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "operator/jobs/job_codec.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/kinematics_test_support.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"

namespace {

namespace fs = std::filesystem;
namespace screen = tavix::testing::screen;
using tavix::testing::read_file;
using tavix::testing::wait_until;

// The menu bar's "Temp Save": the job written to jobs/temp.job.
constexpr int kTempSaveX = 862, kMenuY = 11;
// How far a bezier point's handles reach along x.
constexpr float kHandle = 0.3125f;

class WindowUndo : public tavix::testing::ProgramWindowTest<> {
 protected:
  // The demo job, opened at start-up, with a mimic move on axis 0; a
  // tracking job (on a rig model of its own) also has bezier paths of the
  // camera, target and up point, their handles with them.
  void start_with(const std::string& undo_setting, bool tracking = false) {
    ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n*Undo: " + undo_setting + "\n", true));
    if (tracking) add_settings("*TargetTracking: TRUE\n" + tavix::testing::write_table_rig(home_));
    const fs::path job = home_ / "jobs" / "autoread.job";
    const std::string bytes = read_file(job);
    tavix::jobs::JobImage im;
    tavix::jobs::DecodeOptions opt;
    opt.system_hard_axes = tavix::demo::kDemoAxes;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    ASSERT_EQ(tavix::jobs::decode_job(tavix::jobs::Bytes(data, bytes.size()), opt, im).end, tavix::jobs::DecodeEnd::Ok);
    im.mimic_flags.assign(static_cast<std::size_t>(im.hard_axes > 0 ? im.hard_axes : tavix::demo::kDemoAxes), 0);
    im.mimic_flags[0] = 3;
    im.axis_mimic = {tavix::jobs::MimicCurve{0, {{0.0f, 0.5f, 1.0f, 2.0f, 3.0f}, {0.5f, 1.0f, 4.0f, -1.0f}}}};
    if (tracking) {
      im.jobflags.flags[0] = 1;                                 // target tracking
      im.jobflags.flags[tavix::JobFlags::S_CURV] = 1;           // along bezier paths
      im.jobflags.flags[2] = 2;                                 // stored with their handles
      for (std::size_t k = 0; k < 3; ++k) {
        im.bezier[k].clear();
        for (int n = 0; n < 3; ++n) {
          tavix::jobs::BezierPathPoint pt;
          const float x = static_cast<float>(n) + static_cast<float>(k);
          pt.cp1 = {x, 1.0f, 2.0f};
          pt.extra = {x - kHandle, 1.0f, 2.0f, x + kHandle, 1.0f, 2.0f};
          im.bezier[k].push_back(pt);
        }
      }
    }
    const auto out = tavix::jobs::encode_job(im, tavix::jobs::kFormat541, "Mon Dec 14 09:47:34 2026\n");
    tavix::testing::write_file(job, std::string(out.begin(), out.end()));
    ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  }

  // The job as "Temp Save" writes it, without its header.
  std::string stored() {
    const fs::path temp = home_ / "jobs" / "temp.job";
    std::error_code ec;
    fs::remove(temp, ec);
    x_.focus(main_);
    x_.click(kTempSaveX, kMenuY);
    EXPECT_TRUE(wait_until([&] { return fs::exists(temp) && read_file(temp).size() > 256; }, std::chrono::seconds(20)))
        << context();
    const std::string all = read_file(temp);
    return all.size() > 256 ? all.substr(256) : std::string();
  }

  // A new value typed over axis 0 of the second waypoint.
  void edit() {
    x_.focus(main_);
    x_.click(screen::cell_x(0), screen::cell_y(1));
    x_.type("7.5");
    x_.key("Return");
  }
};

TEST_F(WindowUndo, WithUndoOffCtrlZTakesNothingBack) {
  ASSERT_NO_FATAL_FAILURE(start_with("FALSE"));
  const std::string before = stored();
  edit();
  const std::string edited = stored();
  ASSERT_NE(edited, before) << context();
  x_.focus(main_);
  x_.key("ctrl+z");
  EXPECT_EQ(stored(), edited);
}

TEST_F(WindowUndo, AnEditIsTakenBackAndPutBackWithItsMimicCurve) {
  ASSERT_NO_FATAL_FAILURE(start_with("TRUE"));
  const std::string before = stored();
  // The mimic curve is part of the stored job.
  EXPECT_NE(before.find(std::string("\x00\x00\x80\x40", 4)), std::string::npos);  // 4.0f of its second segment
  edit();
  const std::string edited = stored();
  ASSERT_NE(edited, before) << context();
  x_.focus(main_);
  x_.key("ctrl+z");
  EXPECT_EQ(stored(), before) << context();
  x_.focus(main_);
  x_.key("ctrl+y");
  EXPECT_EQ(stored(), edited) << context();
}

TEST_F(WindowUndo, AnEditOfATrackingJobIsTakenBackAndPutBackWithItsBezierHandles) {
  ASSERT_NO_FATAL_FAILURE(start_with("TRUE", true));
  const std::string before = stored();
  // The paths' handles are part of the stored job.
  const float handle = 3.0f + kHandle;  // the last point's outgoing handle of the target path
  EXPECT_NE(before.find(std::string(reinterpret_cast<const char*>(&handle), 4)), std::string::npos) << context();
  // The job's rig and Cartesian records went to the controller with it.
  EXPECT_EQ(log().find("Sending kinematics to the controller failed"), std::string::npos) << context();
  EXPECT_EQ(log().find("Sending virtual axes to the controller failed"), std::string::npos) << context();
  edit();
  const std::string edited = stored();
  ASSERT_NE(edited, before) << context();
  x_.focus(main_);
  x_.key("ctrl+z");
  EXPECT_EQ(stored(), before) << context();
  x_.focus(main_);
  x_.key("ctrl+y");
  EXPECT_EQ(stored(), edited) << context();
}

}  // namespace
