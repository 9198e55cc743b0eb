// The engine API: the figures the wrappers must reproduce (on the real move
// engine, with a recorder in the engine's entry table where an answer has to
// be scripted), the sound behaviour around bad input and refusals, and a
// scripted edit session compared whole with a checked-in transcript.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <type_traits>

#include "common/blank.h"
#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/movedata.h"
#include "operator/jobs/job_state.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_api_readings.h"
#include "operator/link/engine_entries.h"
#include "operator/link/engine_setup.h"
#include "operator/link/engine_status.h"
#include "operator/link/link_state.h"
#include "operator/link/link_test_support.h"
#include "operator/link/run_job.h"
#include "operator/link/run_operations.h"
#include "operator/link/run_state_vars.h"
#include "operator/moveengine/cursors.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/limit_check.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/test_host.h"
#include "operator/moveengine/waypoint_fields.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "testing/golden_file.h"

namespace tavix::link {
namespace {

using testing::TcpPeer;
using Lines = std::vector<std::string>;

// A controller on TCP: answers the run state it is given, each command with
// the status set for its number, and notes every command number.
class Controller {
 public:
  // Atomic, so a test can move the rig to another state while the peer is answering requests.
  std::atomic<int> run_state{1};
  // Keyed by command number; a command with no entry here is answered with status 0, so a test
  // lists only the refusals it wants.
  std::map<int, std::uint8_t> status;
  void operator()(const std::vector<std::uint8_t>& req, net::TcpStream& c) {
    const std::uint8_t cmd = req[2];
    std::vector<std::uint8_t> value;
    std::uint8_t kind = 0;
    if (cmd == CMD_GET_RUN_STATE) {
      const int s = run_state;
      // The state travels low byte first: 7 goes out as 07 00.
      value = {static_cast<std::uint8_t>(s & 0xFF), static_cast<std::uint8_t>(s >> 8)};
      kind = 0x40;
    } else if (cmd == CMD_GET_MOVE_TIME) {
      const float half = 0.5f;
      // The float is sent as its bit pattern, low byte first: 0.5 is 0x3F000000, so the bytes are
      // 00 00 00 3F. The stop test builds its expected frame from this half second.
      const auto b = std::bit_cast<std::uint32_t>(half);
      value = {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(b >> 8), static_cast<std::uint8_t>(b >> 16),
               static_cast<std::uint8_t>(b >> 24)};
      kind = 0x80;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Noted before the reply goes out, so a caller that already has its answer finds the command
      // in count().
      commands_.push_back(cmd);
    }
    const auto it = status.find(cmd);
    const auto r = TcpPeer::reply(cmd, it != status.end() ? it->second : 0, kind, value);
    c.send_all(r.data(), r.size(), 1000);
  }
  // Takes the same lock as the noting above, because the peer may be serving a request while the
  // test counts.
  int count(int cmd) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count(commands_.begin(), commands_.end(), cmd));
  }

 private:
  std::mutex mutex_;
  std::vector<int> commands_;
};

// ---- A recorder for the engine's entry table ----

std::string num(float v) {
  // Tested before formatting, so that a blank appears by name in expected lines and transcripts
  // and not as whatever number its bits would print.
  if (is_blank_value(v)) return "blank";
  char b[32];
  // %g keeps six significant digits, which hides float rounding: 2.5 feet in metres prints as
  // 0.762.
  std::snprintf(b, sizeof b, "%g", static_cast<double>(v));
  return b;
}
// Shows an argument as it stands before the call. Constness tells inputs from outputs: a const
// pointer is read through, so it must not be null, while a writable one is shown as "out" because
// its target is not filled yet. Whatever fits no other branch must have a size() and is shown as
// that size in brackets.
template <class T>
std::string show_in(const T& v) {
  if constexpr (std::is_same_v<T, float>) {
    return num(v);
  } else if constexpr (std::is_same_v<T, const float*>) {
    return num(*v);
  } else if constexpr (std::is_same_v<T, const std::int16_t*>) {
    return std::to_string(*v);
  } else if constexpr (std::is_same_v<T, float*>) {
    return "out";
  } else if constexpr (std::is_same_v<T, std::int16_t*>) {
    return "out";
  } else if constexpr (std::is_same_v<T, const char*>) {
    return v;
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(v);
  } else {
    return "[" + std::to_string(v.size()) + "]";
  }
}
// Shows what a call gave back, so it has to run after the entry. Only writable pointers add text,
// and they do so whatever the status was; a failed read therefore shows the value its target was
// left with.
template <class T>
std::string show_out(const T& v) {
  if constexpr (std::is_same_v<T, float*>) {
    return " " + num(*v);
  } else if constexpr (std::is_same_v<T, std::int16_t*>) {
    return " " + std::to_string(*v);
  } else {
    return "";
  }
}

// Notes every entry with its arguments, its status and what it gave back,
// in one list with the log lines written meanwhile.
struct EntryRecorder : LogSink {
  Lines lines;
  void write(LogClass, std::string_view l) override {
    std::string s(l);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    // The prefix separates log text from entry calls, and the trimming above keeps each log
    // message free of trailing line ends in the list.
    lines.push_back("log: " + s);
  }
  template <class R, class... A>
  void wrap(EngineEntry<R(A...)>& f, const char* name) {
    f = [this, inner = f, name](A... a) -> R {
      std::string call = std::string(name) + "(";
      bool first = true;
      ((call += (first ? "" : ", ") + show_in(a), first = false), ...);
      const R r = inner(a...);
      call += ") = " + std::to_string(r);
      ((call += show_out(a)), ...);
      // Added after the entry has returned, so log lines written during the call, and wrapped
      // entries it calls in turn, stand above the line of the call itself.
      lines.push_back(call);
      return r;
    };
  }
};

// One list of entry names, expanded with whatever X the user supplies. An entry left out, such as
// addbezp, still works but leaves no line in a recording; adding a name changes the recorded lines
// of any session that calls it.
#define TAVIX_ENTRY_LIST(X)                                                                                       \
  X(firstwayp) X(nextwayp) X(prevwayp) X(getwayp) X(getttwayp) X(firstspdpnt) X(nextspdpnt) X(prevspdpnt)         \
  X(getspdpnt) X(inswayp) X(addwayp) X(delwayp) X(insspdpnt) X(addspdpnt) X(delspdpnt) X(store) X(sstore)         \
  X(checkedit) X(inserttime) X(getax) X(firstaxis) X(nextaxis) X(prevaxis) X(settension) X(setgradient)           \
  X(setvelocity) X(setwayparam) X(setwaycart) X(gettension) X(getgradient) X(getvelocity) X(getwayparam)          \
  X(getwaycart) X(setpos) X(settarget) X(setholdtime) X(setmoveframes) X(setfdxlen) X(getpos) X(gettarget)        \
  X(getholdtime) X(getmoveframes) X(getfdxlen) X(settime) X(setnotval) X(setcamvel) X(gettime) X(getnotval)       \
  X(getcamvel) X(gethold) X(getnexthold) X(getfdxtype) X(getlensno) X(setposhold) X(setfdxtype) X(getrunpos)      \
  X(getrunvel) X(getrunacc) X(getnotrunpos) X(getruncarts) X(getttpos) X(editttpnt) X(redistribute)             \
  X(getrunposall) X(getrunvelall) X(getrunaccall)                                                               \
  X(setaxparm) X(setlenscoef) X(getaxparm) X(gotime) X(convlens) X(maxtravfault) X(maxtravframe) X(mintravfault)  \
  X(mintravframe) X(overspeedfault) X(overspeedframe) X(revspeedfault) X(revspeedframe) X(overaccelfault)         \
  X(overaccelframe) X(overdecelfault) X(overdecelframe) X(limitfaulta) X(limitfaultb) X(rollextent) X(fastestframes) \
  X(limitscheck) X(precalc) X(velcalcs) X(clearjob) X(runjob) X(setlensno) X(setmovestart) X(setmoveend)          \
  X(setmovedur) X(setprepost) X(setflag) X(setactive) X(getprepost) X(getflag) X(getactive) X(putdata)            \
  X(getdata) X(later)

// Wraps what the table holds at this moment. An entry scripted beforehand is recorded with its
// scripted answer; one scripted afterwards replaces the wrapper and is no longer recorded.
void record_every_entry(EntryRecorder& r) {
  EngineEntries& e = engine_entries();
#define TAVIX_WRAP(name) r.wrap(e.name, #name);
  TAVIX_ENTRY_LIST(TAVIX_WRAP)
#undef TAVIX_WRAP
}

// Both the move state and the test host are built with this count, so the axes in play are 0 and
// 1.
constexpr int kAxes = 2;

// Runs the wrappers against the real move engine and a controller on a local TCP connection. The
// API works on process-wide state, so the fixture resets that state before each test and detaches
// from it afterwards; tests then steer it through ctl, engine_host, scripted entries and the
// settings.
class EngineApi : public testing::LinkTest {
 protected:
  // The base fixture is set up first, then all shared state is cleared before the connection is
  // made, so that traffic from connecting meets a clean link and an installed engine host.
  void SetUp() override {
    LinkTest::SetUp();
    reset_engine_entries();
    reset_engine_api_state();
    reset_axis_table();
    reset_run_state_vars();
    reset_run_ops();
    jobs::reset_job_state();
    storage::main_settings() = storage::MainSettings{};
    storage::reset_settings_state();
    engine::reset_move_state(kAxes);
    engine::set_engine_host(&engine_host);
    // Replaces the real wait with a sum, so tests of a timeout take no time and can check how long
    // the code would have waited.
    run_ops_services().wait = [this](int ms) { waited_ms += ms; };
    // Passed by reference: the peer must answer from this very controller, or later changes to
    // run_state and status, and the command counts, would belong to a copy.
    peer = std::make_unique<TcpPeer>(std::ref(ctl));
    connect(*peer);
  }
  // The peer goes first because it calls ctl. The entries are then restored, as scripted ones hold
  // references to the fixture or to locals of the finished test, and the engine lets go of
  // engine_host before that member is destroyed.
  void TearDown() override {
    peer.reset();
    reset_engine_entries();
    reset_engine_api_state();
    reset_run_ops();
    engine::reset_move_state();
    engine::set_engine_host(nullptr);
    LinkTest::TearDown();
  }
  // Waypoints at the given frames, each with a target distance (blank: none).
  static void make_move(std::initializer_list<std::pair<float, float>> points) {
    for (const auto& [t, target] : points) {
      // addwayp makes the new waypoint current, which is why the next two lines can fill it
      // through cwayp; the last point stays current afterwards. A failing ASSERT leaves only this
      // helper, and the test body goes on.
      ASSERT_EQ(engine::addwayp(), 0);
      engine::move_state().cwayp->time = t;
      engine::move_state().cwayp->target = target;
    }
  }
  // Matches a part of a line, anywhere in what has been logged since the list was last cleared.
  bool logged(const std::string& part) const {
    for (const auto& [c, l] : log.lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> calls;
  // Replaces an entry with one that notes its name and answers `status`.
  template <class R, class... A>
  void script(EngineEntry<R(A...)>& f, const char* name, R status, float out = 0.0f) {
    // Writes `out` through every float* parameter and leaves other pointers alone, even when the
    // scripted status is a failure. The call is noted first, so `calls` also serves to prove that
    // an entry was not reached.
    f = [this, name, status, out](A... a) -> R {
      calls.emplace_back(name);
      (
          [&] {
            if constexpr (std::is_same_v<A, float*>) *a = out;
          }(),
          ...);
      return status;
    };
  }

  engine::TestHost engine_host{kAxes};
  Controller ctl;
  std::unique_ptr<TcpPeer> peer;
  int waited_ms = 0;
};

// ---- The figures ----

TEST_F(EngineApi, PointListsEndQuietlyAndCountTrackingWaypoints) {
  // Six points, the second without a target. First plus five steps reaches the last one, so the
  // next step has to run off the end.
  make_move({{0, 1.0f}, {10, blank_float()}, {20, 2.0f}, {30, 3.0f}, {40, 4.0f}, {50, 5.0f}});
  ASSERT_EQ(tio_first_point(0), 0);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(tio_next_point(0), 0);
  // A marker: reaching the end of a list must leave the last status at 5 and write nothing to the
  // log.
  keep_status(5);
  log.lines.clear();
  EXPECT_EQ(tio_next_point(0), E_EXTENT);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(ctl_last_status(), 5);
  // List 2 counts only the waypoints with a target: the fourth is frame 40.
  ASSERT_EQ(tio_get_point(2, 3), 0);
  EXPECT_EQ(engine::move_state().cwayp->time, 40.0f);
  // List 0 counts every waypoint, the one without a target included: 0, 10, 20, 30, so number 3 is
  // frame 30.
  EXPECT_EQ(tio_get_point(0, 3), 0);
  EXPECT_EQ(engine::move_state().cwayp->time, 30.0f);
}

TEST_F(EngineApi, LengthsCrossInTheDisplayUnitAndLargeOnesReadAsTheLargest) {
  make_move({{0, 1.0f}});
  link_state().settings.measure_type = 2;  // feet
  const float ten = 10.0f;
  ASSERT_EQ(tio_set_target_distance(&ten), 0);
  // 10 feet times 0.3048: the engine holds metres.
  EXPECT_FLOAT_EQ(engine::move_state().cwayp->target, 3.048f);
  // 40000 metres is about 131234 feet, beyond the largest value shown, so the read answers 99999.
  engine::move_state().cwayp->target = 40000.0f;
  float got = 0.0f;
  ASSERT_EQ(tio_get_target_distance(&got), 0);
  EXPECT_EQ(got, 99999.0f);
  // A blank is never converted, either way.
  const float blank = blank_float();
  ASSERT_EQ(tio_set_target_distance(&blank), 0);
  // Compared bit for bit: the exact blank has to arrive, not just something that also reads as
  // blank.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(engine::move_state().cwayp->target), std::bit_cast<std::uint32_t>(blank));
  ASSERT_EQ(tio_get_target_distance(&got), 0);
  EXPECT_TRUE(is_blank_value(got));
}

TEST_F(EngineApi, ALensAxisInDistanceModeTakesItsPositionAsTheNotionalDistance) {
  make_move({{0, 1.0f}});
  link_state().settings.measure_type = 2;
  // The display is set to feet so that a converted value can be told from one passed through.
  Axisdata& focus = axis_table_state().table[1];
  focus.type = 0x20;
  focus.control_mode = 1;
  EntryRecorder rec;
  record_every_entry(rec);
  const float v = 2.5f;
  ASSERT_EQ(tio_set_position(&v, 1, 1), 0);
  // 2.5 feet goes to the engine as 0.762 metres through setnotval, after axis 1 has been selected;
  // setpos is not called at all.
  EXPECT_EQ(rec.lines, (Lines{"getax(1) = 0", "setnotval(0, 0.762) = 0"}));
  // Without the notional flag the position itself is set.
  rec.lines.clear();
  ASSERT_EQ(tio_set_position(&v, 1, 0), 0);
  // The same 2.5 arrives unconverted, although the display unit is still feet.
  EXPECT_EQ(rec.lines, (Lines{"getax(1) = 0", "setpos(2.5) = 0"}));
}

TEST_F(EngineApi, RunRatesAreScaledUnlessTheMoveRunsAtHighSpeed) {
  script(engine_entries().getrunvel, "getrunvel", Status{0}, 2.0f);
  script(engine_entries().getrunacc, "getrunacc", Status{0}, 2.0f);
  float v = 0.0f;
  ASSERT_EQ(tio_get_run_velocity(0.5f, &v, 0), 0);
  // The engine's 2 is multiplied by 6 for a velocity; the acceleration below is multiplied by 36,
  // the square of that factor.
  EXPECT_EQ(v, 12.0f);
  ASSERT_EQ(tio_get_run_acceleration(0.5f, &v, 0), 0);
  EXPECT_EQ(v, 72.0f);
  // With this field set the engine's figure is passed on as it is, so the same call now answers 2.
  engine::job_state().record.set_i32(mvd::robot_high_speed, 1);
  ASSERT_EQ(tio_get_run_velocity(0.5f, &v, 0), 0);
  EXPECT_EQ(v, 2.0f);
}

TEST_F(EngineApi, AFairingTypeOutOfRangeGoesAsFourAndStaysFour) {
  auto& f = storage::settings_state().config.fairings;
  f[storage::kFairuptype].slots[0] = 12;
  f[storage::kFairup].slots[0] = 30;
  // Answers 1 when it has worked, as the job-flag and trigger-record calls do, where most calls
  // here answer status 0.
  ASSERT_EQ(tio_set_fairings(2), 1);
  // The settings themselves are corrected from 12 to 4, so the reading below agrees with what the
  // engine was given.
  EXPECT_EQ(f[storage::kFairuptype].slots[0], 4);
  float got = 0.0f;
  ASSERT_EQ(tio_get_up_fairing_type(0, &got), 0);
  EXPECT_EQ(got, 4.0f);
  ASSERT_EQ(tio_get_up_fairing(0, &got), 0);
  EXPECT_EQ(got, 30.0f);
  EXPECT_TRUE(jobs::job_state().modified);
}

TEST_F(EngineApi, TheCameraSpeedCarriesTheCameraDirection) {
  float sent = 0.0f;
  // The comma expression stores the speed and then returns status 0.
  engine_entries().getcamvel = [](std::int16_t, float* out) -> Status { return *out = -24.0f, 0; };
  engine_entries().setcamvel = [&sent](std::int16_t, const float* v) -> Status { return sent = *v, 0; };
  float got = 0.0f;
  ASSERT_EQ(tio_get_camera_speed(0, &got), 0);
  EXPECT_EQ(got, 24.0f);
  // Reading a negative speed answers its size and puts the sign into this job field. The set that
  // follows depends on it: 24 goes back to the engine as -24.
  EXPECT_EQ(job_i32(jobf::kCameraReverse), 1);
  ASSERT_EQ(tio_set_camera_speed(0, 24.0f), 0);
  EXPECT_EQ(sent, -24.0f);
}

TEST_F(EngineApi, ABadMoveFromRunjobIsTheCallersAndOthersAreLogged) {
  script(engine_entries().runjob, "runjob", Status{E_BADMOVE});
  log.lines.clear();
  EXPECT_EQ(tio_runjob(), E_BADMOVE);
  EXPECT_TRUE(log.lines.empty());
  // The status is kept even though nothing is logged, so a caller can still ask for it afterwards.
  EXPECT_EQ(ctl_last_status(), E_BADMOVE);
  script(engine_entries().runjob, "runjob", Status{E_MISC});
  EXPECT_EQ(tio_runjob(), E_MISC);
  EXPECT_TRUE(logged("Error on runjob; "));
}

TEST_F(EngineApi, TheStopWhileShootingAsksForTheStopOfTheShot) {
  // The controller reports state 7 while the job is marked as running, which is the situation the
  // stop has to recognise.
  ctl.run_state = 7;
  set_job_status(1);
  set_job_run_status(1);
  set_job_f32(jobf::kMoveSpeed, 24.0f);
  set_job_f32(jobf::kMoveStart, 10.0f);
  EXPECT_EQ(tio_stop(), 0);
  EXPECT_EQ(job_status(), 1);
  // The run status moves from 1 to 3 while the job status stays at 1.
  EXPECT_EQ(job_run_status(), 3);
  // Start frame 10 plus 24 frames a second for the 0.5 seconds the controller reports: 10 + 12 =
  // 22.
  EXPECT_EQ(job_f32(jobf::kCurrentFrame), 22.0f);
  EXPECT_EQ(ctl.count(CMD_COMMAND_ROOT), 1);
}

TEST_F(EngineApi, CartesianAnglesGoInRadiansAndTheSendsStatusIsAnswered) {
  Cartdata c{};
  c.max_limit = 90.0f;
  c.handwheel_scaling = 2000000.0f;
  ASSERT_EQ(tio_send_cart_data(7, c), 0);
  // Axis 7 is an angle: 90 degrees is stored as half of pi. The handwheel scaling is stored
  // divided by a million, so 2000000 becomes 2.
  EXPECT_EQ(cart_table()[7].max_limit, 1.5707964f);
  EXPECT_EQ(cart_table()[7].handwheel_scaling, 2.0f);
  Cartdata back{};
  ASSERT_EQ(tio_get_cart_record(7, &back), 0);
  // Reading the record converts back to degrees; the comparison allows for rounding on the way
  // there and back.
  EXPECT_FLOAT_EQ(back.max_limit, 90.0f);
  // Axis 2 (camera Z) is a length: taken as it is.
  ASSERT_EQ(tio_send_cart_data(2, c), 0);
  EXPECT_EQ(cart_table()[2].max_limit, 90.0f);
  // A refused send is what the caller hears, and the last status.
  ctl.status[CMD_SET_CART_DATA] = E_COMMSWRITE;
  EXPECT_EQ(tio_send_cart_data(7, c), E_COMMSWRITE);
  EXPECT_EQ(ctl_last_status(), E_COMMSWRITE);
  // The controller would still answer E_COMMSWRITE, so E_EXTENT shows that the axis number is
  // refused on its own account.
  EXPECT_EQ(tio_send_cart_data(24, c), E_EXTENT);
}

TEST_F(EngineApi, JobFlagsApplyWhatChangedAndEveryZeroFlag) {
  std::vector<std::pair<int, int>> sent;
  // The entry takes the value first and the flag number second; the pairs are stored the other way
  // round, so that they read as flag and value.
  engine_entries().setflag = [&sent](std::int16_t value, std::int16_t flag) -> Status {
    sent.emplace_back(flag, value);
    return 0;
  };
  auto& w = job_flags_working();
  w[3] = 1;
  w[17] = 2;
  w[12] = 2;  // crane tracking is off in the settings
  ASSERT_EQ(tio_apply_job_flags(0, 0), 1);
  // All 35 flags go out: 3 and 17 because they changed, the other 33 because they are zero. Flag
  // 12 is among the zeros, as its 2 was turned to 0 before sending.
  ASSERT_EQ(sent.size(), 35u);
  // Indexing by flag number works because the flags are sent in order from 0 and none was skipped
  // this time.
  EXPECT_EQ(sent[3], std::make_pair(3, 1));
  EXPECT_EQ(sent[12], std::make_pair(12, 0));
  const auto& applied = storage::settings_state().config.jobflags.flags;
  EXPECT_EQ(applied[17], 2);
  EXPECT_EQ(applied[12], 0);
  EXPECT_TRUE(jobs::job_state().modified);
  // Nothing changed: only the zero flags go again.
  sent.clear();
  ASSERT_EQ(tio_apply_job_flags(0, 0), 1);
  // 35 less the two that are set and unchanged, 3 and 17.
  EXPECT_EQ(sent.size(), 33u);
  for (const auto& [flag, value] : sent) EXPECT_EQ(value, 0) << flag;
  // Forced, every flag goes.
  sent.clear();
  // The first argument forces the send, so flags 3 and 17 go again without having changed.
  ASSERT_EQ(tio_apply_job_flags(1, 0), 1);
  EXPECT_EQ(sent.size(), 35u);
}

TEST_F(EngineApi, AControlModeTurnedOnWithStartShowsTheRunViewsReadyToGo) {
  int shown = 0;
  // Counts only views being shown; a call that hides one adds nothing.
  run_view_watch().shown = [&shown](int, bool show) { shown += show ? 1 : 0; };
  auto& w = job_flags_working();
  w[21] = 1;
  (void)tio_apply_job_flags(0, 1);
  EXPECT_GT(shown, 0);
  EXPECT_EQ(job_status(), 1);
  EXPECT_EQ(job_run_status(), 4);
  // Checked before the second apply, so the message expected below can only come from that one.
  EXPECT_TRUE(host.events.empty());
  // With keep horizon on as well, a forced apply tells the operator
  // Cartesian control may not be on.
  storage::settings_state().config.jobflags.flags[10] = 1;
  (void)tio_apply_job_flags(1, 1);
  EXPECT_EQ(host.events, (Lines{"error: Cartesian Control may NOT have been turned on. Try again "}));
}

TEST_F(EngineApi, TriggerValuesKeepBlanksAndTheSettingsRecordIsTheStore) {
  TrigRecord off{};
  // Switched off but with times filled in, to show that the two are kept independently.
  off.enabled = 0;
  off.on_times[0] = 10.0f;
  off.off_times[0] = 12.0f;
  ASSERT_EQ(tio_set_trigger_data(&off, 4), 1);
  const int four = 4;
  ASSERT_EQ(tio_select_trigger(1, &four), 0);
  // Selecting record 4 sets bit 4 of the mask, although the record itself is switched off.
  EXPECT_EQ(trigger_enabled_mask(), 1u << 4);
  float v = 0.0f;
  ASSERT_EQ(tio_get_trigger_value(0, &v), 0);
  // Value 0 is the record's switch: blank means off, and -99999 means on. Value 1 reads -99999
  // here, and values 2 and 3 are the first on and off times.
  EXPECT_TRUE(is_blank_value(v));
  ASSERT_EQ(tio_get_trigger_value(1, &v), 0);
  EXPECT_EQ(v, -99999.0f);
  ASSERT_EQ(tio_get_trigger_value(2, &v), 0);
  EXPECT_EQ(v, 10.0f);
  // The download sends from the same record.
  const TrigRecord& stored = storage::settings_state().config.triggers.records[4];
  EXPECT_EQ(stored.enabled, 0);
  EXPECT_TRUE(is_blank_value(trigger_send_values(stored)[0]));
  // Switched on through the value: the record says so, and reads back on.
  const float marker = -99999.0f;
  ASSERT_EQ(tio_set_trigger_value(0, &marker), 0);
  EXPECT_EQ(stored.enabled, 1);
  TrigRecord back{};
  ASSERT_EQ(tio_get_trigger_data(&back, 4), 1);
  EXPECT_EQ(back.enabled, 1);
  // Switching the record on has left its times as they were.
  EXPECT_EQ(back.off_times[0], 12.0f);
  // The controller's blank, 999999, is a blank here too.
  const float controller_blank = 999999.0f;
  ASSERT_EQ(tio_set_trigger_value(3, &controller_blank), 0);
  EXPECT_TRUE(is_blank_value(stored.off_times[0]));
  // Out of the table: status 2, nothing changed.
  const int eleven = 11;
  EXPECT_EQ(tio_select_trigger(1, &eleven), E_EXTENT);
  EXPECT_EQ(tio_set_trigger_value(32, &marker), E_EXTENT);
  // This call answers 1 or 0 and not a status, so 0 is the refusal here.
  EXPECT_EQ(tio_get_trigger_data(&back, 11), 0);
}

// ---- Sound behaviour ----

TEST_F(EngineApi, ActiveFlagsChangeOnlyOnceTheRigHasStopped) {
  make_move({{0, 1.0f}, {10, 1.0f}});
  calls.clear();
  script(engine_entries().setactive, "setactive", Status{0});
  // In this state the rig does not count as stopped, so the change has to wait and finally give
  // up.
  ctl.run_state = 5;
  EXPECT_EQ(tio_set_active(2, 1), E_RUNSTATE);
  EXPECT_TRUE(calls.empty());
  // The whole wait before giving up, summed by the replaced wait function: 101 ms.
  EXPECT_EQ(waited_ms, 101);
  ctl.run_state = 1;
  EXPECT_EQ(tio_set_active(2, 1), 0);
  EXPECT_EQ(calls, (Lines{"setactive"}));
  // A point that is not there: nothing is set on the one that is current.
  calls.clear();
  // The move has just two points, 0 and 1. Going on after the failed selection would have changed
  // whichever point was current.
  EXPECT_EQ(tio_set_point_active_v(7, 1), E_EXTENT);
  EXPECT_TRUE(calls.empty());
}

TEST_F(EngineApi, NumbersOutside16BitsNeverReachTheEngine) {
  EntryRecorder rec;
  record_every_entry(rec);
  float v = 0.0f;
  const float one = 1.0f;
  // Cut to 16 bits, 70000 would become 4464, a number that looks valid; that is why it has to be
  // refused and not converted.
  const int big = 70000;
  for (const Status s : {tio_get_position(&v, big, 0), tio_set_position(&one, big, 1), tio_get_point(0, big),
                         tio_set_tension(big, 1.0f), tio_get_notval(big, &v), tio_set_notval(big, &one),
                         tio_max_travel_fault(0, &big, &v), tio_get_goto_time(big, &v), tio_set_lens_number(big)}) {
    EXPECT_EQ(s, E_EXTENT);
  }
  // Flag numbers have their own refusal, E_FIELDNUM, where the calls above answer E_EXTENT.
  EXPECT_EQ(tio_set_flag(big, 0), E_FIELDNUM);
  // The recorder is not the log sink in this test, so a line here could only be an entry that was
  // reached.
  EXPECT_TRUE(rec.lines.empty());
  // A missing axis pointer is refused like an axis out of range.
  EXPECT_EQ(tio_max_travel_fault(0, nullptr, &v), E_EXTENT);
}

TEST_F(EngineApi, ReadingsAndFixedAnswers) {
  EngineReadings& r = engine_readings();
  r.cart[0] = 150000.0f;
  r.cart[3] = -200000.0f;
  // A marker status, so that the 0 read below shows the value call itself reset it.
  keep_status(9);
  // Value 0 is capped at 99999. Value 3 follows another rule: -200000 also reads as 99999, but
  // 150000 is passed on unchanged.
  EXPECT_EQ(tio_get_cart_value(0), 99999.0f);
  EXPECT_EQ(ctl_last_status(), 0);
  EXPECT_EQ(tio_get_cart_value(3), 99999.0f);
  r.cart[3] = 150000.0f;
  EXPECT_EQ(tio_get_cart_value(3), 150000.0f);
  // The Cartesian limit check answers 0 whatever it found.
  script(engine_entries().limitscheck, "limitscheck", Status{E_BADMOVE});
  EXPECT_EQ(tio_check_cart_limits(), 0);
  EXPECT_EQ(calls, (Lines{"limitscheck"}));
  // The edit check marks the job, whatever the engine says.
  script(engine_entries().checkedit, "checkedit", Status{57});
  // The engine's 57 comes back as it is, and the job is still marked as changed.
  EXPECT_EQ(tio_check_editable(0, 0.0f), 57);
  EXPECT_TRUE(jobs::job_state().modified);
  EXPECT_EQ(tio_heap_check(), 1);
  EXPECT_EQ(tio_nop_v(), 0);
  EXPECT_EQ(tio_unimplemented(), E_UNIMPLEMENTED);
}

TEST_F(EngineApi, EntriesNotBuiltYetAnswerSevenAndSaySoOnce) {
  EXPECT_EQ(tio_set_kine_param(1, 0, 1.0f), E_UNIMPLEMENTED);
  EXPECT_EQ(tio_set_kine_param(2, 0, 1.0f), E_UNIMPLEMENTED);
  EXPECT_EQ(tio_select_kinematics(13), 22);
  int said = 0;
  // Two calls of the same entry were made above, and they have to leave exactly one line; the
  // comparison includes the line end.
  for (const auto& [c, l] : log.lines) said += l == "Engine entry set_kine_param is not part of this build\n" ? 1 : 0;
  EXPECT_EQ(said, 1);
  // The tracking value reaches the engine: no current waypoint to read.
  float v = 0.0f;
  EXPECT_EQ(tio_get_tt_position(1, &v), 2);
  EXPECT_TRUE(logged("Error getting TT pos for axis 1; "));
  // So does an edit of a tracking point, marking the job.
  jobs::job_state().modified = false;
  EXPECT_EQ(tio_edit_tt_point(1, 2.0f), 2);
  EXPECT_TRUE(jobs::job_state().modified);
}

// Fairings printed, the speed table, the lookup conversion, tuning, the
// axis-data flag, a dropped curve and a bezier point's value: each answers
// from the engine (or the axis table) with its own figures.
TEST_F(EngineApi, CalculationEntriesAnswerFromTheEngine) {
  engine::MoveState& m = engine::move_state();
  m.Fairup[1] = 2.0f;
  m.Fairdn[1] = 3.5f;
  m.Flags[1] = 1;
  ASSERT_EQ(tio_print_axis_fairings(), 0);
  // The engine prints through its host, so the line is looked for there and not in the log. The
  // three figures are the axis 1 values set above.
  EXPECT_NE(std::find(engine_host.lines.begin(), engine_host.lines.end(),
                      "Z:\tAxis 1\t start 2.000, end 3.500\tfairing\t1.000\n"),
            engine_host.lines.end());

  // Axis 0 follows a controlling axis through its table: 0..10 gives 0..100.
  Axisdata& lookup = engine_host.axes[0];
  lookup.type = 2;
  // Blanks mark the unused rest of the table, leaving two points to interpolate between: an input
  // of 2.5 lies a quarter of the way and gives 25.
  lookup.lookup_controller.fill(blank_float());
  lookup.lookup_axis.fill(blank_float());
  lookup.lookup_controller[0] = 0.0f, lookup.lookup_controller[1] = 10.0f;
  lookup.lookup_axis[0] = 0.0f, lookup.lookup_axis[1] = 100.0f;
  struct LookupCase {
    int axis;
    float in, out;
    Status status;
  };
  for (const LookupCase& k : {LookupCase{0, 5.0f, 50.0f, 0}, LookupCase{0, 2.5f, 25.0f, 0},
                              LookupCase{1, 5.0f, 5.0f, 2}}) {  // not a lookup axis: the value as it was
    SCOPED_TRACE(k.axis);
    // Selects the axis directly in the move state, as the lookup works on the current axis and
    // takes no axis number.
    m.caxis = k.axis;
    // Starts at a value no case expects, so the failing case also proves that the input was copied
    // to the output.
    float out = -1.0f;
    EXPECT_EQ(tio_lookup_value(k.in, &out), k.status);
    EXPECT_FLOAT_EQ(out, k.out);
  }

  // The speed table at a move time is the engine's speed factor there.
  float table = 0.0f, direct = 0.25f;
  ASSERT_EQ(tio_compute_speed_table(0.25f, &table), 0);
  // `direct` goes in as the move time and comes back as the factor. Both sides run the same
  // calculation, so exact equality is expected.
  ASSERT_EQ(engine::speedfactor(1, &direct), 0);
  EXPECT_EQ(table, direct);

  struct StatusCase {
    const char* what;
    std::function<Status()> call;
    Status status;
  };
  int flag = -1;
  // Gives axis 1 a curve, so that there is one to drop in the cases below.
  engine::move_state().curves.fitted[1] = root::cseg_new(0.0f, 1.0f, 2.0f, 0.0f, 0.0f, 0.0f);
  axis_table_state().axis_data_changed = true;
  // The order matters: the first drop removes axis 1's curve, and the same call straight after has
  // to answer 2 because nothing is left.
  const StatusCase cases[] = {
      {"tuning k 0", [] { return tio_set_tuning(0, 2.5f); }, 0},
      {"tuning k 2", [] { return tio_set_tuning(2, 1.0f); }, 0},
      {"tuning k 3", [] { return tio_set_tuning(3, 1.0f); }, 2},
      {"axis data changed", [&] { return tio_get_axis_changed_flag(&flag); }, 0},
      {"axis 1's curve dropped", [] { return tio_axis_curve(0, 1); }, 0},
      {"axis 1 has no curve now", [] { return tio_axis_curve(0, 1); }, 2},
      {"Cartesian axis without a curve", [] { return tio_axis_curve(1, 3); }, 2},
      {"unknown operation", [] { return tio_axis_curve(7, 0); }, 2},
      {"no bezier point", [] { return tio_get_bezier_point_value(1); }, 2},
  };
  for (const StatusCase& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(k.call(), k.status);
  }
  EXPECT_EQ(flag, 1);
  EXPECT_TRUE(engine::move_state().curves.fitted[1].empty());
  EXPECT_EQ(engine::move_state().recalc.needmove, 1);

  // A camera path point's y, read back through its value.
  ASSERT_EQ(tio_select_bezier_path(0, 0), 0);
  // Called through the entry table to give the selected path a point; without one, selecting and
  // setting a control point would have nothing to work on.
  ASSERT_EQ(engine_entries().addbezp(0), 0);
  ASSERT_EQ(tio_select_control_point(1), 0);
  ASSERT_EQ(tio_set_bezier_point(1, 3.0f), 0);
  float y = 0.0f;
  ASSERT_EQ(tio_get_bezier_point_value(1, &y), 0);
  EXPECT_EQ(y, 3.0f);
  EXPECT_FALSE(logged("is not part of this build"));
}

// The rig model's extents come from the engine: the track's limits (13, 14)
// and the arm's reach (15) for the targets views, the snorkel flag (6) for
// the run's checks. The reach is logged once a value, not on every paint.
TEST_F(EngineApi, TheRigsExtentsAndReachComeFromTheEngine) {
  // Names axis 1 as the track, so kinds 13 and 14 answer that axis's limits, 6 and -4.
  engine_host.rig.set_i32(rig::kAxisTrack, 1);
  engine_host.axes[1].max_limit = 6.0f;
  engine_host.axes[1].min_limit = -4.0f;
  engine_host.rig.set_i32(rig::kModel, 11);
  // The divisions turn byte offsets within the rig record into indexes of 4-byte values. The three
  // lengths add up to the reach: 0.5 + 1.0 + 2.0 = 3.5.
  engine_host.rig.set_f32(228 / 4, 0.5f);
  engine_host.rig.set_f32(216 / 4, 1.0f);
  engine_host.rig.set_f32(660 / 4, 2.0f);
  float a = 0, b = 0, reach = 0, snorkel = 1;
  ASSERT_EQ(tio_get_arm_length(13, &a), 0);
  ASSERT_EQ(tio_get_arm_length(14, &b), 0);
  ASSERT_EQ(tio_get_arm_length(6, &snorkel), 0);
  EXPECT_EQ(a, 6.0f);
  EXPECT_EQ(b, -4.0f);
  EXPECT_EQ(snorkel, 0.0f);  // no lens: no snorkel
  // Three reads of the same reach stand for three paints, and the count below expects a single
  // line from them.
  for (int paint = 0; paint < 3; ++paint) ASSERT_EQ(tio_get_arm_length(15, &reach), 0);
  EXPECT_FLOAT_EQ(reach, 3.5f);
  EXPECT_EQ(std::count(engine_host.lines.begin(), engine_host.lines.end(), "Z: Default arm is  3.500\t\n"), 1);
  // A kind the engine does not know is refused and leaves the value alone.
  reach = -1.0f;
  EXPECT_EQ(tio_get_arm_length(22, &reach), 8);
  // 70000 does not fit the engine's 16-bit number and gets its own status; neither refusal writes
  // to `reach`.
  EXPECT_EQ(tio_get_arm_length(70000, &reach), E_FIELDNUM);
  EXPECT_EQ(reach, -1.0f);
}

TEST_F(EngineApi, MoveEditingWrappersReachTheEngine) {
  float v = 0.0f;
  ASSERT_EQ(tio_select_scaling_set(4), 0);
  ASSERT_EQ(tio_set_scaling_vector(0, 0.5f), 0);
  ASSERT_EQ(tio_get_scaling_vector(0, &v), 0);
  EXPECT_EQ(v, 0.5f);
  // Looks into the engine directly: the set chosen by the selection comes first, then the
  // component.
  EXPECT_EQ(engine::move_state().scaling.scalevec[4][0], 0.5f);
  EXPECT_EQ(tio_select_scaling_set(6), E_EXTENT);
  EXPECT_EQ(tio_get_scaling_reference(4, 0, &v), E_EXTENT);
  // A fitted move of axis 1 made a mimic move, read back segment by segment.
  for (float t : {0.0f, 30.0f}) {
    ASSERT_EQ(engine::addwayp(), 0);
    engine::move_state().cwayp->time = t;
  }
  engine::move_state().curves.fitted[1] = root::cseg_new(0.0f, 1.0f, 2.0f, 0.0f, 0.0f, 0.0f);
  ASSERT_EQ(tio_convert_to_mimic(0, 1.0f), 0);
  ASSERT_EQ(tio_select_mimic_curve(1), 0);
  ASSERT_EQ(tio_get_mimic_segment_value(2, &v), 0);
  // Value 2 of the segment is the third figure the curve was made with.
  EXPECT_FLOAT_EQ(v, 2.0f);
  EXPECT_EQ(tio_next_mimic_segment(), 0);
  // A second conversion of the same move is refused, and the refusal is kept as the last status.
  EXPECT_EQ(tio_convert_to_mimic(0, 1.0f), E_PARAMNUM);
  EXPECT_EQ(ctl_last_status(), E_PARAMNUM);
  // A segment set value by value is added to a mimic curve, here Cartesian
  // slot 2's (as an import builds them); a curve number past the slots is refused.
  const float seg[8] = {0.0f, 1.0f, 5.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  // The eight values build up one pending segment, which tio_start_mimic_edit then adds to the
  // curve it is given.
  for (int i = 0; i < 8; ++i) ASSERT_EQ(tio_set_mimic_segment_value(i, seg[i]), 0);
  // Adding 0x100 to a number addresses a Cartesian slot and not a rig axis, so this is slot 2.
  ASSERT_EQ(tio_start_mimic_edit(0x100 + 2), 0);
  ASSERT_EQ(tio_select_mimic_curve(0x100 + 2), 0);
  ASSERT_EQ(tio_get_mimic_segment_value(2, &v), 0);
  EXPECT_FLOAT_EQ(v, 5.0f);
  EXPECT_EQ(tio_start_mimic_edit(0x100 + 200), E_AXIS);
  EXPECT_FALSE(logged("Engine entry startmimicedit is not part of this build\n"));
  // The camera path's points are walked and edited.
  EXPECT_EQ(tio_select_bezier_path(0, 3), E_EXTENT);
  EXPECT_EQ(tio_first_bezier_point(), E_EXTENT);
  EXPECT_EQ(tio_velcopy(), E_MISC);  // no velocity paths: one (empty) list, as when locked
  EXPECT_FALSE(logged("Engine entry selbezpath is not part of this build\n"));
}

// ---- The golden transcript ----

TEST_F(EngineApi, AnEditSessionMatchesItsTranscript) {
  link_state().settings.measure_type = 1;  // centimetres
  EntryRecorder rec;
  record_every_entry(rec);
  // From here on log lines fall in among the entry calls, in the order they happen. The old sink
  // is kept, because the recorder is a local and must not stay installed after the test.
  LogSink* was = set_log_sink(&rec);
  // Closes each step with its name and status, below the calls and log lines it caused. It does
  // not assert, so a refusal becomes part of the transcript and the session carries on.
  const auto step = [&rec](const std::string& what, Status s) { rec.lines.push_back("= " + what + " " + std::to_string(s)); };
  float v = 0.0f;
  step("add", tio_add_waypoint_v());
  step("time", tio_set_waypoint_time_v(0.0f));
  step("position", tio_set_position_v(0, 12.5f));
  // 250 centimetres, which the engine takes as 2.5 metres.
  step("target", tio_set_target_distance_v(250.0f));
  step("add", tio_add_waypoint_v());
  step("time", tio_set_waypoint_time_v(48.0f));
  step("position", tio_set_position_v(1, -3.0f));
  step("tension", tio_set_tension(0, 0.5f));
  step("insert", tio_insert_waypoint_v());
  step("time", tio_set_position_time_v(0, 24.0f));
  step("first", tio_first_waypoint_v());
  step("next", tio_next_waypoint_v());
  step("next", tio_next_waypoint_v());
  // Two adds and one insert make three waypoints, so this third step runs past the end on purpose.
  step("next", tio_next_waypoint_v());
  step("point 1", tio_get_point_v(1));
  step("read position", tio_get_position_v(0, &v));
  step("read target", tio_get_target_distance_v(&v));
  step("read time", tio_get_waypoint_time_v(&v));
  step("notval", tio_set_notval_v(0, 100.0f));
  step("up fairing", tio_set_up_fairing(1, 20.0f));
  step("read up fairing", tio_get_up_fairing(1, &v));
  step("hold", tio_set_hold(1));
  // There is no such point; the refusal and whatever it logs belong to the expected text.
  step("point 9", tio_get_point_v(9));
  // Beyond both the two axes of the move and the 24 the engine knows, so no getax call is expected
  // for it.
  step("axis 40", getnthaxis_v(40));
  step("bezier", tio_select_bezier_path(0, 2));
  step("delete", tio_delete_waypoint_v());
  step("store axis 1", tio_store_axis_position_v(1));
  // Restored before the comparison, so that nothing logged from here on is added to the recorded
  // lines.
  set_log_sink(was);
  const std::string path = std::string(LINK_GOLDEN_DIR) + "/engine_edit_session.txt";
  // Compares the whole list, so an extra call, a missing one or a changed order fails as well as a
  // wrong figure.
  tavix::testing::expect_golden(rec.lines, path);
}

}  // namespace
}  // namespace tavix::link
