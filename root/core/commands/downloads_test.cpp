#include <cstring>
#include "root/core/commands/downloads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/blank.h"
#include "common/engine_error.h"
#include "platform/rtk/console.h"
#include "root/curves/lens_model.h"

namespace tavix::root {
namespace {

// Captures what the controller prints on its console.
struct LogLines {
  std::string text;
  LogLines() {
    rtk::set_console_sink([this](std::string_view s) { text += s; });
  }
  ~LogLines() { rtk::set_console_sink({}); }
  bool has(const std::string& part) const { return text.find(part) != std::string::npos; }
};

template <class R>
std::vector<std::uint8_t> bytes_of(const R& r) {
  const auto a = record_bytes(r);
  return {a.begin(), a.end()};
}

struct Handlers : ::testing::Test {
  CoreState s;
  std::vector<std::pair<int, int>> posted;
  int state = rs::R_STOP;
  RecordHandlers h{s, seams(), [this] { return state; }};
  std::array<std::uint8_t, 8188> area{};
  HandlerReply reply;

  DownloadSeams seams() {
    DownloadSeams d;
    d.post_axis_message = [this](std::uint8_t msg, int axis) -> std::int16_t {
      posted.emplace_back(msg, axis);
      return 0;
    };
    return d;
  }
  void SetUp() override {
    s.reset();
    s.start_system(4, 1);
  }
  Axisdata axis_record(std::int32_t type = 1) {
    Axisdata a{};
    a.type = type;
    a.display_scale = 0.001f;
    a.internal_scale = 0.0001f;
    a.max_velocity = 50.0f;
    a.lookup_controller.fill(blank_float());
    a.lookup_axis.fill(blank_float());
    std::snprintf(a.name.data(), a.name.size(), "Track");
    return a;
  }
};

TEST_F(Handlers, AxisRecordIsTakenWithItsStepLimitAndReadBackWhole) {
  Axisdata a = axis_record(kTypeCamera);
  a.lookup_controller[0] = 0.0f;
  a.lookup_controller[1] = 1.0f;
  a.lookup_axis[0] = 0.0f;
  a.lookup_axis[1] = 2.0f;
  const auto in = bytes_of(a);
  ASSERT_EQ(h.setaxisdata(2, in.data(), in.size()), 0);
  // 50 units/s over 0.001 units a count at 50 ticks a second, 20% spare.
  EXPECT_FLOAT_EQ(s.axes.axis[2].tick_step_limit, 1200.0f);
  EXPECT_EQ(s.rec.camaxis, 2);
  EXPECT_TRUE(s.axes.lookup_curve[2]);
  EXPECT_EQ(posted, (std::vector<std::pair<int, int>>{{TM_SENDCOEFFS, 2}, {TM_CURRLIMIT1, 2}, {TM_SENDAXISPARAMS, 2}}));

  ASSERT_EQ(h.getaxisdata(2, area, reply), 0);
  ASSERT_EQ(reply.block_len, Axisdata::kSize);
  Axisdata back{};
  ASSERT_TRUE(decode_record(ByteSpan(area.data(), reply.block_len), back));
  a.tick_step_limit = 1200.0f;
  EXPECT_EQ(bytes_of(back), bytes_of(a));
}

TEST_F(Handlers, DummyAxesGetNoBoardSetupAndLensAxesFillTheSlotTables) {
  Axisdata focus = axis_record(kTypeFocus);
  focus.pipe = kPipeDummy;
  auto in = bytes_of(focus);
  ASSERT_EQ(h.setaxisdata(0, in.data(), in.size()), 0);
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(s.rec.focus_axis[0], 0);
  in = bytes_of(axis_record(kTypeIris));
  ASSERT_EQ(h.setaxisdata(1, in.data(), in.size()), 0);
  EXPECT_EQ(s.rec.iris_axis, 1);
}

TEST_F(Handlers, DownloadsAreRefusedWhileRunningAndChangeNothing) {
  const auto axis = bytes_of(axis_record());
  const std::vector<std::uint8_t> big(2000, 0x5A);
  for (int st : {rs::R_GRDY, rs::R_RUNN, rs::R_PSTR, rs::R_BRWS}) {
    state = st;
    EXPECT_EQ(h.setaxisdata(0, axis.data(), axis.size()), 10) << st;
    EXPECT_EQ(h.setcartdata(0, big.data(), Cartdata::kSize), 10);
    EXPECT_EQ(h.setlensdata(0, big.data(), Lensdata::kSize), 10);
    EXPECT_EQ(h.setrigdata(big.data(), Rigdata::kSize), 10);
    EXPECT_EQ(h.setmaptables(big.data(), 192), 10);
    EXPECT_EQ(h.sendcoeffs(0, 0), 10);
  }
  EXPECT_EQ(s.axes.axis[0].type, 0);
  EXPECT_EQ(bytes_of(s.rec.cart[0]), bytes_of(Cartdata{}));
  EXPECT_EQ(s.rec.rig.i32(0), 0);
  EXPECT_EQ(s.rec.map[0][0], 0);
  EXPECT_TRUE(posted.empty());
  for (int st : {rs::R_INIT, rs::R_STOP, rs::R_IDLE}) {
    state = st;
    EXPECT_EQ(h.setcartdata(0, big.data(), Cartdata::kSize), 0) << st;
  }
}

TEST_F(Handlers, CameraDownloadDuringARunOnlyRestartsItsStatistics) {
  Cameradata cam{};
  cam.max_fps = 25.0f;
  cam.controller_word_52 = 9;
  auto in = bytes_of(cam);
  ASSERT_EQ(h.setcameradata(in.data(), in.size()), 0);
  EXPECT_EQ(s.rec.camera.controller_word_52, 0);
  s.rec.camera.controller_56 = {5, 6, 7, 8, 9, 10, 11};
  state = rs::R_RUNN;
  cam.max_fps = 50.0f;
  in = bytes_of(cam);
  EXPECT_EQ(h.setcameradata(in.data(), in.size()), 10);
  EXPECT_EQ(s.rec.camera.max_fps, 25.0f);
  EXPECT_EQ(s.rec.camera.controller_56, (std::array<float, 7>{0, 0, 1000000.0f, 0, 0, 0, 0}));
}

TEST_F(Handlers, TheCameraDownloadSetsTheGateOfFieldSizes) {
  for (const auto& [metres, gate] : {std::pair{0.024f, 0.024f}, std::pair{25.4f, 0.0f}, std::pair{0.0f, 0.0f},
                                     std::pair{-0.01f, 0.0f}}) {
    Cameradata cam{};
    std::memcpy(reinterpret_cast<unsigned char*>(&cam) + 144, &metres, sizeof metres);
    const auto in = bytes_of(cam);
    ASSERT_EQ(h.setcameradata(in.data(), in.size()), 0);
    EXPECT_EQ(s.plan.aperture_width, gate) << metres;
  }
}

TEST_F(Handlers, ShortBlocksLogTheMismatchAndZeroTheMissingBytes) {
  LogLines log;
  // Exactly sized heap blocks: a read past their end is caught under ASan.
  std::vector<std::uint8_t> cart(100, 0xFF);
  ASSERT_EQ(h.setcartdata(3, cart.data(), cart.size()), 0);
  EXPECT_TRUE(log.has("R: Cartdata size mismatch host size 100 size localc 868"));
  const auto held = bytes_of(s.rec.cart[3]);
  EXPECT_EQ(held[99], 0xFF);
  EXPECT_EQ(held[100], 0);
  EXPECT_EQ(held[867], 0);

  std::vector<std::uint8_t> lens(10, 0);
  EXPECT_EQ(h.setlensdata(0, lens.data(), lens.size()), 0);
  EXPECT_TRUE(log.has("R: Lensdata size mismatch host size 10 size local 1696 SERIOUS"));
  std::vector<std::uint8_t> rig(8, 0);
  rig[0] = 3;
  EXPECT_EQ(h.setrigdata(rig.data(), rig.size()), 0);
  EXPECT_TRUE(log.has("R: Rigdata size mismatch host size 8 size local 1160 SERIOUS"));
  EXPECT_EQ(s.rec.rig.model(), 3);
  std::vector<std::uint8_t> cam(3, 1);
  EXPECT_EQ(h.setcameradata(cam.data(), cam.size()), 0);
  EXPECT_TRUE(log.has("R: Cameradata size mismatch host size 3 size localc 844"));
  std::vector<std::uint8_t> axis(40, 0);
  axis[4] = kTypeCamera;
  EXPECT_EQ(h.setaxisdata(1, axis.data(), axis.size()), 0);
  EXPECT_EQ(s.axes.axis[1].type, kTypeCamera);
  EXPECT_EQ(s.axes.axis[1].pipe, 0);
  EXPECT_EQ(h.setmaptables(nullptr, 0), 0);
  std::vector<std::uint8_t> coeffs(8, 0);
  store_u32le(coeffs.data() + 4, std::bit_cast<std::uint32_t>(3.5f));
  EXPECT_EQ(h.setcoefficients(1, coeffs.data(), coeffs.size()), 0);
  EXPECT_EQ(s.axes.axis[1].coeffdata[1], 3.5f);
  EXPECT_EQ(s.axes.axis[1].coeffdata[2], 0.0f);
}

TEST_F(Handlers, EveryHostIndexIsChecked) {
  const std::vector<std::uint8_t> block(2000, 0);
  EXPECT_EQ(h.setaxisdata(-1, block.data(), Axisdata::kSize), 2);
  EXPECT_EQ(h.setaxisdata(4, block.data(), Axisdata::kSize), 2);
  EXPECT_EQ(h.setcartdata(24, block.data(), Cartdata::kSize), 2);
  EXPECT_EQ(h.setcartdata(31, block.data(), Cartdata::kSize), 2);
  EXPECT_EQ(h.setlensdata(8, block.data(), Lensdata::kSize), 2);
  EXPECT_EQ(h.setcoefficients(4, block.data(), 92), 2);
  EXPECT_EQ(h.setsafetyparam(32, 1.0f), 30);
  EXPECT_EQ(h.setsafetyparam(-1, 1.0f), 30);
  EXPECT_EQ(h.setrecordblock(17, block.data(), 17 * 64), 2);
  EXPECT_EQ(h.getaxisgoto(4, area, reply), 2);
  EXPECT_EQ(h.getaxisdata(-1, area, reply), 2);
  EXPECT_EQ(h.getruncounter(6, reply), 2);
  EXPECT_EQ(h.sendcoeffs(4, 0), 15);
  EXPECT_EQ(h.sendcoeffs(0, 4), 2);
  // A safety slot naming an axis that does not exist posts nothing.
  EXPECT_EQ(h.setsafetyparam(1, 99.0f), 0);
  EXPECT_EQ(h.setsafetyparam(9, blank_float()), 0);  // slot 1 again
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(h.setsafetyparam(2, 3.0f), 0);  // slot 2 names axis 3
  EXPECT_EQ(h.setsafetyparam(10, 7.0f), 0);  // stored; slot 2 read again
  EXPECT_EQ(posted, (std::vector<std::pair<int, int>>{{TM_SENDCOEFFS, 3}, {TM_SENDCOEFFS, 3}}));
  EXPECT_EQ(s.rec.safety[10], 7.0f);
}

// The boards take a safety value only with the coefficients, refused while
// the rig runs: a value sent then is refused and nothing changes.
TEST_F(Handlers, ASafetyValueSentWhileTheRigRunsIsRefusedAndStoresNothing) {
  for (const int st : {int{rs::R_RUNN}, int{rs::R_GOIN}, int{rs::R_BRWS}, int{rs::R_PSTR}}) {
    state = st;
    posted.clear();
    s.rec.safety[2] = -1.0f;
    EXPECT_EQ(h.setsafetyparam(2, 3.0f), E_RUNSTATE) << st;
    EXPECT_EQ(s.rec.safety[2], -1.0f) << st;
    EXPECT_TRUE(posted.empty()) << st;
  }
  state = rs::R_STOP;
  EXPECT_EQ(h.setsafetyparam(2, 3.0f), E_OK);
  EXPECT_EQ(s.rec.safety[2], 3.0f);
}

TEST_F(Handlers, LensDownloadToSlotZeroFillsEverySlot) {
  Lensdata lens{};
  lens.focal_length = 0.05f;
  lens.curve_slots = {1, 2, 3, 4, 5};
  const auto in = bytes_of(lens);
  ASSERT_EQ(h.setlensdata(0, in.data(), in.size()), 0);
  for (const auto& slot : s.rec.lens) {
    EXPECT_EQ(slot.data.focal_length, 0.05f);
    EXPECT_EQ(slot.data.curve_slots, (std::array<std::uint32_t, 5>{}));
  }
  lens.focal_length = 0.1f;
  const auto in3 = bytes_of(lens);
  ASSERT_EQ(h.setlensdata(3, in3.data(), in3.size()), 0);
  EXPECT_EQ(s.rec.lens[3].data.focal_length, 0.1f);
  EXPECT_EQ(s.rec.lens[4].data.focal_length, 0.05f);
}

TEST_F(Handlers, RigDownloadKeepsTheActiveTrackingValuesAndRig9Axes) {
  s.rec.focus_axis[1] = 2;
  for (std::size_t i = 0; i < rgf::kRunCopyCount; ++i) s.rec.rig.set_i32(rgf::kRunCopies + i, 40 + static_cast<int>(i));
  Rigdata rig{};
  rig.set_i32(rgf::kModel, 9);
  for (std::size_t k = 0; k < 8; ++k) {
    rig.set_i32(rgf::kFocusTable + k, -1);
    rig.set_i32(rgf::kZoomTable + k, -1);
  }
  rig.set_i32(rgf::kFocusTable + 0, 3);
  rig.set_i32(rgf::kZoomTable + 2, 77);  // no such axis
  for (std::size_t i = 0; i < rgf::kRunCopyCount; ++i) rig.set_i32(rgf::kRunCopies + i, 99);
  const auto in = bytes_of(rig);
  ASSERT_EQ(h.setrigdata(in.data(), in.size()), 0);
  for (std::size_t i = 0; i < rgf::kRunCopyCount; ++i) EXPECT_EQ(s.rec.rig.i32(rgf::kRunCopies + i), 40 + static_cast<int>(i));
  EXPECT_EQ(s.rec.focus_axis[0], 3);
  EXPECT_EQ(s.rec.focus_axis[1], 2);
  EXPECT_EQ(s.rec.zoom_axis[2], -1);
  EXPECT_EQ(s.rec.rig.i32(rgf::kRig9Marker), 32);
  EXPECT_TRUE(s.run.rig_changed);
}

TEST_F(Handlers, AxisReadingsReportDemandOrActualAndTheLinkState) {
  s.axes.axis[0].display_scale = 0.5f;
  s.axes.axis[1].type = kTypeMimicInput;  // main pipe: always its actual position
  s.axes.axis[1].display_scale = 1.0f;
  s.axes.state_word = {1, 1, 0, 0};
  s.axes.cmd(0, 2) = 0;
  s.axes.cmd(0, 1) = 10;
  s.axes.cmd(0, 0) = 20;
  s.axes.act(0) = 19;
  s.axes.cmd(1) = 500;
  s.axes.act(1) = 480;
  s.axes.limit_flags[0] = 2;
  ASSERT_EQ(h.getaxisreadings(area, reply), 0);
  ASSERT_EQ(reply.block_len, 14u * 4);
  auto f = [&](std::size_t off) { return std::bit_cast<float>(load_u32le(area.data() + off)); };
  EXPECT_EQ(f(0), 10.0f);
  EXPECT_EQ(f(4), 480.0f);
  EXPECT_FLOAT_EQ(f(16), 0.5f * (3 * 20 - 4 * 10 + 0) / (2 * 0.02f));
  EXPECT_EQ(load_u16le(area.data() + 32), 1);
  EXPECT_EQ(load_u16le(area.data() + 40), 2);
  s.link_state = 1;
  EXPECT_EQ(h.getaxisreadings(area, reply), 25);
  s.link_state = 3;
  EXPECT_EQ(h.getaxisreadings(area, reply), 70);
  s.link_fault = 73;
  EXPECT_EQ(h.getaxisreadings(area, reply), 73);
}

TEST_F(Handlers, MimicInputRangeAnswersThenResets) {
  s.axes.mi_high[0] = 100;
  s.axes.mi_low[0] = -5;
  s.axes.mi_dir[0] = 1;
  ASSERT_EQ(h.getmimicinputrange(1, area, reply), 0);
  EXPECT_EQ(reply.block_len, 192u);
  EXPECT_EQ(static_cast<std::int32_t>(load_u32le(area.data())), 100);
  EXPECT_EQ(static_cast<std::int32_t>(load_u32le(area.data() + 64)), -5);
  ASSERT_EQ(h.getmimicinputrange(0, area, reply), 0);
  EXPECT_EQ(load_u32le(area.data()), 0x80000000u);
  EXPECT_EQ(load_u32le(area.data() + 64), 0x7FFFFFFFu);
  EXPECT_EQ(load_u32le(area.data() + 128), 0u);
}

TEST_F(Handlers, RecordBlocksStayInsideTheHoldingBuffer) {
  LogLines log;
  std::vector<std::uint8_t> block(16 * 64, 7);
  EXPECT_EQ(h.setrecordblock(16, block.data(), block.size()), 0);
  EXPECT_EQ(s.rec.held_count, 16);
  EXPECT_EQ(h.setrecordblock(2, block.data(), 10), 0);  // block shorter than the count says
  EXPECT_EQ(s.rec.held[9], 7);
  EXPECT_EQ(s.rec.held[10], 0);
  EXPECT_TRUE(log.has("Got 2nd packet before we could process the first"));
}

TEST_F(Handlers, RunInfoAndCountersReportTheRunVariables) {
  // The run state is the published one, not the tick thread's working copy.
  s.run.r_runstate = rs::R_STOP;
  state = rs::R_RUNN;
  s.run.r_rtime = 0.5;
  s.run.ncycles = 12;
  s.run.r_preticks = 3;
  s.rec.move.set_f32(mvd::r_posttimeout, 1.25f);
  ASSERT_EQ(h.getruninfo(area, reply), 0);
  EXPECT_EQ(reply.block_len, 52u);
  EXPECT_EQ(std::bit_cast<float>(load_u32le(area.data())), 7.0f);
  EXPECT_EQ(std::bit_cast<float>(load_u32le(area.data() + 4)), 0.5f);
  EXPECT_EQ(std::bit_cast<float>(load_u32le(area.data() + 48)), 12.0f);
  ASSERT_EQ(h.getruncounter(0, reply), 0);
  EXPECT_EQ(reply.kind, ParamKind::Float);
  EXPECT_EQ(reply.f32, 3.0f);
  ASSERT_EQ(h.getruncounter(5, reply), 0);
  EXPECT_EQ(reply.f32, 1.25f);
}

TEST_F(Handlers, ReplyBlocksNeverRunPastTheArea) {
  std::array<std::uint8_t, 20> small{};
  EXPECT_EQ(h.getaxisdata(0, small, reply), 2);
  EXPECT_EQ(h.getcameradata(small, reply), 2);
  EXPECT_EQ(h.getruninfo(small, reply), 0);
  EXPECT_EQ(reply.block_len, 20u);
}

}  // namespace
}  // namespace tavix::root

namespace tavix::root {
namespace {

TEST_F(Handlers, CartesianValuesCarryTheLensReadoutsOfEverySlot) {
  Lensdata lens{};
  lens.focal_length = 0.05f;
  const auto in = bytes_of(lens);
  ASSERT_EQ(h.setlensdata(0, in.data(), in.size()), 0);
  s.rec.focus_axis.fill(1);
  s.axes.axis[1].internal_scale = 0.001f;
  s.axes.cmd(1) = 500;
  s.axes.cart_values[3] = 2.5f;
  ASSERT_EQ(h.getcartvalues(area, reply), 0);
  ASSERT_EQ(reply.block_len, 224u);
  auto f = [&](std::size_t index) { return std::bit_cast<float>(load_u32le(area.data() + 4 * index)); };
  EXPECT_EQ(f(3), 2.5f);
  EXPECT_EQ(f(24), 0.0f) << "computer focus off: no focus distance";
  s.rec.move.set_i32(mvd::computer_focus, 1);
  ASSERT_EQ(h.getcartvalues(area, reply), 0);
  const float expected = fp2md(0.5f, s.rec.lens[0].data);
  EXPECT_EQ(f(24), expected);
  for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(f(34 + k), expected) << k;
  EXPECT_EQ(f(25), 0.0f) << "no zoom axis";
}


TEST_F(Handlers, CartesianValuesCarryTheAutofocusNodeAndDistance) {
  Lensdata lens{};
  lens.focal_length = 0.05f;
  lens.focal_length_sq = 0.0025f;
  lens.table_offset = 0.25f;
  const auto in = bytes_of(lens);
  ASSERT_EQ(h.setlensdata(0, in.data(), in.size()), 0);
  s.rec.focus_axis.fill(1);
  s.rec.rig.set_i32(rgf::kAutofocusAxis, 2);
  for (int a : {1, 2}) s.axes.axis[static_cast<std::size_t>(a)].internal_scale = 0.001f;
  s.axes.cmd(1) = 60;    // focus position 0.06
  s.axes.cmd(2) = 1500;  // 1.5 along the autofocus track
  auto f = [&](std::size_t index) { return std::bit_cast<float>(load_u32le(area.data() + 4 * index)); };
  ASSERT_EQ(h.getcartvalues(area, reply), 0);
  EXPECT_EQ(f(30), 0.0f) << "autofocus off: no values";
  s.rec.move.set_i32(mvd::autofocus_active, 1);
  ASSERT_EQ(h.getcartvalues(area, reply), 0);
  float node = 0, distance = 0;
  ASSERT_EQ(fp2dist(1.5f, 0.06f, s.rec.lens[0].data, node, distance), 1);
  EXPECT_FLOAT_EQ(node, 1.75f);
  EXPECT_FLOAT_EQ(distance, 1.75f - 0.0025f / 0.06f);
  EXPECT_FLOAT_EQ(f(30), node);  // after the 24 Cartesian values
  EXPECT_FLOAT_EQ(f(31), distance);
}

}  // namespace
}  // namespace tavix::root
