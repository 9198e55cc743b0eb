// The Axis Setup page in the real operator program on its own X screen,
// against the Keldrun it starts, driven from outside with real keys and
// clicks: a record of axis.dbf stored out of range reaches the controller
// sanitised at start-up; an axis name typed and saved changes only that
// axis's record of axis.dbf, and applied it is the controller's, in the
// controller's form. The controller is asked for its records once the
// program is gone.

#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/axisdata.h"
#include "common/host_packet.h"
#include "operator/storage/dbf_slots.h"
#include "operator/tavix/x_session_test_support.h"
#include "root/keldrun/host_client.h"

namespace tavix {
namespace {

using std::chrono::seconds;
using tavix::testing::ProgramWindowTest;
using tavix::testing::Road;
using tavix::testing::wait_until;

constexpr int kOutOfRange = 3;  // the axis stored out of range

class WindowAxisSetupKeldrun : public ProgramWindowTest<> {
 protected:
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Geometry geometry(const std::string& window) const {
    Geometry g;
    const std::string text = x_.xdo("getwindowgeometry --shell " + window);
    std::sscanf(text.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &g.x, &g.y, &g.width, &g.height);
    return g;
  }
  // The centre of button `column` (from 1) of a page's row of `count`
  // buttons `button_width` wide across `width`, its top at `top`.
  static std::array<int, 2> button(int width, int count, int button_width, int column, int top, int row) {
    const int margin = (width - button_width * count) / (2 * count);
    return {margin + (button_width + 2 * margin) * (column - 1) + button_width / 2, top + row / 2};
  }
  std::filesystem::path configs() const { return home_ / "configs"; }
  std::string file(const char* name) const { return tavix::testing::read_file(configs() / name); }
  // Record n of a settings file whose slot 0 is its header.
  static std::string record(const std::string& bytes, int n, std::size_t size) {
    const std::size_t at = (static_cast<std::size_t>(n) + 1) * size;
    return at + size <= bytes.size() ? bytes.substr(at, size) : "";
  }
  // Every record of the file but n is as it was.
  static bool only_record_changed(const std::string& before, const std::string& after, int n, std::size_t size) {
    const std::size_t at = (static_cast<std::size_t>(n) + 1) * size;
    return before.size() == after.size() && before.compare(0, at, after, 0, at) == 0 &&
           before.compare(at + size, std::string::npos, after, at + size, std::string::npos) == 0;
  }
};

TEST_F(WindowAxisSetupKeldrun, SaveWritesOnlyItsRecordApplyReachesKeldrunAndStartUpSanitises) {
  ASSERT_NO_FATAL_FAILURE(prepare_home(""));
  // Axis 4's record with a trip limit the amplifiers do not take.
  std::array<std::uint8_t, Axisdata::kSize> bytes{};
  ASSERT_EQ(storage::read_dbf_slot(configs() / "axis.dbf", storage::DbfId::Axis, kOutOfRange, bytes),
            storage::SlotResult::Ok);
  Axisdata wild{};
  ASSERT_TRUE(decode_axisdata(bytes, wild));
  wild.trip_limit = 100;
  wild.temp_limit = 90.0f;
  ASSERT_TRUE(encode_axisdata(wild, bytes));
  ASSERT_EQ(storage::write_dbf_slot(configs() / "axis.dbf", storage::DbfId::Axis, kOutOfRange, bytes),
            storage::SlotResult::Ok);
  ASSERT_NO_FATAL_FAILURE(start(Road::KeldrunProcess));

  // Setups > Axis Setup > the first axis; its name field has the keys.
  x_.focus(main_);
  x_.key("alt+s");
  x_.key("a");
  x_.key("Return");
  const std::string axis_page = x_.window("^Axis Setup$");
  ASSERT_FALSE(axis_page.empty()) << context();
  x_.focus(axis_page);
  x_.key("ctrl+a");
  x_.type("Boom_Arm");
  const Geometry a = geometry(axis_page);
  const int row = a.height / 25;
  ASSERT_GE(row, 18) << a.height;
  const int axis_buttons = (a.width - 40) / 6 - 6;
  const auto save = button(a.width, 6, axis_buttons, 1, 12 + 2 * row, row);
  const auto apply = button(a.width, 6, axis_buttons, 2, 12 + 2 * row, row);

  const std::string axes_before = file("axis.dbf");
  x_.click(a.x + save[0], a.y + save[1]);
  Axisdata saved{};
  ASSERT_TRUE(wait_until(
      [&] {
        const std::string r = record(file("axis.dbf"), 0, Axisdata::kSize);
        return r.size() == Axisdata::kSize &&
               decode_axisdata(ByteSpan(reinterpret_cast<const std::uint8_t*>(r.data()), r.size()), saved) &&
               std::string(saved.name.data()) == "Boom_Arm";
      },
      seconds(20)))
      << context();
  EXPECT_TRUE(only_record_changed(axes_before, file("axis.dbf"), 0, Axisdata::kSize));
  x_.click(a.x + apply[0], a.y + apply[1]);
  EXPECT_TRUE(x_.windows("^Error$").empty()) << context();

  // The program gone, its Keldrun is asked for axes 1 and 4.
  ASSERT_GT(tavix::testing::keldrun_pid(mailboxes()), 0);
  ::kill(x_.program(), SIGKILL);
  ASSERT_TRUE(wait_until([&] { return x_.program_ended(); }, seconds(20)));
  std::string error;
  auto host = tavix::root::KeldrunProcess::attach(mailboxes().string(), 10000, error);
  ASSERT_TRUE(host) << error;
  (void)host->drop_stray_replies();
  std::vector<std::uint8_t> frame;
  auto axis_data = [&](int axis) -> std::optional<Axisdata> {
    if (!host->request({CMD_GET_AXIS_DATA, static_cast<std::uint8_t>(axis)}, nullptr, 0, frame)) return std::nullopt;
    for (int stray = 0; stray < 4; ++stray) {
      auto reply = parse_host_reply(frame.data(), frame.size());
      Axisdata out{};
      if (reply && reply->command == CMD_GET_AXIS_DATA && reply->status == 0 &&
          reply->value_size == Axisdata::kSize && decode_axisdata(ByteSpan(reply->value, reply->value_size), out)) {
        return out;
      }
      if (!host->read_reply(frame)) break;
    }
    return std::nullopt;
  };
  const std::optional<Axisdata> first = axis_data(0);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(std::string(first->name.data()), "Boom_Arm");
  // The controller's form: scales in millionths (negated backwards), ports
  // from 0, the engine's type code.
  const float sign = saved.direction != 0 ? -1.0f : 1.0f;
  EXPECT_FLOAT_EQ(first->display_scale, sign * saved.display_scale / 1e6f);
  EXPECT_FLOAT_EQ(first->internal_scale, sign * saved.internal_scale / 1e6f);
  EXPECT_EQ(first->port, saved.port - 1);
  constexpr std::array<int, 12> kEngineType{1, 2, 4, 5, 32, 64, 128, 512, 4096, 8192, 16384, 32768};
  ASSERT_GE(saved.type, 0);
  ASSERT_LT(saved.type, 12);
  EXPECT_EQ(first->type, kEngineType[static_cast<std::size_t>(saved.type)]);
  EXPECT_EQ(first->max_limit, saved.max_limit);
  const std::optional<Axisdata> sanitised = axis_data(kOutOfRange);
  ASSERT_TRUE(sanitised.has_value());
  EXPECT_EQ(sanitised->trip_limit, 250);
  EXPECT_EQ(sanitised->pwm_type, 0);
  EXPECT_EQ(sanitised->current_limit, 200.0f);
  EXPECT_EQ(sanitised->temp_limit, 150.0f);
  EXPECT_TRUE(host->request_exit());
  EXPECT_TRUE(wait_until([&] { return tavix::testing::keldrun_pid(mailboxes()) == 0; }, seconds(30)));
}

}  // namespace
}  // namespace tavix
