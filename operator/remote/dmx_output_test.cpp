/*
 * Checks the DMX output and its setup window against a recording device instead of a real port.
 * The DmxOutput fixture installs a factory whose RecordingDmx appends each call as text to a list
 * in the fixture, so tests compare exact call sequences, and it captures the log to read error
 * texts. DmxLevels tests the level arithmetic alone, without a device. DmxWindow loads the
 * recording device first and then works the setup window through mouse clicks and text fields,
 * reading the result through a probe, the job's list and the recorded calls.
 */
#include "operator/remote/dmx_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/log.h"
#include "operator/jobs/job_state.h"
#include "operator/remote/dmx_setup_window.h"
#include "operator/storage/config_keys.h"
#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "testing/ui/input_glue.h"

namespace tavix::remote {
namespace {

using jobs::DmxChannel;
using jobs::DmxKey;

// Every call the output makes on the interface, one readable line each.
struct RecordingDmx : devices::DmxDevice {
  // Points into the fixture, so the record outlives the device and can still be read after
  // dmx_stop_device has destroyed it.
  std::vector<std::string>* calls;
  bool answers = true;
  explicit RecordingDmx(std::vector<std::string>* c, bool a = true) : calls(c), answers(a) {}
  bool start(std::string& error) override {
    calls->push_back("start");
    // The text makes load_dmx_library log a reason besides showing its error window.
    if (!answers) error = "silent";
    return answers;
  }
  void set_channel_count(int n) override { calls->push_back("count " + std::to_string(n)); }
  void set(int c, int l) override { calls->push_back("set " + std::to_string(c) + " " + std::to_string(l)); }
  void flush() override { calls->push_back("flush"); }
  void stop() override { calls->push_back("stop"); }
};

// Gathers all log output in one string; the error window texts are looked for here as well.
struct Lines : LogSink {
  std::string all;
  void write(LogClass, std::string_view line) override { all += line; }
};

// Each key is written as frame, value, fade, so {100, 255, 1} is a fade that arrives at 255 on
// frame 100.
DmxChannel keys(std::vector<DmxKey> k, int number = 1, int repeat = 0) {
  DmxChannel ch;
  ch.number = number;
  ch.repeat = repeat;
  ch.keys = std::move(k);
  return ch;
}

TEST(DmxLevels, KeysFadesStepsAndRepeats) {
  struct Case {
    const char* what;
    DmxChannel ch;
    float frame;
    int level;
  };
  const std::vector<Case> cases = {
      {"fade 0 -> 255 at 50", keys({{0, 0, 0}, {100, 255, 1}}), 50, 127},
      {"a step key holds", keys({{0, 10, 0}, {100, 200, 0}}), 50, 10},
      {"at the step key", keys({{0, 10, 0}, {100, 200, 0}}), 100, 200},
      {"after the last key", keys({{0, 10, 0}, {100, 200, 0}}), 150, 200},
      {"a first fade key ramps from 0", keys({{50, 200, 1}}), 25, 100},
      {"before a first step key", keys({{50, 200, 0}}), 25, 0},
      {"a fade to the same level holds", keys({{0, 80, 0}, {100, 80, 1}}), 50, 80},
      {"no keys", keys({}), 40, 0},
      {"repeat 40 folds 95 to 15", keys({{0, 0, 0}, {30, 255, 1}}, 1, 40), 95, 127},
      {"repeat 20 under the last key is no repeat", keys({{0, 0, 0}, {30, 255, 1}}, 1, 20), 95, 255},
  };
  for (const Case& c : cases) {
    // Runs the same chain as a tick: fold, key level, wire level. The first case gives 50 * 255 /
    // 100 = 127.5, cut to 127; the repeat case folds 95 to 15 and gives 15 * 255 / 30, again
    // 127.5. With repeat 20 the last key at 30 lies beyond the period, so frame 95 stays unfolded
    // and holds 255.
    EXPECT_EQ(dmx_wire_level(dmx_key_level(c.ch, dmx_repeat_frame(c.ch, c.frame))), c.level) << c.what;
  }
  EXPECT_FLOAT_EQ(dmx_repeat_frame(keys({{0, 0, 0}, {30, 255, 1}}, 1, 40), 95), 15.0f);
  for (auto [in, out] : std::vector<std::pair<float, int>>{
           {-5.0f, 0}, {300.0f, 255}, {127.9f, 127}, {std::numeric_limits<float>::quiet_NaN(), 0},
           {std::numeric_limits<float>::infinity(), 255}}) {
    // 127.9 becomes 127 because levels are truncated, not rounded. Infinity is caught by the upper
    // limit before the cast.
    EXPECT_EQ(dmx_wire_level(in), out) << in;
  }
  // The overview bar: white for a key at 255, black for 0, nothing without frames.
  EXPECT_EQ(dmx_bar_levels(keys({{0, 255, 0}}), 4, 100), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_EQ(dmx_bar_levels(keys({{0, 0, 0}}), 3, 100), (std::vector<int>{0, 0, 0}));
  EXPECT_TRUE(dmx_bar_levels(keys({{0, 255, 0}}), 4, 0).empty());
  // Two columns over 100 frames show frames 0 and 50, hence 0 and 127; the end frame has no column
  // of its own.
  EXPECT_EQ(dmx_bar_levels(keys({{0, 0, 0}, {100, 255, 1}}), 2, 100), (std::vector<int>{0, 127}));
}

// Job state, output state and settings are shared by the whole process, so SetUp and TearDown both
// put them into a known condition.
class DmxOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    jobs::reset_job_state();
    reset_dmx_output_state();
    storage::main_settings().DmxControl = true;
    storage::main_settings().DmxDevice = "/dev/ttyUSB7";
    // The factory reads `answers` when it is called, so a test can make the device refuse after
    // SetUp. It captures the fixture, which is why TearDown must reset the output state.
    dmx_output_state().make_device = [this](const std::string& port) {
      ports.push_back(port);
      return std::make_unique<RecordingDmx>(&calls, answers);
    };
    previous = set_log_sink(&log);
    set_log_verbosity(10);
  }
  void TearDown() override {
    close_dmx_windows();
    // The sink is a member of the fixture and must be taken out before the fixture is destroyed.
    set_log_sink(previous);
    reset_dmx_output_state();
    storage::main_settings().DmxControl = false;
    storage::main_settings().DmxDevice.clear();
    jobs::reset_job_state();
  }
  // The live list of the job, the same one the output and the setup window use.
  std::vector<DmxChannel>& list() { return jobs::job_state().dmx.channels; }

  std::vector<std::string> calls;
  std::vector<std::string> ports;
  bool answers = true;
  Lines log;
  LogSink* previous = nullptr;
};

TEST_F(DmxOutput, ShootingBrowsingAndReadyWriteTheLevelsOnceATick) {
  ASSERT_EQ(load_dmx_library(), 0);
  EXPECT_EQ(ports, std::vector<std::string>{"/dev/ttyUSB7"});
  DmxChannel axis;
  axis.number = 9;
  axis.copy_axis = 1;
  axis.axis = 2;
  // One channel of each kind: a fade, a step key and a copied axis.
  list() = {keys({{0, 0, 0}, {100, 255, 1}}, 1), keys({{20, 60, 0}}, 4), axis};
  int time_reads = 0;
  std::vector<float> positions = {0, 0, 300.0f};
  DmxTickInputs in;
  in.move_time = 0.5f;
  in.move_frames = 100;
  in.axis_position = [&](int a) {
    ++time_reads;
    return positions[static_cast<std::size_t>(a)];
  };
  for (int state : {7, 40}) {
    calls.clear();
    in.run_state = state;
    dmx_output_levels(in);
    // Half of 100 frames is frame 50: the fade stands at 127.5 and goes out as 127, the step key
    // at 20 has been passed and holds 60, and axis 2 at 300 is held to 255. The single flush comes
    // after the last set.
    EXPECT_EQ(calls, (std::vector<std::string>{"set 1 127", "set 4 60", "set 9 255", "flush"})) << state;
  }
  // Ready to shoot: every channel at its first level; a NaN axis is dark.
  positions[2] = std::numeric_limits<float>::quiet_NaN();
  calls.clear();
  in.run_state = 4;
  dmx_output_levels(in);
  // Channel 4 is at 60 although its key lies at frame 20, since the first key's value is used
  // regardless of its frame.
  EXPECT_EQ(calls, (std::vector<std::string>{"set 1 0", "set 4 60", "set 9 0", "flush"}));
  // Any other state writes nothing.
  calls.clear();
  for (int state : {0, 1, 3, 5, 41}) {
    in.run_state = state;
    dmx_output_levels(in);
  }
  EXPECT_TRUE(calls.empty());
}

TEST_F(DmxOutput, AClearBlanksEveryChannelAndEmptiesTheListEvenWithDmxOff) {
  ASSERT_EQ(load_dmx_library(), 0);
  list() = {keys({{0, 255, 0}})};
  calls.clear();
  dmx_reset_channels();
  // One count, 512 zeros and one closing count.
  ASSERT_EQ(calls.size(), 514u);
  EXPECT_EQ(calls.front(), "count 512");
  // Entry 0 is the count, so the index equals the channel number.
  for (int c = 1; c <= 512; ++c) EXPECT_EQ(calls[static_cast<std::size_t>(c)], "set " + std::to_string(c) + " 0");
  EXPECT_EQ(calls.back(), "count 0");
  EXPECT_TRUE(list().empty());
  // With DMX off the interface is left alone, but the job still loses its channels.
  storage::main_settings().DmxControl = false;
  list() = {keys({{0, 255, 0}})};
  calls.clear();
  dmx_reset_channels();
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(list().empty());
}

TEST_F(DmxOutput, NoInterfaceSaysSoTwiceAndTurnsDmxOffForTheRun) {
  // The two ports fail at different points: the empty one is refused before start() is called, the
  // named one by a device that does not answer.
  for (const char* port : {"", "/dev/ttyUSB7"}) {
    // Each failing dmx_start turns the setting off, so it has to be on again for the next round.
    storage::main_settings().DmxControl = true;
    storage::main_settings().DmxDevice = port;
    answers = false;
    log.all.clear();
    calls.clear();
    dmx_start();
    EXPECT_NE(log.all.find(std::string("Failed to load DMX Library ") + port + ". contact Zolt for this file"),
              std::string::npos)
        << log.all;
    EXPECT_NE(log.all.find("DMX library failed to load!"), std::string::npos) << log.all;
    EXPECT_FALSE(storage::main_settings().DmxControl);
    // Off: the tick writes nothing, and the list still edits.
    list() = {keys({{0, 255, 0}})};
    DmxTickInputs in;
    in.run_state = 7;
    dmx_output_levels(in);
    // With the named port the record holds a "start", so only entries beginning with "set" are
    // ruled out; that prefix is what a written level would leave.
    for (const std::string& c : calls) EXPECT_EQ(c.rfind("set", 0), std::string::npos) << c;
  }
}

TEST_F(DmxOutput, ShutdownStopsTheInterfaceAndFreesTheChannels) {
  ASSERT_EQ(load_dmx_library(), 0);
  list() = {keys({{0, 255, 0}})};
  dmx_stop_device();
  // The list is freed separately, because stopping the device does not touch the job's channels.
  dmx_delete_channels();
  EXPECT_EQ(calls.back(), "stop");
  EXPECT_TRUE(list().empty());
  EXPECT_EQ(dmx_output_state().device, nullptr);
}

// The window with real clicks on its buttons.
class DmxWindow : public DmxOutput {
 protected:
  void SetUp() override {
    DmxOutput::SetUp();
    ASSERT_EQ(load_dmx_library(), 0);
    // Drops the recorded "start", so tests see only what their own actions cause.
    calls.clear();
  }
  static void click(ui::Window* w) {
    ASSERT_NE(w, nullptr);
    testing::mouse_click(*w, ui::MouseButton::Left, testing::centre_of(*w));
  }
  // Acts on the window dmx_setup_last returns; with several open, the others are not clicked.
  static void press(int id) { click(dmx_setup_last()->child(id)); }
  static DmxSetupProbe probe() {
    DmxSetupProbe p;
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void.
    EXPECT_TRUE(dmx_setup_probe(p));
    return p;
  }
};

TEST_F(DmxWindow, AddDeleteChannelsAndFramesAsTheButtonsSay) {
  show_dmx_setup();
  ASSERT_NE(dmx_setup_last(), nullptr);
  EXPECT_EQ(dmx_setup_last()->text(), "DMX Setup");
  EXPECT_EQ(probe().rows, 0);
  press(kDmxAddChannel);
  ASSERT_EQ(probe().rows, 1);
  EXPECT_EQ(probe().channels[0].number, 1);
  EXPECT_EQ(probe().key_lines[0], 1);
  // After a row with channel 12 the next is 13.
  dmx_setup_row(0)->child(101)->set_text("12");
  press(kDmxAddChannel);
  // The next number follows the text typed in the row above, before Apply has put anything into
  // the job's list.
  EXPECT_EQ(probe().channels[1].number, 13);
  // Delete needs a selection; a click on a row's bar selects it.
  press(kDmxDeleteChannel);
  EXPECT_EQ(probe().rows, 2);
  click(dmx_setup_bar(1));
  EXPECT_EQ(probe().selected, 1);
  press(kDmxDeleteChannel);
  EXPECT_EQ(probe().rows, 1);
  // Deleting also drops the selection, so another delete needs a new click on a bar.
  EXPECT_EQ(probe().selected, -1);
  // With one row left, Delete Channel does nothing.
  click(dmx_setup_bar(0));
  press(kDmxDeleteChannel);
  EXPECT_EQ(probe().rows, 1);
  // Frames only on an expanded row; the last key line always stays.
  press(kDmxAddFrame);
  EXPECT_EQ(probe().key_lines[0], 1) << "collapsed: nothing";
  click(dmx_setup_row(0)->child(kDmxRowExpand));
  EXPECT_TRUE(probe().expanded[0]);
  EXPECT_EQ(dmx_setup_row(0)->child(kDmxRowExpand)->text(), "-");
  press(kDmxAddFrame);
  press(kDmxAddFrame);
  EXPECT_EQ(probe().key_lines[0], 3);
  // A row is 25 high for each key line plus 5: three lines give 80, a single one 30.
  EXPECT_EQ(dmx_setup_row(0)->rect().height(), 3 * 25 + 5);
  press(kDmxDeleteFrame);
  press(kDmxDeleteFrame);
  // The third delete meets the last remaining line and leaves it.
  press(kDmxDeleteFrame);
  EXPECT_EQ(probe().key_lines[0], 1);
  EXPECT_EQ(dmx_setup_row(0)->rect().height(), 30);
}

TEST_F(DmxWindow, ApplyMakesTheRowsTheListAndRefusesWhatIsNoChannelOrLevel) {
  show_dmx_setup();
  press(kDmxAddChannel);
  press(kDmxAddChannel);
  dmx_setup_row(0)->child(101)->set_text("3");
  dmx_setup_row(1)->child(101)->set_text("7");
  // Expanded so that the row's key lines can be edited; control 101 holds the channel number and
  // 201 the value of the first key line.
  click(dmx_setup_row(1)->child(kDmxRowExpand));
  dmx_setup_row(1)->child(201)->set_text("200");
  calls.clear();
  press(kDmxApply);
  // The count follows the channel numbers, 7 here, and not the two rows. Apply sends no levels of
  // its own.
  EXPECT_EQ(calls, std::vector<std::string>{"count 7"});
  ASSERT_EQ(list().size(), 2u);
  EXPECT_EQ(list()[0].number, 3);
  EXPECT_EQ(list()[1].number, 7);
  EXPECT_EQ(list()[1].keys[0].value, 200);

  // Out of range: refused, naming the row, the list as it was.
  dmx_setup_row(1)->child(201)->set_text("256");
  calls.clear();
  log.all.clear();
  press(kDmxApply);
  EXPECT_TRUE(calls.empty());
  // The message counts rows and lines from 1, so row index 1 is named Row 2.
  EXPECT_NE(log.all.find("Row 2, frame line 1: value 256"), std::string::npos) << log.all;
  EXPECT_EQ(list()[1].keys[0].value, 200);
  // A valid value goes back in, leaving channel 513, one past the last, as the only reason for the
  // next refusal.
  dmx_setup_row(1)->child(201)->set_text("0");
  dmx_setup_row(0)->child(101)->set_text("513");
  press(kDmxApply);
  EXPECT_NE(log.all.find("Row 1: DMX channel 513"), std::string::npos) << log.all;
  EXPECT_EQ(list()[0].number, 3);

  // The test area sends at once and refuses a channel that is not one.
  calls.clear();
  dmx_setup_last()->child(kDmxTestChannel)->set_text("5");
  press(kDmxGo2);
  // The test buttons go straight to the device with their own flush, without Apply and without
  // changing the list.
  EXPECT_EQ(calls, (std::vector<std::string>{"set 5 128", "flush"}));
  dmx_setup_last()->child(kDmxTestChannel)->set_text("0");
  calls.clear();
  press(kDmxGo3);
  EXPECT_TRUE(calls.empty());
}

TEST_F(DmxWindow, AJobClearRebuildsEveryOpenWindow) {
  // Filled before the window opens, so its rows come from the job's list.
  list() = {keys({{0, 255, 0}}, 2), keys({{0, 0, 0}}, 5)};
  show_dmx_setup();
  ui::Window* first = dmx_setup_last();
  show_dmx_setup();
  EXPECT_EQ(probe().rows, 2);
  EXPECT_EQ(probe().channels[1].number, 5);
  // The second closes; the first still hears of the clear.
  dmx_setup_last()->destroy();
  // With the newest window gone, the older one is the last again, and the probe reads that one.
  ASSERT_EQ(dmx_setup_last(), first);
  EXPECT_EQ(probe().rows, 2);
  dmx_reset_channels();
  // The probe shows no rows without the window being reopened, so the clear itself rebuilt it from
  // the emptied list.
  EXPECT_EQ(probe().rows, 0);
}

}  // namespace
}  // namespace tavix::remote
