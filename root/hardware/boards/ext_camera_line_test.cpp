// The external camera's run line as the tick drives it onto a board's
// output over the simulated card: held for the plain kind, pulsed for the
// pulse kinds, and nothing without the move's external-camera flag.

#include <string>
#include <vector>

#include "common/movedata.h"
#include "root/hardware/boards/ext_camera_line.h"
#include "root/hardware/boards/hardware_test_support.h"

namespace tavix::hw::testing {
namespace {

class ExtCameraLineTest : public BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    clock.use_virtual = true;
    s.start_system(2, 2);
    s.rec.camera.output_board = 2;
    s.rec.camera.output_port = 3;  // the board's port 2
    s.rec.camera.pulse_length = 2;
    s.rec.move.set_i32(mvd::camaxon, 2);
    line.set_output([this](int board, int port, bool set) {
      (void)(set ? boards.outputset_bd(s, board, port) : boards.outputclear_bd(s, board, port));
    });
  }
  // One letter a tick: 'c' the line cleared (active), 's' set, '.' nothing sent.
  std::string ticks(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      const std::size_t before = card.sent().size();
      line.extcam_tick();
      if (card.sent().size() == before) {
        out += '.';
        continue;
      }
      char seen = '?';
      const std::vector<BoardPacket> sent = card.sent();
      for (std::size_t k = before; k < sent.size(); ++k) {
        const BoardPacket& p = sent[k];
        if (p.code() != BC_OUTPUT_SET && p.code() != BC_OUTPUT_CLEAR) continue;
        EXPECT_EQ(p.address(), 2);
        EXPECT_EQ(p.w[1] & 0xFu, p.code() == BC_OUTPUT_SET ? ~(1u << 2) & 0xFu : 1u << 2);
        seen = p.code() == BC_OUTPUT_SET ? 's' : 'c';
      }
      out += seen;
    }
    return out;
  }
  ExtCameraLine line{s};
};

TEST_F(ExtCameraLineTest, EachKindRunsAndStopsTheLineItsWay) {
  struct Case {
    int kind;
    const char* run;   // the ticks after a run request
    const char* stop;  // the ticks after the stop request
  };
  for (const Case c : {Case{1, "c...", "s..."}, Case{2, "c.s.", "c.s."}, Case{3, "c.s.", "...."}}) {
    SCOPED_TRACE(c.kind);
    line.reset();
    s.rec.camera.word_36 = c.kind;
    line.setextcamrun(1);
    EXPECT_EQ(ticks(4), c.run);
    line.setextcamrun(0);
    EXPECT_EQ(ticks(4), c.stop);
  }
}

TEST_F(ExtCameraLineTest, NoKindNoFlagOrNoBoardDrivesNothing) {
  s.rec.camera.word_36 = 0;
  line.setextcamrun(1);
  EXPECT_EQ(line.request(), 0);
  EXPECT_EQ(ticks(2), "..");
  s.rec.camera.word_36 = 1;
  s.rec.move.set_i32(mvd::camaxon, 1);  // the camera is an axis, no external camera
  line.setextcamrun(1);
  EXPECT_EQ(line.request(), 0);
  s.rec.move.set_i32(mvd::camaxon, 2);
  s.rec.camera.output_board = 0;  // no line
  line.setextcamrun(1);
  EXPECT_EQ(ticks(2), "..");
  EXPECT_EQ(line.output_state(), 1);  // the camera runs; there is just no line to show it
}

// A pulse length of 0 still pulses for a tick: the line is never left active.
TEST_F(ExtCameraLineTest, AZeroPulseLengthEndsItsPulseOnTheNextTick) {
  s.rec.camera.word_36 = 2;
  s.rec.camera.pulse_length = 0;
  line.setextcamrun(1);
  EXPECT_EQ(ticks(3), "cs.");
}

// The post-roll stops the camera once its run-on ticks have passed.
TEST_F(ExtCameraLineTest, TheStopIsDueAfterTheRunOnTicks) {
  s.rec.camera.word_36 = 1;
  s.plan.extcam_stoptick = 3;
  EXPECT_FALSE(line.extcam_stop_due(5));  // not running
  line.setextcamrun(1);
  EXPECT_FALSE(line.extcam_stop_due(2));
  EXPECT_TRUE(line.extcam_stop_due(3));
  line.extcam_stop();
  EXPECT_EQ(line.request(), 0);
  EXPECT_FALSE(line.extcam_stop_due(4));
}

}  // namespace
}  // namespace tavix::hw::testing
