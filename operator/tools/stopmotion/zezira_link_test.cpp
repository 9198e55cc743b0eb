/*
 * Drives the Zezira link from both ends: requests go straight into the handler with a rig of plain
 * values behind it, and whole conversations run over a pseudo-terminal standing in for the serial
 * line. The fixture points the service table at its own fields, so a test sets the rig's state
 * there and reads back what a request did. Port tests map the pty to a Com number before opening
 * it, then alternate polling and reading, because both ends live on one thread. Log lines are
 * gathered in one string and searched for the messages the operator would see.
 */
#include "operator/tools/stopmotion/zezira_link.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/log.h"
#include "platform/devices/serial_line.h"
#include "testing/held_pty.h"
#include "testing/line_speed.h"

namespace tavix::tools {
namespace {

using namespace std::chrono_literals;

// Lines are joined as they come, with no separator added, so a search for "\n" finds only a
// newline the message itself carried.
class LogLines : public LogSink {
 public:
  // The log class is ignored: a search finds a message whatever level it was written at.
  void write(LogClass, std::string_view line) override { text += line; }
  std::string text;
};

// An incoming frame: "DF", type, code, the value text padded to 16 bytes.
std::string in_frame(char type, char code, const std::string& value) {
  std::string f = std::string("DF") + type + code + value;
  // The resize also cuts: a value over 12 characters would lose its end, as the four header
  // characters count towards the 16.
  f.resize(kZeziraFrameSize, ' ');
  return f;
}

// Expected frames come from zezira_frame itself, so the port tests prove the transport, and only
// the golden-frame test pins the layout.
std::string out_frame(char type, char code, const std::string& text) {
  const ZeziraFrame f = zezira_frame(type, code, text);
  return std::string(f.data(), f.size());
}

// A rig of plain values behind the request table; what the requests did.
class ZeziraTest : public ::testing::Test {
 protected:
  // The services capture this fixture, so TearDown has to reset them before its fields go away.
  // The sink is swapped first, so that whatever the reset logs lands in log_.
  void SetUp() override {
    previous_ = set_log_sink(&log_);
    reset_zezira_link();
    ZeziraServices& s = zezira_services();
    s.current_frame = [this] { return frame_; };
    s.set_current_frame = [this](float f) { frame_ = f; };
    s.run_state = [this] { return run_state_; };
    s.step_prep = [this] { done_.push_back("step from " + std::to_string(static_cast<int>(frame_))); };
    s.shoot = [this] { done_.push_back("shoot"); };
    s.turnover = [this] { done_.push_back("turnover"); };
    s.stop = [this] { done_.push_back("stop"); };
    s.set_frame_increment = [this](int n) { increment_ = n; };
    s.move_start = [] { return 1.0f; };
    // With a start of 1 and an end of 12, the request table expects "12" for 'S' 'E' and 12 - 1 =
    // "11" for 'S' 'L'.
    s.move_end = [] { return 12.0f; };
    s.interocular = [] { return 0.065; };
    s.camera_speed = [] { return 24.0f; };
    // Only the low part is expected back: 0x10004 is answered as "Error 4".
    s.error_number = [] { return 0x10004; };
    s.right_eye = [] { return true; };
  }
  void TearDown() override {
    reset_zezira_link();
    reset_zezira_services();
    ::unsetenv("TAVIX_SERIAL_PORTS");
    // Restored last, while log_ still exists; a sink left pointing into a dead fixture would be
    // written to by the next log line.
    set_log_sink(previous_);
  }
  // The pty as Com`n`.
  void map_port(int n) {
    // The map counts from 0 while Com names count from 1: Com3 is entry "2=".
    const std::string map = std::to_string(n - 1) + "=" + pty_.slave;
    ::setenv("TAVIX_SERIAL_PORTS", map.c_str(), 1);
  }
  void peer_writes(const std::string& bytes) {
    ASSERT_EQ(::write(pty_.master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Polls until the peer has `want` or 5 s pass.
  std::string poll_until(const std::string& want) {
    // Everything read is kept and returned, so a caller can compare the whole exchange and see
    // unexpected frames too.
    std::string got;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (got.find(want) == std::string::npos && std::chrono::steady_clock::now() < end) {
      zezira_poll();
      // The short wait gives the link its next poll soon; waiting the full time here would stall
      // it, since nothing else polls.
      got += pty_.read_until(want, 20ms);
    }
    return got;
  }

  LogLines log_;
  LogSink* previous_ = nullptr;
  testing::HeldPty pty_;
  // Starts at 12 so that the status reply is "SF12", the same text as the golden frame.
  float frame_ = 12.0f;
  int run_state_ = 1;
  int increment_ = 1;
  // Actions in the order they were asked for; tests clear it between requests.
  std::vector<std::string> done_;
};

TEST_F(ZeziraTest, TheStatusOfFrameTwelveIsTheGoldenFrame) {
  const std::string f = out_frame('S', 'F', "12");
  ASSERT_EQ(f.size(), 16u);
  EXPECT_EQ(f.substr(0, 14), "FDSF12        ");
  char x = 0;
  // For "FDSF12" the XOR runs 0x46, 0x02, 0x51, 0x17, 0x26, 0x14; the eight padding spaces cancel
  // in pairs, so byte 14 is 0x14.
  for (int i = 0; i < 14; ++i) x = static_cast<char>(x ^ f[static_cast<std::size_t>(i)]);
  EXPECT_EQ(f[14], x);
  EXPECT_EQ(f[15], 'X');
  // Longer text is cut at ten characters.
  EXPECT_EQ(out_frame('S', 'X', "Error 12345678").substr(4, 10), "Error 1234");
}

TEST_F(ZeziraTest, RequestsActAndAnswerAsTheirTablesSay) {
  struct Case {
    std::string frame;
    bool send;
    std::string reply;  // type, code and text as "SF12"
    std::string done;   // what the rig was asked, "" nothing
  };
  // The rows share one rig, so order counts: the increment "2" comes before the refused "0.5", and
  // no accepted go-to appears, which keeps the current frame at 12 throughout.
  const std::vector<Case> cases = {
      {in_frame('S', 'F', "0"), true, "SF12", ""},
      {in_frame('S', 'A', ""), true, "SANot Done", ""},
      {in_frame('S', 'B', ""), true, "SB1", ""},
      {in_frame('S', 'E', ""), true, "SE12", ""},
      {in_frame('S', 'L', ""), true, "SL11", ""},
      {in_frame('S', 'I', ""), true, "SI 0.065", ""},
      {in_frame('S', 'V', ""), true, "SV24.000", ""},
      {in_frame('S', 'X', ""), true, "SXError 4", ""},
      {in_frame('S', 'Y', ""), true, "SYRight", ""},
      {in_frame('S', 'v', ""), true, "Sv1.100", ""},
      {in_frame('S', 'S', ""), true, "SSR_GRDY", ""},
      {in_frame('S', 'Q', ""), true, "SQNack", ""},
      {in_frame('C', 'S', ""), false, "", "shoot"},
      {in_frame('C', 'T', ""), false, "", "turnover"},
      {in_frame('C', 'X', ""), false, "", "stop"},
      {in_frame('C', 'Z', ""), true, "CZNack", ""},
      {in_frame('P', 'P', "2"), false, "", ""},
      {in_frame('P', 'Q', "2"), true, "PQNack", ""},
      {in_frame('Q', 'Q', ""), true, "QQNack", ""},
      // Values that are no frame or increment are refused.
      {in_frame('C', 'F', "1e300"), true, "CFNack", ""},
      {in_frame('C', 'F', "nan"), true, "CFNack", ""},
      {in_frame('P', 'P', "0.5"), false, "", ""},
  };
  for (const Case& c : cases) {
    done_.clear();
    const ZeziraReply r = zezira_handle_frame(c.frame);
    EXPECT_EQ(r.send, c.send) << c.frame;
    // Type, code and text are compared only for a reply that is sent; without one they carry no
    // meaning.
    if (r.send) {
      EXPECT_EQ(std::string() + r.type + r.code + r.text, c.reply) << c.frame;
    }
    EXPECT_EQ(done_.empty() ? "" : done_.front(), c.done) << c.frame;
  }
  EXPECT_EQ(frame_, 12.0f);  // no refused frame moved it
  EXPECT_EQ(increment_, 2);  // "2" taken, "0.5" refused after it
  EXPECT_NE(log_.text.find("Got an S packet from Zezira I did not understand - DFSQ"), std::string::npos);
  EXPECT_NE(log_.text.find("Got a C packet from Zezira I did not understand - DFCZ"), std::string::npos);
}

TEST_F(ZeziraTest, AFrameToGoToKeepsItsFractionAndStepsOnlyFromIdle) {
  ZeziraReply r = zezira_handle_frame(in_frame('C', 'F', "25.5"));
  EXPECT_EQ(std::string() + r.type + r.code + r.text, "CFAck");
  EXPECT_EQ(frame_, 25.0f);
  EXPECT_FLOAT_EQ(zezira_link().sub_frame, 0.5f);
  // The step lambda reads frame_ when called, so "step from 25" also proves the frame was set
  // before the step was prepared.
  EXPECT_EQ(done_, std::vector<std::string>{"step from 25"});
  // Busy: the frame is taken, no step is prepared.
  run_state_ = 7;
  done_.clear();
  r = zezira_handle_frame(in_frame('C', 'F', "30"));
  EXPECT_EQ(r.text, "Ack");
  EXPECT_EQ(frame_, 30.0f);
  EXPECT_TRUE(done_.empty());
  // The increment, truncated, with no reply.
  EXPECT_FALSE(zezira_handle_frame(in_frame('P', 'P', "2.9")).send);
  EXPECT_EQ(increment_, 2);
}

TEST_F(ZeziraTest, RunStatesHaveTheirNamesAndOthersAreLogged) {
  const std::vector<std::pair<int, std::string>> names = {{1, "R_GRDY"}, {2, "R_OTHER"}, {3, "R_GRDY"},
                                                          {4, "R_RRDY"}, {5, "R_GOIN"},  {6, "R_PRER"},
                                                          {7, "R_RUNN"}, {8, "R_PSTR"},  {40, "R_OTHER"}};
  // States 1 and 3 share a name, and 2 is a known state that reads as R_OTHER just like the
  // unknown 40.
  for (const auto& [state, name] : names) EXPECT_EQ(zezira_state_name(state), name) << state;
  EXPECT_NE(log_.text.find("Zezira got state OTHER from runstate 40\n"), std::string::npos);
}

TEST_F(ZeziraTest, NoiseSplitsAndRunsOfFramesAreAssembled) {
  ZeziraReceiver rx;
  std::string frame;
  const std::string a = in_frame('S', 'F', "1");
  const std::string b = in_frame('C', 'F', "7");
  // Junk before a frame, the frame split in three (a lone 'D' last).
  EXPECT_FALSE(rx.add("xx\x01Q", 4, frame));
  // The lone 'D' may be the start of a frame, so the receiver must keep it although the "zz"
  // before it is dropped.
  EXPECT_FALSE(rx.add(("zz" + a.substr(0, 1)).data(), 3, frame));
  EXPECT_FALSE(rx.add(a.data() + 1, 6, frame));
  // The pieces are 1 + 6 + 9 = 16 bytes, so the frame completes on exactly this call.
  EXPECT_TRUE(rx.add(a.data() + 7, a.size() - 7, frame));
  EXPECT_EQ(frame, a);
  // Two frames in one read: both come out.
  const std::string two = a + b;
  EXPECT_TRUE(rx.add(two.data(), two.size(), frame));
  EXPECT_EQ(frame, a);
  // No new bytes are given: the second frame was already buffered by the 32-byte add.
  EXPECT_TRUE(rx.next(frame));
  EXPECT_EQ(frame, b);
  EXPECT_FALSE(rx.next(frame));
  // A NUL ends the frame's text.
  std::string nul = in_frame('S', 'F', "");
  nul[6] = '\0';
  EXPECT_TRUE(rx.add(nul.data(), nul.size(), frame));
  // Six characters remain: the four of the header and the two spaces before the NUL at index 6.
  EXPECT_EQ(frame, "DFSF  ");
  // 64 bytes of "DF" starts without a whole frame in reach: emptied.
  const std::string junk(70, 'D');
  EXPECT_FALSE(rx.add(junk.data(), junk.size(), frame));
  EXPECT_EQ(rx.buffered(), 0u);
}

TEST_F(ZeziraTest, ThePortSettingNamesAPortOrNone) {
  // "None" counts by its beginning, case and a space before the digits do not matter, and a number
  // too large for an int must give -1 rather than wrap into the valid range.
  const std::vector<std::pair<std::string, int>> cases = {
      {"Com3", 3}, {"COM 12", 12}, {"none", 0}, {"None of them", 0}, {"Com", -1}, {"", -1},
      {"Com0", -1}, {"Com21", -1}, {"Com99999999999999999999", -1}, {"Com20", 20}};
  for (const auto& [text, port] : cases) EXPECT_EQ(zezira_port_from_setting(text), port) << text;
  zezira_open_port("Serial");
  EXPECT_NE(log_.text.find("Incorrect Zezira serial port, should be Com1 to Com20, not Serial\n"), std::string::npos);
  zezira_open_port("None");
  EXPECT_NE(log_.text.find("No serial port defined for Zezira\n"), std::string::npos);
  EXPECT_FALSE(zezira_link().port.is_open());
}

TEST_F(ZeziraTest, APeerOnThePortGetsRepliesAtFiftySevenSixHundredRaw) {
  ASSERT_FALSE(pty_.slave.empty());
  map_port(3);
  zezira_open_port("COM3");
  ASSERT_TRUE(zezira_link().port.is_open()) << log_.text;
  EXPECT_NE(log_.text.find("Opened Serial port Com3 OK\n"), std::string::npos);
  const termios t = pty_.line();
  EXPECT_EQ(testing::line_speed(pty_.master), 57600);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);

  zezira_tell_version();
  // 'X' closes a frame and occurs nowhere earlier in this one, so reading up to it yields the
  // whole message.
  EXPECT_EQ(pty_.read_until("X", 5s), out_frame('S', 'v', "v1.1"));
  // Noise, then a frame split over two writes; then a status request.
  const std::string go = in_frame('C', 'F', "25.5");
  // Four noise bytes and 9 of the frame's 16 arrive first; the poll between the writes must hold
  // them until the other 7 come.
  peer_writes("\r\nab" + go.substr(0, 9));
  zezira_poll();
  peer_writes(go.substr(9) + in_frame('S', 'F', ""));
  const std::string got = poll_until(out_frame('S', 'F', "25"));
  // The status says 25, so the go-to was acted on before the request behind it. Equality also
  // rules out any additional frame.
  EXPECT_EQ(got, out_frame('C', 'F', "Ack") + out_frame('S', 'F', "25")) << log_.text;
  EXPECT_NE(log_.text.find("Got Zezira command - DFCF25.5"), std::string::npos);
}

TEST_F(ZeziraTest, APortThatGoesAwayIsClosedAndReportedOnce) {
  ASSERT_FALSE(pty_.slave.empty());
  map_port(5);
  ASSERT_TRUE(zezira_open_serial(4));
  ::close(pty_.master);
  // The old descriptor number may be reused by the next open, so it must not be closed or written
  // to again.
  pty_.master = -1;
  // Closing the master hangs up the slave; a few polls are allowed for the link to notice.
  for (int i = 0; i < 5 && zezira_link().port.is_open(); ++i) zezira_poll();
  EXPECT_FALSE(zezira_link().port.is_open());
  zezira_poll();
  // With the port closed, neither this send nor the poll before it may report the loss a second
  // time.
  zezira_tell_done();
  const std::string line = "The Zezira port Com5 is no longer accessible";
  // The first and last occurrence coincide when the line is there once, but also when it is
  // absent, hence the check that follows.
  EXPECT_EQ(log_.text.find(line), log_.text.rfind(line)) << log_.text;
  EXPECT_NE(log_.text.find(line), std::string::npos) << log_.text;
  // A port that cannot be opened is said so, and start refuses.
  ::setenv("TAVIX_SERIAL_PORTS", "6=/nonexistent/tty", 1);
  // Com7 is entry 6 of the map just set, a path that does not exist, so the start must fail before
  // its callback runs.
  zezira_link().port_number = 7;
  bool started = false;
  EXPECT_FALSE(zezira_start_control({[&] { started = true; }}));
  EXPECT_FALSE(started);
  EXPECT_NE(log_.text.find("Failed to open the selected port Com7"), std::string::npos);
  EXPECT_NE(log_.text.find("Failed to open Zezira port"), std::string::npos);
}

}  // namespace
}  // namespace tavix::tools
