// Lens and camera records as a controller on TCP receives them.

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "common/host_packet.h"
#include "operator/link/axis_records.h"
#include "operator/link/lens_records.h"
#include "operator/link/link_test_support.h"
#include "operator/storage/config_keys.h"

namespace tavix::link {
namespace {

using testing::TcpPeer;

// Keeps every block it receives by command; answers status 0.
struct RecordController {
  std::mutex mutex;
  std::vector<std::pair<int, std::vector<std::uint8_t>>> blocks;
  void operator()(const std::vector<std::uint8_t>& req, net::TcpStream& c) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      blocks.emplace_back(req[2], std::vector<std::uint8_t>(req.begin() + kHostOffData, req.end()));
    }
    const auto reply = TcpPeer::reply(req[2], 0, 0);
    c.send_all(reply.data(), reply.size(), 1000);
  }
  template <class Record>
  Record last(int command) {
    std::lock_guard<std::mutex> lock(mutex);
    Record r{};
    for (const auto& [cmd, data] : blocks)
      if (cmd == command && data.size() >= sizeof r) std::memcpy(&r, data.data(), sizeof r);
    return r;
  }
  int count(int command) {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const auto& b : blocks) n += b.first == command;
    return n;
  }
};

class LensRecordsTest : public testing::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    reset_axis_table();
    reset_lens_setup();
    storage::main_settings() = storage::MainSettings{};
  }
  void TearDown() override {
    reset_lens_setup();
    reset_axis_table();
    storage::main_settings() = storage::MainSettings{};
    LinkTest::TearDown();
  }
};

TEST_F(LensRecordsTest, FocalLengthsGoInMetresWithTheirSquareAndTheWarningsTheyDeserve) {
  RecordController ctl;
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  struct Case {
    float entered_mm;
    float sent_m;
    bool warned;
  };
  const Case cases[] = {{50.0f, 0.05f, false}, {0.5f, 0.001f, false}, {250.0f, 0.25f, true}};
  for (const Case& c : cases) {
    host.events.clear();
    Lensdata lens;
    std::strcpy(lens.lens_name.data(), "Prime");
    lens.focal_length = c.entered_mm;
    EXPECT_EQ(tio_download_lens(3, &lens, nullptr, true), 0);
    const Lensdata sent = ctl.last<Lensdata>(CMD_SET_LENS_DATA);
    EXPECT_FLOAT_EQ(sent.focal_length, c.sent_m) << c.entered_mm;
    EXPECT_FLOAT_EQ(sent.focal_length_sq, c.sent_m * c.sent_m) << c.entered_mm;
    EXPECT_GE(sent.min_object_distance, c.entered_mm / 1000.0f * 0.999f) << c.entered_mm;
    EXPECT_EQ(host.events.empty(), !c.warned) << c.entered_mm;
    if (c.warned) {
      EXPECT_EQ(host.events[0], "warning:Downloading suspicious focal length 250.000mm on lens Prime\n");
    }
  }
  EXPECT_EQ(ctl.count(CMD_SET_LENS_DATA), 3);
  // The program's copy reads back in millimetres.
  Lensdata back;
  EXPECT_EQ(tio_prepare_lens(0, &back, nullptr), 0);
  EXPECT_FLOAT_EQ(back.focal_length, 250.0f);
}

TEST_F(LensRecordsTest, ACustomisedFocusWithoutGainIsRefusedAndTheLensStillGoes) {
  RecordController ctl;
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  axis_table_state().focus[0] = 1;
  Lensdata lens;
  lens.focal_length = 35.0f;
  lens.customised_focus = 1;
  std::array<Axisdata, kLensAxes> axes{};
  axes[0].internal_scale = 1.0f;
  axes[0].display_scale = 1.0f;
  axes[0].max_velocity = 1.0f;
  axes[0].coeffdata[0] = 0.0f;  // no signal gain
  EXPECT_EQ(tio_download_lens(0, &lens, &axes, true), 0);
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0].rfind("error:Invalid axis data for the focus contained in this lens.", 0), 0u);
  EXPECT_EQ(ctl.count(CMD_SET_AXIS_DATA), 0);
  EXPECT_EQ(ctl.count(CMD_SET_LENS_DATA), 1);
}

TEST_F(LensRecordsTest, CameraSyncTypeIsClampedInTheCallersRecordAndBoardsMapped) {
  RecordController ctl;
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  storage::main_settings().MimicBoard1 = 2;
  Cameradata cam;
  cam.sync_type = 2;
  cam.output_port = 3;
  cam.output_board = 3;
  EXPECT_EQ(tio_download_camera(&cam), 0);
  EXPECT_EQ(cam.sync_type, 1);
  const Cameradata sent = ctl.last<Cameradata>(CMD_SET_CAMERA_DATA);
  EXPECT_EQ(sent.sync_type, 1);
  EXPECT_EQ(sent.output_port, 2);
  EXPECT_EQ(sent.output_board, 4);
  EXPECT_EQ(cam.output_board, 3);  // the caller's record keeps the operator's numbering
}

TEST_F(LensRecordsTest, ACameraAxisWithTooFewEncoderLinesIsCorrectedBeforeItsRecordIsMade) {
  Camaxdat cam;
  cam.encoder_lines = 4.0f;
  float seen = 0.0f;
  lens_setup_state().env.make_axis_record = [&seen](const Camaxdat& c, Axisdata& r) {
    seen = c.encoder_lines;
    r = Axisdata{};
    return false;
  };
  EXPECT_EQ(tio_set_camera_axis(&cam, 0, 0), 7);
  EXPECT_EQ(seen, 10.0f);
  EXPECT_EQ(cam.encoder_lines, 10.0f);
  EXPECT_TRUE(log.contains("Camera axis being set with 4 encoder lines, changed to 10"));
}


TEST_F(LensRecordsTest, TheAxisTheCameraSetUpSendsIsTheCamera) {
  reset_axis_table();
  Camaxdat cam;
  cam.encoder_lines = 100.0f;
  lens_setup_state().env.make_axis_record = [](const Camaxdat&, Axisdata& r) {
    r = Axisdata{};
    r.type = 8;
    return true;
  };
  EXPECT_EQ(tio_set_camera_axis(&cam, 3, 0), 0);
  EXPECT_EQ(axis_table_state().table[3].type, 8) << "the camera's type, not a shutter's";
  EXPECT_EQ(axis_table_state().camera_axis, 3);
  EXPECT_EQ(axis_table_state().shutter_axis, -1);
  reset_axis_table();
}

}  // namespace
}  // namespace tavix::link
