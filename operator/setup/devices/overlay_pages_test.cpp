// The overlay and timecode senders against a controller on 127.0.0.1 that
// records every request: the order of the display fields, the hold and
// release of a DX2200 update, the text in capitals, and the pages' Use and
// layer switching under real clicks.
#include "operator/setup/devices/overlay_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/host_packet.h"
#include "operator/link/link_test_support.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "testing/ui/input_glue.h"

namespace tavix::setup {
namespace {

using link::testing::TcpPeer;

// One request as "<field>=<value>@<layer>", or "text:<text>".
std::string sent(const std::vector<std::uint8_t>& req) {
  // Command and layer are read at offsets 2 and 3, so a request of fewer than four bytes cannot be
  // decoded.
  if (req.size() < 4) return "?";
  if (req[2] == CMD_SHOW_DISPLAY_TEXT) {
    // The trailing zeros dropped below are padding or a terminator, so the expected strings need
    // not depend on the length of the block.
    std::string t(req.begin() + 5, req.end());  // after the 5-byte block header
    while (!t.empty() && (t.back() == '\0')) t.pop_back();
    return "text:" + t;
  }
  if (req[2] != CMD_SET_DISPLAY_FIELD || req.size() < 8) return "cmd" + std::to_string(req[2]);
  const std::size_t n = req.size();
  // Field and value share the last four bytes, low byte first, with the field in the upper half.
  // Bytes 28 00 05 00 make 0x00050028, which prints as "5=40". The top byte is widened to unsigned
  // before its shift, so a set high bit does not overflow an int.
  const auto word = static_cast<std::int32_t>(req[n - 4] | req[n - 3] << 8 | req[n - 2] << 16 |
                                              static_cast<std::uint32_t>(req[n - 1]) << 24);
  // The layer is taken from the low five bits of byte 3; higher bits there do not show in the
  // result.
  return std::to_string(word >> 16) + "=" + std::to_string(word & 0xFFFF) + "@" + std::to_string(req[3] & 31);
}

// Starts each test from default settings, with no page state and a fresh connection to the
// recording peer.
class OverlaySenders : public link::testing::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ui::ensure_application();
    widgets::window_metrics().row_height = 20;
    storage::main_settings() = storage::MainSettings{};
    storage::frameout_settings() = storage::FrameoutSettings{};
    storage::timecoder_settings() = storage::TimecoderSettings{};
    reset_overlay_pages();
    // Adding up the pauses instead of sleeping keeps the tests quick and lets them check the
    // total.
    overlay_hooks().pause_ms = [this](int ms) { pauses += ms; };
    connect(peer);
  }
  void TearDown() override {
    reset_overlay_pages();
    ui::process_events();
    LinkTest::TearDown();
  }
  // The peer's record grows through the whole test, so a test that sends twice gets the earlier
  // requests again at the front.
  std::vector<std::string> fields() {
    std::vector<std::string> out;
    for (const auto& r : peer.requests()) out.push_back(sent(r));
    return out;
  }
  // Vertical comes before horizontal in the arguments. Blink, time, date and invert are fixed
  // here, so a test that needs other values must set them afterwards.
  static void set_first_layer(int v, int h, int tc, int bg, int on, int font) {
    storage::FrameoutSettings& s = storage::frameout_settings();
    s.vertical_position = v;
    s.horizontal_position = h;
    s.text_colour = tc;
    s.background_colour = bg;
    s.overlay_on = on;
    s.font_size = font;
    s.blink = 1;
    s.show_time = 0;
    s.show_date = 1;
    s.invert_display = 1;
  }
  int pauses = 0;
  // The senders wait for an answer to each request, so the peer replies at once, using the
  // request's own command byte.
  TcpPeer peer{[](const std::vector<std::uint8_t>& req, net::TcpStream& conn) {
    const auto r = TcpPeer::reply(req[2], 0, 0);
    (void)conn.send_all(r.data(), r.size(), 1000);
  }};
};

TEST_F(OverlaySenders, ADx2200UpdateIsHeldOnLayerZeroAndSentOnTheCurrentLayer) {
  set_first_layer(40, 30, 2, 3, 1, 5);
  send_dx2200_overlay();
  // The first 8=0 holds the display and the last 8=1 releases it. Between them the arguments can
  // be followed: vertical 40 goes out as 5=40, horizontal 30 as 3=30 and font size 5 as 15=5.
  EXPECT_EQ(fields(), (std::vector<std::string>{"8=0@0", "5=40@0", "3=30@0", "6=2@0", "7=3@0", "8=1@0", "14=0@0",
                                                 "13=0@0", "15=5@0", "8=1@0"}));
  // Eight fields lie between hold and release, and each costs 20 ms, 160 in all. The hold and the
  // release add no pause.
  EXPECT_EQ(pauses, 8 * 20);
}

TEST_F(OverlaySenders, TheVideoOverlayAddsTheHoritaFieldsAndEndsWithTheTextInCapitals) {
  struct Case {
    int device;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {kFrameOutVyq, {"8=0@0", "5=7@0", "3=9@0", "6=1@0", "7=0@0", "8=1@0", "text:ABZ"}},
      {kFrameOutHorita,
       {"8=0@0", "5=7@0", "3=9@0", "2=1@0", "9=0@0", "10=1@0", "11=1@0", "6=1@0", "7=0@0", "8=1@0", "text:ABZ"}},
  };
  // Marks where the previous device's requests end, so each case is compared with its own part of
  // the record.
  std::size_t before = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.device);
    storage::main_settings().FrameOut = k.device;
    set_first_layer(7, 9, 1, 0, 1, 1);
    // Set again for each case because a send leaves the capitals in the state, as the check after
    // the loop shows.
    overlay_state().text = "abz";
    send_video_overlay();
    const std::vector<std::string> all = fields();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), k.expected);
    before = all.size();
  }
  EXPECT_EQ(overlay_state().text, "ABZ");
}

TEST_F(OverlaySenders, AnEmptyTextClearsAndALongOneIsCutToWhatTheCommandCarries) {
  storage::main_settings().FrameOut = kFrameOutDx2200;
  overlay_state().text.clear();
  send_overlay_text();
  // An empty text produces no text request: field 1 is set to 0 between the hold and the release.
  EXPECT_EQ(fields(), (std::vector<std::string>{"8=0@0", "1=0@0", "8=1@0"}));
  overlay_state().text = std::string(40, 'q');
  send_overlay_text();
  // Forty characters are cut to 31, the value of kOverlayTextChars. Looking at the last request
  // skips those of the first send.
  EXPECT_EQ(fields().back(), "text:" + std::string(31, 'Q'));
}

TEST_F(OverlaySenders, TimecodeUseSendsEveryFieldOnLayerZeroAndSetsTheActiveMode) {
  storage::TimecoderSettings& t = storage::timecoder_settings();
  // Filled by position, while the fields go out in another order: 24 is sent as 69=24, 48 as 67=48
  // and the closing 3 as 143=3.
  t = {2, 24, 48, 1, 1, 0, 1, 1, 0, 3};
  use_timecode_settings();
  EXPECT_EQ(fields(), (std::vector<std::string>{"78=2@0", "72=1@0", "75=1@0", "69=24@0", "67=48@0", "70=1@0",
                                                 "71=1@0", "76=0@0", "129=0@0", "143=3@0"}));
  EXPECT_EQ(overlay_state().active_timecode_mode, 2);
  // The pause belongs to the DX2200 overlay fields; timecode fields follow each other without one.
  EXPECT_EQ(pauses, 0);
}

TEST_F(OverlaySenders, TheDx2200PageShowsStoredZeroPositionsAs100AndUseSendsTheShownLayer) {
  storage::main_settings().FrameOut = kFrameOutDx2200;
  set_first_layer(0, 0, 1, 0, 1, 2);
  show_overlay_setup();
  widgets::CDialogWindow* d = overlay_state().dx2200;
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(overlay_state().working.v[ovl::kHorizontal], 100);
  EXPECT_EQ(overlay_state().working.v[ovl::kVertical], 100);

  // Layer " Text 1 " edited, then back to " Frame Count ": each keeps its edits.
  auto* layer = dynamic_cast<widgets::CMultiSelect*>(overlay_page_control(d, "Layer: "));
  ASSERT_NE(layer, nullptr);
  layer->SelectAndApply(1);
  overlay_state().working.v[ovl::kFontSize] = 7;
  layer->SelectAndApply(0);
  // Size 2 is the last argument of set_first_layer, so layer 0 has kept its own record while layer
  // 1 was edited.
  EXPECT_EQ(overlay_state().working.v[ovl::kFontSize], 2);
  layer->SelectAndApply(1);
  EXPECT_EQ(overlay_state().working.v[ovl::kFontSize], 7);

  ui::Window* use = d->child(widgets::kCmdApply);
  ASSERT_NE(use, nullptr);
  ::tavix::testing::mouse_click(*use, ui::MouseButton::Left, ::tavix::testing::centre_of(*use));
  const std::vector<std::string> f = fields();
  ASSERT_EQ(f.size(), 10u);
  EXPECT_EQ(f[0], "8=0@0");
  // Hold and release stay on layer 0 even though the fields between them go to layer 1.
  EXPECT_EQ(f[8], "15=7@1") << "the shown layer's record goes on its layer";
  EXPECT_EQ(f[9], "8=1@0");
  EXPECT_EQ(storage::frameout_settings().font_size, 2) << "layer 0's stored record is not overwritten by layer 1";
}

TEST_F(OverlaySenders, TheFrameOverlayPageShowsWhatTheDeviceTakes) {
  storage::main_settings().FrameOut = kFrameOutVyq;
  show_overlay_setup();
  widgets::CDialogWindow* d = overlay_state().overlay;
  ASSERT_NE(d, nullptr);
  EXPECT_NE(overlay_page_control(d, "Invert: "), nullptr);
  EXPECT_EQ(overlay_page_control(d, "Video"), nullptr);
  EXPECT_EQ(overlay_page_control(d, "Blink?"), nullptr);
  // The open page was built for the first device, so it is dropped before the second device's page
  // is checked.
  reset_overlay_pages();
  ui::process_events();
  storage::main_settings().FrameOut = kFrameOutHorita;
  show_overlay_setup();
  d = overlay_state().overlay;
  ASSERT_NE(d, nullptr);
  for (const char* label : {"Text Colour: ", "Bg Colour: ", "Blink?", "Show Time?", "Show Date?", "Video"}) {
    EXPECT_NE(overlay_page_control(d, label), nullptr) << label;
  }
  EXPECT_EQ(overlay_page_control(d, "Invert: "), nullptr);
}

}  // namespace
}  // namespace tavix::setup
