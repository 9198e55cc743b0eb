// The network-direct settings files: the reader's judgement of each item,
// the writers' text, and their files replaced whole.

#include "operator/remote/nwd_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "operator/shell/shell_test_support.h"
#include "testing/corruption_sweep.h"
#include "testing/temp_dir.h"

namespace tavix::remote {
namespace {

// Line numbers in the tests count from 0: addresses 0 to 7, buffer 8, boards 9 to 16, TrigAll 17,
// then VYQ, SUB, GWY, Mimbuf, UnsyncTriggers and Boardsync at 18 to 23. Mask, gateway and both
// buffer sizes differ from their factory values, so a fallback shows.
const char* const kGood =
    "192.168.1.10\n192.168.1.11\n192.168.1.12\n10.0.0.4\n192.168.1.14\n192.168.1.15\n192.168.1.16\n192.168.1.17\n"
    "Buffer is 12\n"
    "2Y\n3N\n1\n1\n1\n1\n1\n1\n"
    "TrigAll 1\n"
    "VYQ is 192.168.1.99\nSUB is 255.255.255.0\nGWY is 192.168.1.254\nMimbuf is 5\nUnsyncTriggers 1\nBoardsync 1\n";

// Replaces one line and keeps the line count, so the items after it stay at their positions.
std::string with_line(int line, const std::string& text) {
  std::istringstream in(kGood);
  std::string out, l;
  for (int i = 0; std::getline(in, l); ++i) out += (i == line ? text : l) + "\n";
  return out;
}

// Lines by class: the console-only lines are status lines.
class ClassedLog : public LogSink {
 public:
  // Installs itself and remembers the sink it displaced, which the destructor puts back; objects
  // of this class must therefore be destroyed in reverse order of creation.
  ClassedLog() : previous_(set_log_sink(this)) {}
  ~ClassedLog() override { set_log_sink(previous_); }
  void write(LogClass cls, std::string_view line) override {
    (cls == LogClass::Status ? console : logged).emplace_back(line);
  }
  // Declared ahead of previous_ so that both lists exist before its initializer installs this
  // sink.
  std::vector<std::string> logged, console;

 private:
  LogSink* previous_;
};

bool has(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

bool has_line(const shell::RecordingLog& log, const std::string& text) {
  return std::any_of(log.lines.begin(), log.lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Read in binary so that comparisons see the exact bytes the writers left.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(NwdSettingsRead, AGoodFileFillsEveryItem) {
  nwd::Record r{};
  NwdReadOptions o;
  o.vyq_nwd_board = o.vyq_nwd_link = true;
  EXPECT_EQ(nwd_read_settings_text(kGood, o, r), 8);
  // Offset 24 is the fourth node, at 8 for each address.
  EXPECT_EQ(nwd::address16(r, nwd::node_address + 24), (nwd::Address{10, 0, 0, 4}));
  EXPECT_EQ(nwd::i16(r, nwd::network_buffer), 12);
  // "2Y" is stored as 1 and "3N" as 2, one less than the written count.
  EXPECT_EQ(nwd::i32(r, nwd::boards), 1);
  EXPECT_EQ(nwd::i32(r, nwd::boards + 4), 2);
  EXPECT_EQ(r[nwd::in_use], 1);
  EXPECT_EQ(r[nwd::in_use + 1], 0);
  EXPECT_EQ(nwd::i32(r, nwd::trigger_all), 1);
  EXPECT_EQ(nwd::address16(r, nwd::vyq_address), (nwd::Address{192, 168, 1, 99}));
  EXPECT_EQ(r[nwd::vyq_present], 1);
  EXPECT_EQ(r[nwd::vyq_network_link], 1);
  EXPECT_EQ(nwd::address16(r, nwd::subnet_mask), (nwd::Address{255, 255, 255, 0}));
  EXPECT_EQ(nwd::address16(r, nwd::gateway), (nwd::Address{192, 168, 1, 254}));
  EXPECT_EQ(nwd::i16(r, nwd::mimic_buffer), 5);
  EXPECT_EQ(nwd::i32(r, nwd::unsync_triggers), 1);
  EXPECT_EQ(nwd::i32(r, nwd::board_sync), 1);

  // CR LF line ends read as LF; without the rig I/O key its line is passed over.
  std::string crlf;
  for (char c : std::string(kGood)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  nwd::Record r2{};
  EXPECT_EQ(nwd_read_settings_text(crlf, {}, r2), 8);
  nwd::Record expect{};
  (void)nwd_read_settings_text(kGood, {}, expect);
  // Compares the whole record, so a stray CR that changed any item would show, not only one in the
  // fields named above.
  EXPECT_EQ(r2, expect);
  EXPECT_EQ(r2[nwd::vyq_present], 0);
}

TEST(NwdSettingsRead, BadAddressLinesKeepTheFactoryAddressWithTheirLine) {
  struct Case {
    const char* line;
    const char* logged;  // in the log; empty: nothing logged
    bool console_only;
    nwd::Address expect;
  };
  const Case cases[] = {
      {"192.168.1.5", "Head 1 ip address is 192.168.1.5", false, {192, 168, 1, 5}},
      {"192.168..5", "ip address for head 1 has contiguous . separators", false, {192, 168, 1, 236}},
      {"192.168.1", "ip address for head 1 has insufficient . separators", false, {192, 168, 1, 236}},
      {"192.1680.1.5", "part of ip address for head 1 is out of range", false, {192, 168, 1, 236}},
      {"300.1.1.1", "part of ip address for head 1 is out of range", true, {192, 168, 1, 236}},
      {"19a.168.1.5", "part of ip address for head 1 is out of range", false, {192, 168, 1, 236}},
      {"192.168.100.1000", "ip address for head 1 is too long", false, {192, 168, 1, 236}},
  };
  for (const Case& c : cases) {
    // A new sink for each case, so lines from the case before cannot satisfy this one.
    ClassedLog log;
    // The reader logs its findings at level 1, so the verbosity is raised for the test and set to
    // 0 again at the end.
    set_log_verbosity(1);
    nwd::Record r{};
    const int n = nwd_read_settings_text(with_line(0, c.line), {}, r);
    EXPECT_EQ(n, c.expect[3] == 236 ? 7 : 8) << c.line;
    EXPECT_EQ(nwd::address16(r, nwd::node_address), c.expect) << c.line;
    // The console-only line is a status line: never in the output log.
    EXPECT_EQ(has(log.logged, c.logged), !c.console_only) << c.line;
    EXPECT_EQ(has(log.console, c.logged), c.console_only) << c.line;
    // The rejected line still used up its place, so the second address goes to the second node.
    EXPECT_EQ(nwd::address16(r, nwd::node_address + 8), (nwd::Address{192, 168, 1, 11})) << c.line;
  }
  set_log_verbosity(0);
}

TEST(NwdSettingsRead, BufferBoardsAndKeyedLinesByTheirLengths) {
  // at is an offset into the record, and i32 tells whether the item there is read as 32 or 16
  // bits.
  struct Case {
    int line;
    const char* text;
    std::size_t at;
    int expect;
    bool i32;
  };
  // Both wrong lengths and wrong values are covered. "Buffer is 100" is judged as 14 and fits
  // neither accepted length, while "Mimbuf is 9" has the right length but lies above 8, so it
  // gives 2.
  const Case cases[] = {
      {8, "Buffer is 7", nwd::network_buffer, 7, false},
      {8, "Buffer is 25", nwd::network_buffer, 25, false},
      {8, "Buffer is 0", nwd::network_buffer, 10, false},
      {8, "Buffer is 100", nwd::network_buffer, 10, false},
      {9, "4Y", nwd::boards, 0, true},     // four boards is not a choice: one
      {9, "2Y", nwd::boards, 1, true},
      {9, "2", nwd::boards, 1, true},
      {9, "2YY", nwd::boards, 0, true},    // too long: the factory value
      {17, "TrigAll 7", nwd::trigger_all, 0, true},
      {21, "Mimbuf is 9", nwd::mimic_buffer, 2, false},
      {21, "Mimbuf is 0", nwd::mimic_buffer, 0, false},
      {22, "UnsyncTriggers 2", nwd::unsync_triggers, 0, true},
      {23, "Boardsync x", nwd::board_sync, 0, true},
  };
  for (const Case& c : cases) {
    nwd::Record r{};
    (void)nwd_read_settings_text(with_line(c.line, c.text), {}, r);
    EXPECT_EQ(c.i32 ? nwd::i32(r, c.at) : nwd::i16(r, c.at), c.expect) << c.text;
  }
  // In-use flags: "2Y" sets, a lone "2" leaves the flag as it was.
  nwd::Record r{};
  // Set beforehand because the factory values do not touch this flag; a 1 afterwards shows that
  // the lone "2" left it alone.
  r[nwd::in_use] = 1;
  (void)nwd_read_settings_text(with_line(9, "2"), {}, r);
  EXPECT_EQ(r[nwd::in_use], 1);
  (void)nwd_read_settings_text(with_line(9, "2N"), {}, r);
  EXPECT_EQ(r[nwd::in_use], 0);
}

TEST(NwdSettingsRead, ABadKeyedAddressKeepsItsFactoryValueAndReadingGoesOn) {
  shell::RecordingLog log;
  set_log_verbosity(1);
  nwd::Record r{};
  (void)nwd_read_settings_text(with_line(19, "SUB is 255.300.0.0"), {}, r);
  EXPECT_EQ(nwd::address16(r, nwd::subnet_mask), (nwd::Address{255, 255, 0, 0}));
  // In a keyed line a value above 255 is logged like the other faults, not on the console only as
  // for a node address.
  EXPECT_TRUE(has_line(log, "Nwdirect.ini  S  line has part of ip address out of range - using factory setting\n"));
  // The lines after it are still read.
  EXPECT_EQ(nwd::address16(r, nwd::gateway), (nwd::Address{192, 168, 1, 254}));
  EXPECT_EQ(nwd::i32(r, nwd::board_sync), 1);
  (void)nwd_read_settings_text(with_line(20, "GWY is 192.168.1.254.12345"), {}, r);
  // The address part alone has 19 characters, so the line is judged as 27 against a limit of 23.
  // The length has to be what rejects it, since the parser stops after the fourth part.
  EXPECT_TRUE(has_line(log, "Nwdirect.ini  G  line too long - using factory setting\n"));
  set_log_verbosity(0);
}

TEST(NwdSettingsFiles, SaveWritesEighteenFixedAndSixKeyedLinesAndReadsBack) {
  testing::TempDir dir;
  nwd::Record r{};
  (void)nwd_read_settings_text(kGood, {true, false}, r);
  // The reader would accept 30 but the writer's limit is 25, so the clamp must show both in the
  // record and in the file.
  nwd::put16(r, nwd::network_buffer, 30);
  ASSERT_TRUE(nwd_write_ini(dir.path().string(), r));
  EXPECT_EQ(nwd::i16(r, nwd::network_buffer), 25);  // clamped in the record too
  const std::string text = slurp(dir.file("Nwdirect.ini"));
  // Eight addresses, the buffer line, eight board lines and TrigAll make eighteen; six keyed lines
  // follow.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 24);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.find("\nBuffer is 25\n2Y\n3N\n1N\n"), std::string::npos);
  EXPECT_NE(text.find("\nTrigAll 1\nVYQ is 192.168.1.99\nSUB is 255.255.255.0\nGWY is 192.168.1.254\nMimbuf is 5\n"
                      "UnsyncTriggers 1\nBoardsync 1\n"),
            std::string::npos);
  nwd::Record back{};
  EXPECT_EQ(nwd_read_ini(dir.path().string(), false, {true, false}, back), 8);
  // Whole records can be compared because the clamp was stored back into r, and because the heads
  // without a flag were 0 in r and are written with "N".
  EXPECT_EQ(back, r);
  // An existing file of another spelling is the one read and replaced.
  std::filesystem::rename(dir.file("Nwdirect.ini"), dir.file("NWDirect.ini"));
  ASSERT_TRUE(nwd_write_ini(dir.path().string(), r));
  // Holds only on a file system that tells upper from lower case; there it shows that no second
  // file was made beside the renamed one.
  EXPECT_FALSE(std::filesystem::exists(dir.file("Nwdirect.ini")));
  EXPECT_EQ(nwd_read_ini(dir.path().string(), false, {}, back), 8);
  EXPECT_EQ(nwd_read_ini(dir.path().string(), true, {}, back), -1);  // no session file
}

TEST(NwdSettingsFiles, HeadSelectionWritersKeepTheBackupAndNeverEmptyTheFile) {
  testing::TempDir dir;
  const std::string folder = dir.path().string();
  {
    // The unnamed stream is destroyed at the end of this statement, which closes the file before
    // anything reads it.
    std::ofstream(dir.file("Nwdirect.ini")) << kGood;
  }
  // The session copy: lines 1 and 3 chosen, the rest filled.
  ASSERT_TRUE(nwd_write_session_ini(folder, {1, 3}));
  const std::string session = slurp(dir.file("Nwdsession.ini"));
  // The two chosen addresses fill slots 0 and 1, so the fillers start at 53.53.53.2.
  EXPECT_EQ(session.substr(0, session.find("Buffer")),
            "192.168.1.11\n10.0.0.4\n53.53.53.2\n53.53.53.3\n53.53.53.4\n53.53.53.5\n53.53.53.6\n53.53.53.7\n");
  // "3N" and the first "1" are the board lines of the chosen heads; the other six are fillers.
  // TrigAll follows directly, copied from the settings file.
  EXPECT_NE(session.find("Buffer is 12\n3N\n1\n1\n1\n1\n1\n1\n1\nTrigAll 1\n"), std::string::npos);

  // Saving the session's heads back: their addresses and boards in their lines, SUB and GWY kept.
  nwd::Record r{};
  (void)nwd_read_settings_text(kGood, {}, r);
  // Node 0 of the record is the session's first head. With {2} selected it must land on the third
  // address line, and its stored 2 must come out as "3Y".
  nwd::put_address16(r, nwd::node_address, {10, 1, 1, 1});
  nwd::put32(r, nwd::boards, 2);
  ASSERT_TRUE(nwd_write_ini_with_backup(folder, {2}, r));
  EXPECT_EQ(slurp(dir.file("Nwdirect.bak")), kGood);
  const std::string saved = slurp(dir.file("Nwdirect.ini"));
  EXPECT_NE(saved.find("192.168.1.11\n10.1.1.1\n10.0.0.4\n"), std::string::npos);
  // The unselected "1" keeps its form, with no flag added.
  EXPECT_NE(saved.find("2Y\n3N\n3Y\n1\n"), std::string::npos);
  EXPECT_NE(saved.find("SUB is 255.255.255.0\nGWY is 192.168.1.254\n"), std::string::npos);

  ASSERT_TRUE(nwd_write_in_use_flags(folder, {0, 3}));
  // Each board line gets a flag here: the third goes from "3Y" to "3N", and the bare "1" lines
  // gain a "Y" or an "N".
  EXPECT_NE(slurp(dir.file("Nwdirect.ini")).find("Buffer is 12\n2Y\n3N\n3N\n1Y\n1N\n"), std::string::npos);

  // A backup too short for its board lines: the settings file stays whole.
  {
    // Two addresses need a buffer line and two board lines, five in all; this file has four.
    std::ofstream(dir.file("Nwdirect.ini")) << "192.168.1.10\n192.168.1.11\nBuffer is 10\n2Y\n";
  }
  shell::RecordingLog log;
  EXPECT_FALSE(nwd_write_ini_with_backup(folder, {0}, r));
  EXPECT_FALSE(nwd_write_in_use_flags(folder, {0}));
  EXPECT_TRUE(has_line(log, "Nwdirect.bak is corrupt (too few lines)\n"));
  EXPECT_EQ(slurp(dir.file("Nwdirect.ini")), "192.168.1.10\n192.168.1.11\nBuffer is 10\n2Y\n");
  EXPECT_FALSE(nwd_write_session_ini(folder, {0}));
  EXPECT_TRUE(has_line(log, "Nwdirect.ini has insufficient tavixboards lines\n"));
  // The session file generated earlier in this test is gone too: it is emptied before the settings
  // file is checked.
  EXPECT_EQ(slurp(dir.file("Nwdsession.ini")), "");
}

TEST(NwdSettingsRead, SurvivesEveryCutAndPatchOfAGoodFile) {
  const std::string good = kGood;
  const std::vector<std::uint8_t> bytes(good.begin(), good.end());
  const NwdReadOptions o{true, true};
  // An ASSERT that fails leaves only this lambda, so the sweep itself goes on to its next input.
  auto check = [&](std::span<const std::uint8_t> b, const std::string& what) {
    nwd::Record r{};
    // The size is passed on explicitly, so a zero byte patched into the text does not end it
    // early.
    const int n = nwd_read_settings_text(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), o, r);
    ASSERT_GE(n, 0) << what;
    ASSERT_LE(n, 8) << what;
    const int buffer = nwd::i16(r, nwd::network_buffer);
    // The reader's own range, which is wider than the 1 to 25 that the writers keep.
    ASSERT_TRUE(buffer >= 1 && buffer <= 99) << what;
    for (int i = 0; i < 8; ++i) {
      ASSERT_TRUE(nwd::i32(r, nwd::boards + 4 * static_cast<std::size_t>(i)) >= 0 &&
                  nwd::i32(r, nwd::boards + 4 * static_cast<std::size_t>(i)) <= 2)
          << what;
      for (int v : nwd::address16(r, nwd::node_address + 8 * static_cast<std::size_t>(i))) ASSERT_TRUE(v >= 0 && v <= 255) << what;
    }
    ASSERT_TRUE(nwd::i16(r, nwd::mimic_buffer) >= 0 && nwd::i16(r, nwd::mimic_buffer) <= 8) << what;
  };
  testing::for_each_cut(bytes, check);
  // The patch bytes hit different rules: '.' and the line feed move the part and line boundaries,
  // '9' pushes numbers out of range, and 0x00 and 0xFF are bytes that digit must turn down.
  testing::for_each_patch(bytes, 0, bytes.size(), check, {0x00, '.', '\n', '9', 'Y', 0xFF});
}

}  // namespace
}  // namespace tavix::remote
