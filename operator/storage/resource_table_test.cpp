/*
 * Drives the resource tables as the operator program does: set defaults, read key lines, then look
 * at the bound variables, the written text and the log. The tables are bound to program-wide
 * settings and template records that outlive a test, so a test that relies on default values
 * applies them first and one test's leftovers do not reach the next. Small local tables cover key
 * matching and array output where exact entries matter. Later tests check the bindings of the real
 * tables, and that files written from them read back without complaint. The text conversion of
 * kine params is checked here too.
 */
#include "operator/storage/resource_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <functional>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "common/blank.h"
#include "common/log.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/kine_param_text.h"
#include "testing/seeded_random.h"
#include "testing/temp_dir.h"

namespace tavix::storage {
namespace {

// Collects log lines so a test can see what was reported.
struct LogCapture : LogSink {
  // Lines are appended with nothing between them, so the "\n" in an expected message is part of
  // the message itself.
  std::string text;
  LogSink* old;
  // set_log_sink hands back the sink it replaces, which the destructor puts back. Captures must
  // therefore end in reverse order of their making, as scoped locals do. `text` is declared first,
  // so it exists before the sink is installed, and the destructor body restores the old sink
  // before `text` is destroyed.
  LogCapture() : old(set_log_sink(this)) {}
  ~LogCapture() override { set_log_sink(old); }
  void write(LogClass, std::string_view line) override { text.append(line); }
};

class MainTable : public ::testing::Test {
 protected:
  // The settings are one program-wide object, not part of the fixture, so values read by an
  // earlier test would still be there without this.
  void SetUp() override { set_resource_defaults(main_resources()); }
  // "Tavix.ini" is just the name shown in messages and no such file is opened. Include lines look
  // in the temporary folder, where a test puts its own files. A limit of 0 reads the whole text.
  int read(const std::string& text) {
    std::istringstream in(text);
    return read_resources(in, main_resources(), "Tavix.ini", 0, dir_.path());
  }
  // A reference to the variables the table is bound to, so the effect of each read shows here
  // without fetching the settings again.
  MainSettings& s = main_settings();
  testing::TempDir dir_;
};

TEST_F(MainTable, DefaultsResolveOptionNamesAndBlanks) {
  EXPECT_EQ(s.RobotInterface, 1);  // "UDP"
  EXPECT_EQ(s.Boards, 2);
  EXPECT_EQ(s.SoftAxes, -1);
  EXPECT_EQ(s.ConfigDir, "configs\\");
  EXPECT_EQ(s.KillRtConsole, 2);
  EXPECT_FLOAT_EQ(s.PrePostRollWarning, 0.75f);
  EXPECT_TRUE(s.PostCheck);
  EXPECT_FALSE(s.IpadInterface);
  EXPECT_EQ(s.RootServerName, "localhost");
  // The axis table's lookup arrays have no count and a "  " default: blank.
  set_resource_defaults(axis_resources());
  // The lower-case key also checks that look-up ignores case, since the rewrite of the table's key
  // elsewhere uses "Name".
  const ResourceEntry* name = find_resource(axis_resources(), "name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(resource_text(*name), "Axis");
  EXPECT_FLOAT_EQ(resource_float(*find_resource(axis_resources(), "Minimum Limit")), -100.0f);
}

// One text to read from fresh defaults: `bad` is the expected count of bad lines, `holds` judges
// the settings afterwards, and a null `logged` leaves the log unchecked.
struct LineCase {
  const char* text;
  int bad;
  std::function<bool(const MainSettings&)> holds;
  const char* logged = nullptr;  // a line the read logs, when it matters
};

// What each value gives its setting, as files written over the years expect:
// a bool is true only for TRUE, a number is read whatever its option list,
// a word is 0.
TEST_F(MainTable, LinesSetValuesAndCountBadOnes) {
  // Value and count are separate results. "many" for the integer Boards stores 0 and counts as
  // bad, while "fast" for the float DefaultFps stores 0 and does not. An empty value differs too:
  // Hardware becomes 0 with one bad line, DefaultFps keeps its default 24 with none. The two
  // MimicBoards keys share one variable, so 2 and then 1 leaves 1, the later line winning.
  const LineCase cases[] = {
      {"*Hardware:\tBuffer ; the external controller\n", 0, [](auto& m) { return m.Hardware == 2; }},
      {"*hardware: intime\r\n", 0, [](auto& m) { return m.Hardware == 4; }},
      {"*Hardware:\n", 1, [](auto& m) { return m.Hardware == 0; },
       "Blank resource Hardware  file res Hardware \n"},
      {"*Hardware: 7\n", 0, [](auto& m) { return m.Hardware == 7; }},  // checked where it is used
      {"*Boards: 0\n", 0, [](auto& m) { return m.Boards == 0; }},
      {"*Boards: -0\n", 0, [](auto& m) { return m.Boards == 0; }},
      {"*Boards: many\n", 1, [](auto& m) { return m.Boards == 0; },
       "RESOURCE: Option \"many\" for resource \"Boards\" not recognised\n"},
      {"*Boards: 6 boards\n", 0, [](auto& m) { return m.Boards == 6; }},
      {"*Boards: false\n", 0, [](auto& m) { return m.Boards == 0; }},
      {"*Developer: true\n", 0, [](auto& m) { return m.Developer; }},
      {"*Developer: TRUE please\n", 0, [](auto& m) { return m.Developer; }},
      {"*Developer: yes\n", 1, [](auto& m) { return !m.Developer; },
       "RESOURCE: Option \"yes\" for Boolean resource \"Developer\" is not valid - assuming FALSE\n"},
      {"*LimitStop: yes\n", 1, [](auto& m) { return !m.LimitStop; }},
      {"*AutoHotboot: 0\n", 1, [](auto& m) { return !m.AutoHotboot; }},
      {"*HeartBeat: no\n", 1, [](auto& m) { return !m.HeartBeat; }},
      {"*HeartBeat:\n", 1, [](auto& m) { return !m.HeartBeat; }},
      {"*DefaultFps: No Entry\n", 0, [](auto& m) { return m.DefaultFps == 24.0f; }},
      {"*DefaultFps:\n", 0, [](auto& m) { return m.DefaultFps == 24.0f; }},
      {"*DefaultFps: fast\n", 0, [](auto& m) { return m.DefaultFps == 0.0f; }},
      {"*DefaultFps: inf\n", 0, [](auto& m) { return m.DefaultFps == 0.0f; }},
      {"*DefaultFps: 25.5\r\n", 0, [](auto& m) { return m.DefaultFps == 25.5f; }},
      {"*RemoteRobot: kuka\n", 0, [](auto& m) { return m.RemoteRobot == 2; }},
      {"*RemoteRobot: ABB\n", 1, [](auto& m) { return m.RemoteRobot == 0; }},
      {"*SpaceMouse: Off\n", 0, [](auto& m) { return m.SpaceMouse == 0; }},  // the option is " Off "
      {"*RunAgain: true\n", 0, [](auto& m) { return m.RunAgain == 1; }},
      {"*Link: \"COM1\"\n", 0, [](auto& m) { return m.Link.empty(); }},
      {"*ConfigDir: my configs\\ \t\n", 0, [](auto& m) { return m.ConfigDir == "my configs\\"; }},
      {"*Xcode: btls\\x.btl\n", 0, [](auto& m) { return m.Xcode == "btls\\x.btl"; }},
      {"*VYQMimicBoards: 2\n*RTCMimicBoards: 1\n", 0, [](auto& m) { return m.VYQMimicBoards == 1; }},
      {"*Hardware : Buffer\n", 1, [](auto& m) { return m.Hardware == 0; }},  // key ends in a space
      {"*NoSuchKey: 1\n", 1, [](auto&) { return true; }},
      {"# comment\n\nHardware: Buffer\n*SoftAxes: 12\n", 0, [](auto& m) { return m.Hardware == 0 && m.SoftAxes == 12; }},
      {"*include missing.ini\n*SoftAxes: 3\n", 0, [](auto& m) { return m.SoftAxes == 3; }},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case is judged against defaults. Without this, the 7 that one case stores in Hardware
    // would still be there in later cases that expect 0.
    set_resource_defaults(main_resources());
    // A new capture for each case, so that `logged` cannot be found in a message left by an
    // earlier one.
    LogCapture log;
    EXPECT_EQ(read(c.text), c.bad) << log.text;
    EXPECT_TRUE(c.holds(s));
    if (c.logged != nullptr) {
      EXPECT_NE(log.text.find(c.logged), std::string::npos) << log.text;
    }
  }
}

TEST_F(MainTable, BadLinesAreNamedInTheLog) {
  LogCapture log;
  // Three lines go wrong but the count is 2: the misspelt option and the unknown key are counted,
  // while an include file that cannot be opened is logged and not counted.
  EXPECT_EQ(read("*Hardware: Bufer\n*Nonsense: 3\n*include gone.ini\n"), 2);
  EXPECT_NE(log.text.find("RESOURCE: Option \"Bufer\" for resource \"Hardware\" not recognised"), std::string::npos);
  // The input does not contain this word, so it must come from the message listing the options
  // that Hardware accepts.
  EXPECT_NE(log.text.find("\"Transputers\""), std::string::npos);
  EXPECT_NE(log.text.find("RESOURCE: No valid resource matching \"Nonsense\" in Tavix.ini (218)"), std::string::npos);
  EXPECT_NE(log.text.find("Could not open ini file gone.ini, code"), std::string::npos);
}

TEST_F(MainTable, IncludesAddTheirBadLinesAndCannotRecurseForever) {
  // The file is stored as "More.ini" and included as "more.ini", so finding it also depends on the
  // include name being matched without regard to case. It includes itself once, which makes a
  // single chain of nested reads.
  testing::write_file(dir_.file("More.ini"), "*Boards: 5\n*Unknown: x\n*include more.ini\n");
  LogCapture log;
  int bad = read("*SoftAxes: 8\n*include more.ini\n*Lenses: 3\n");
  EXPECT_EQ(s.Boards, 5);
  // This line follows the include in the outer text, so reading must carry on after the nested
  // chain has been cut off.
  EXPECT_EQ(s.Lenses, 3);
  // Each nesting level counts its unknown key; the level that is too deep counts one.
  EXPECT_GT(bad, 2);
  // A loose ceiling: with one unknown key per level, the count grows by one for each nesting
  // level, so a small number shows the chain was stopped early.
  EXPECT_LT(bad, 40);
  EXPECT_NE(log.text.find("included too deeply"), std::string::npos);
}

TEST_F(MainTable, AFileIncludingItselfSeveralTimesReadsAHundredFilesAtMost) {
  // Three includes of itself would otherwise open 3^16 files.
  testing::write_file(dir_.file("loop.ini"), "*Unknown: x\n*include loop.ini\n*include loop.ini\n*include loop.ini\n");
  LogCapture log;
  const int bad = read("*include loop.ini\n*Lenses: 3\n");
  EXPECT_EQ(s.Lenses, 3);
  // Each file read adds one bad line for its unknown key, so 100 files give at least 100. The
  // upper bound is 100 files times four lines, one unknown key and three includes, which makes
  // 400.
  EXPECT_GE(bad, 100);
  EXPECT_LT(bad, 400);
  EXPECT_NE(log.text.find("Ini file loop.ini not read: more than 100 files included"), std::string::npos);
}

TEST_F(MainTable, IncludeNamingAFolderIsAnErrorNotACrash) {
  // "*include " with no name, or with a folder's name, opens the folder.
  std::filesystem::create_directory(dir_.file("sub"));
  for (const char* text : {"*include \n*SoftAxes: 4\n", "*include sub\n*SoftAxes: 4\n"}) {
    SCOPED_TRACE(text);
    // Puts SoftAxes back to -1, so the 4 expected below must come from this text and not from the
    // previous round.
    set_resource_defaults(main_resources());
    LogCapture log;
    EXPECT_EQ(read(text), 0);
    EXPECT_EQ(s.SoftAxes, 4);
    EXPECT_NE(log.text.find("Could not open ini file"), std::string::npos);
  }
}

TEST_F(MainTable, AnIncludeThatCannotBeReadWholeIsReadAsAStream) {
  // Opens, but its first read fails.
  std::filesystem::create_symlink("/proc/self/mem", dir_.file("mem.ini"));
  LogCapture log;
  EXPECT_EQ(read("*include mem.ini\n*SoftAxes: 4\n*include mem.ini\n"), 0);
  EXPECT_EQ(s.SoftAxes, 4);
}

// Any text at all: every line is either applied, ignored or counted, never a
// crash, and settings keep a value their type can hold.
TEST_F(MainTable, ArbitraryBytesNeverBreakTheReader) {
  SCOPED_TRACE(testing::seed_trace());
  auto rng = testing::seeded_rng();
  // Characters are drawn singly, so repeated letters are simply more likely. "*", ":" and line
  // ends are included so that key lines can form. "\xff" has to stay last, because a hex escape
  // swallows any hex digits that follow it.
  const std::string alphabet = "*:;\"!|?\t\r\n #includeHardwareBoardsSoftAxesDefaultFps0123456789.-TRUEx\xff";
  for (int round = 0; round < 200; ++round) {
    std::string text;
    // Lengths run from 0 to 399, so an empty text is possible too.
    std::size_t len = rng() % 400;
    for (std::size_t i = 0; i < len; ++i) text.push_back(alphabet[rng() % alphabet.size()]);
    set_resource_defaults(main_resources());
    LogCapture log;
    EXPECT_GE(read(text), 0);
    // The alphabet can spell "inf" and "nan", and such a text must not end up in the setting as a
    // non-finite number.
    EXPECT_TRUE(std::isfinite(s.DefaultFps));
  }
}

TEST_F(MainTable, LineLimitStopsReading) {
  std::istringstream in("*SoftAxes: 4\n# skipped\n*Boards: 9\n");
  // With a limit of 1 the reader takes the SoftAxes line and stops, so Boards keeps its default 2
  // instead of becoming 9.
  EXPECT_EQ(read_resources(in, main_resources(), "x", 1, dir_.path()), 0);
  EXPECT_EQ(s.SoftAxes, 4);
  EXPECT_EQ(s.Boards, 2);
}

// A key names the first entry in table order that it fits: an array's name
// with an element index, or a single entry's whole name.
TEST(ResourceKeys, TheFirstFittingEntryInTableOrderIsSet) {
  // Plain locals as targets: the table holds their addresses, so they are declared before it and
  // must stay alive while it is in use.
  std::int32_t gains[4] = {};
  std::int32_t gain2 = 0, zoom1 = 0, gain = 0, dup = 0, dup_upper = 0;
  float zooms[3] = {};
  // The order of entries is what is tested. The array Gain stands before the single Gain2, but the
  // single Zoom1 stands before the array Zoom, so an index suffix meets both orders. The last,
  // empty entry is the End that closes the table.
  auto table = std::to_array<ResourceEntry>({
      {"Gain", ResourceType::IntArray, gains, "", 4},
      {"Gain2", ResourceType::Int, &gain2, "0"},
      {"Zoom1", ResourceType::Int, &zoom1, "0"},
      {"Zoom", ResourceType::FloatArray, zooms, "", 3},
      {"Gain", ResourceType::Int, &gain, "0"},
      {"Dup", ResourceType::Int, &dup, "0"},
      {"DUP", ResourceType::Int, &dup_upper, "0"},
      {},
  });
  struct Case {
    const char* line;
    int bad;
    std::function<bool()> holds;
  };
  // "Gain00003" has five digits and sets element 3, while one more zero makes the key unknown.
  // Several cases also check that the entry which lost the match is still 0.
  const Case cases[] = {
      {"*Gain2: 7\n", 0, [&] { return gains[2] == 7 && gain2 == 0; }},      // the array comes first
      {"*zoom1: 7\n", 0, [&] { return zoom1 == 7 && zooms[1] == 0.0f; }},   // the single entry comes first
      {"*Zoom2: 7\n", 0, [&] { return zooms[2] == 7.0f; }},
      {"*GAIN: 7\n", 0, [&] { return gain == 7; }},                         // an array's bare name is not its key
      {"*dup: 7\n", 0, [&] { return dup == 7 && dup_upper == 0; }},
      {"*Gain00003: 7\n", 0, [&] { return gains[3] == 7; }},
      {"*Gain000003: 7\n", 1, [&] { return gains[3] == 0; }},              // six digits are no index
      {"*Gain2x: 7\n", 1, [&] { return gains[2] == 0 && gain2 == 0; }},
      {"*Zoo: 7\n", 1, [&] { return true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // All targets go back to 0, because the conditions check what was left untouched as well as
    // what was set.
    std::fill(std::begin(gains), std::end(gains), 0);
    std::fill(std::begin(zooms), std::end(zooms), 0.0f);
    gain2 = zoom1 = gain = dup = dup_upper = 0;
    LogCapture log;
    std::istringstream in(c.line);
    EXPECT_EQ(read_resources(in, table, "t", 0, "."), c.bad);
    EXPECT_TRUE(c.holds());
  }
  const ResourceIndex index(table);
  // find compares whole names and so returns the array that comes first, although the key line
  // "*GAIN: 7" above sets the single entry further down. "Gain20" is no entry's whole name, so
  // find gives null for it.
  EXPECT_EQ(index.find("gain"), &table[0]);  // finding by name takes arrays too
  EXPECT_EQ(index.find("Gain2"), &table[1]);
  EXPECT_EQ(index.find("Gain20"), nullptr);
  EXPECT_TRUE(index.is_first_of_name(table[5]));
  EXPECT_FALSE(index.is_first_of_name(table[6]));  // "DUP" after "Dup"
  EXPECT_FALSE(index.is_first_of_name(table[4]));  // "Gain" after the array
}

// The index finds what a scan of the table finds, for every key of every table.
TEST(ResourceKeys, IndexAgreesWithTheTableScan) {
  const ResourceTable tables[] = {main_resources(),      axis_resources(),      intcam_resources(),
                                  extcam_resources(),    misc_resources(),      frameout_resources(),
                                  timecoder_resources(), cg_objects_resources(), draw_rig_resources()};
  for (ResourceTable t : tables) {
    const ResourceIndex index(t);
    for (const ResourceEntry& e : t) {
      // The End entry is inside the span and its name is null. Building a std::string from it
      // would be undefined, so the loop has to leave before the next line.
      if (e.type == ResourceType::End) break;
      std::string name = e.name;
      // The exact name, one character too many and one too few: for "name" these are "name",
      // "namex" and "nam".
      for (std::string key : {name, name + "x", name.substr(0, name.size() - 1)}) {
        // The cast to unsigned char is needed because toupper is undefined for negative char
        // values.
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Compares the entry pointers, so where a name occurs twice both look-ups must give the
        // same entry, and where it does not occur both must give null.
        EXPECT_EQ(index.find(key), find_resource(t, key)) << key;
      }
    }
    // Its defaults are the table's: every value moved away, then put back.
    set_resource_defaults(t);
    // Taken after the whole table has been applied, so two entries sharing a variable both record
    // its final value.
    std::vector<std::string> defaults;
    for (const ResourceEntry& e : t.first(static_cast<std::size_t>(index.size()))) defaults.push_back(resource_to_text(e));
    // All four setters are called on every entry whatever its type, which saves a switch here. The
    // index argument is left out, so for an array it is element 0 that is addressed.
    for (const ResourceEntry& e : t.first(static_cast<std::size_t>(index.size()))) {
      set_resource_bool(e, !resource_bool(e));
      set_resource_int(e, resource_int(e) + 7);
      set_resource_float(e, resource_float(e) + 1.5f);
      set_resource_text(e, "moved");
    }
    EXPECT_EQ(index.apply_defaults(), index.size());
    for (std::size_t i = 0; i < defaults.size(); ++i) EXPECT_EQ(resource_to_text(t[i]), defaults[i]) << t[i].name;
  }
}

TEST(ResourceWriter, AlignsWithTabsAndWritesOptionNames) {
  set_resource_defaults(frameout_resources());
  std::ostringstream out;
  write_resources(out, frameout_resources());
  std::string text = out.str();
  // "Overlay On" has 10 characters, (10-2)/4 = 2, and gets four tabs; the 23-character name below
  // gets one. Both agree with six minus the quotient.
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "*Overlay On:\t\t\t\tYes\n");
  EXPECT_NE(text.find("*Background Transparency:\t50\n"), std::string::npos);  // (23-2)/4 = 5: one tab
}

TEST(ResourceWriter, ArraysAndWideIntegers) {
  // A blank element ends an array's output: Look0 is written, but Look2 is not although it holds
  // 2.0. The second array starts with a blank and so yields no line at all.
  float lookups[3] = {1.5f, blank_float(), 2.0f};
  float empty[2] = {blank_float(), 1.0f};
  // Above 32767, so it would not survive being narrowed to a signed 16-bit value.
  std::int32_t speed = 57600;
  auto table = std::to_array<ResourceEntry>({
      {"Look", ResourceType::FloatArray, lookups, "", 3},
      {"None", ResourceType::FloatArray, empty, "", 2},
      {"RobotSpeed", ResourceType::Int, &speed, "57600"},
      {},
  });
  std::ostringstream out;
  write_resources(out, table);
  EXPECT_EQ(out.str(), "*Look0:\t\t\t\t\t 1.500\n*RobotSpeed:\t\t\t\t57600\n");

  std::istringstream in("*Look2: 4.25\n*Look3: 1\n*look1: 7\n");
  // "*look1" fills an element that was blank, which shows that blanks limit what is written and
  // not what may be read. The one bad line does not stop the line after it from being applied.
  EXPECT_EQ(read_resources(in, table, "t", 0, "."), 1);  // index 3 is too high
  EXPECT_FLOAT_EQ(lookups[2], 4.25f);
  EXPECT_FLOAT_EQ(lookups[1], 7.0f);
}

TEST(ResourceWriter, AxisTableSkipsLookupArraysAndKeepsDeadbandApart) {
  set_resource_defaults(axis_resources());
  std::istringstream in("*Gripstick Static Friction: 3.5\n*Gripstick Deadband: 0.25\n*Name: A very long axis name that does not fit the record field\n");
  // The name is too long for its field but is cut without being counted as a bad line.
  EXPECT_EQ(read_resources(in, axis_resources(), "axis", 0, "."), 0);
  float friction;
  float deadband;
  // Reads the raw record bytes at fixed offsets, independently of the table's own binding. The two
  // floats are neighbours, 284 + 4 = 288, so a wrong offset in either entry would show up here.
  // memcpy is used because the record is plain bytes.
  std::memcpy(&friction, axis_template().data() + 284, 4);
  std::memcpy(&deadband, axis_template().data() + 288, 4);
  EXPECT_FLOAT_EQ(friction, 3.5f);
  EXPECT_FLOAT_EQ(deadband, 0.25f);
  std::string name = resource_text(*find_resource(axis_resources(), "Name"));
  // The last byte of the field is kept for the terminating NUL, so one character fewer than the
  // field size fits.
  EXPECT_EQ(name.size(), kAxisNameSize - 1);
  EXPECT_EQ(axis_template()[kAxisNameOffset + kAxisNameSize - 1], std::byte{0});
  std::ostringstream out;
  write_resources(out, axis_resources());
  EXPECT_EQ(out.str().find("Lookup Controller Positions"), std::string::npos);
  EXPECT_NE(out.str().find("*Gripstick Deadband:\t\t  0.2500\n"), std::string::npos);
}

TEST(ResourceRewrite, KeepsInputKeyCaseAndDropsTheRest) {
  set_resource_defaults(timecoder_resources());
  // Set after the defaults, which would overwrite it. The input says "Off" but the output must
  // show the option for 3: rewriting takes the keys from the input and the values from the
  // variables.
  timecoder_settings().timecode_mode = 3;
  std::istringstream in("# header\n*timecode mode: Off\n*Vertical Position:\n*Stray: 1\nplain\n*PAL/NTSC: 0\n");
  std::ostringstream out;
  rewrite_resources(out, timecoder_resources(), 0, in);
  EXPECT_EQ(out.str(), "*timecode mode:\t\tStore Start TC\n*PAL/NTSC:\t\tPAL\n");
}

TEST(ResourceText, SingleValuesForSettingsFiles) {
  set_resource_defaults(draw_rig_resources());
  const ResourceEntry& clip = *find_resource(draw_rig_resources(), "Near Clipping");
  const ResourceEntry& arrows = *find_resource(draw_rig_resources(), "Camera Arrows");
  // Twelve characters wide with six decimals, padded on the left.
  EXPECT_EQ(resource_to_text(clip), "   20.000000");
  // An empty text is valid for a float: it stores the blank value, which is then written as a
  // single space.
  EXPECT_EQ(set_resource_from_text(clip, ""), 0);
  EXPECT_TRUE(is_blank_value(draw_rig_settings().near_clipping));
  EXPECT_EQ(resource_to_text(clip), " ");
  EXPECT_EQ(resource_to_text(arrows), "Yes");
  EXPECT_EQ(set_resource_from_text(arrows, "no"), 0);
  EXPECT_EQ(draw_rig_settings().camera_arrows, 0);
  EXPECT_EQ(set_resource_from_text(arrows, "maybe"), 1);
  EXPECT_EQ(draw_rig_settings().camera_arrows, 0);
}

TEST(KineParamText, IntRealBlankAndEndMarks) {
  std::int32_t n = 0;
  float r = 0.0f;
  // `ip`, `last` and `odd` all point at `n`, so the final check that `n` is still -42 proves that
  // the end mark and the illegal type wrote nothing.
  KineParamValue ip{kKineParamInt, &n}, rp{kKineParamReal, &r}, last{kKineParamLast, &n}, odd{7, &n};
  set_kine_param_from_text(ip, "-42");
  EXPECT_EQ(kine_param_to_text(ip), "-42");
  set_kine_param_from_text(rp, "1.5");
  EXPECT_EQ(kine_param_to_text(rp), "    1.500000");
  set_kine_param_from_text(rp, "");
  EXPECT_TRUE(is_blank_value(r));
  EXPECT_EQ(kine_param_to_text(rp), " ");
  LogCapture log;
  set_kine_param_from_text(last, "5");
  EXPECT_EQ(kine_param_to_text(odd), "");
  EXPECT_EQ(n, -42);
  EXPECT_NE(log.text.find("Trying to extract a kine param of type F_LAST 224\n"), std::string::npos);
  EXPECT_NE(log.text.find("Trying to print a kine param of illegal type 7\n"), std::string::npos);
}

// Texts of no number store the blank value itself (a blank written as one
// space reads back blank); words keep the value.
TEST(KineParamText, TextsThatAreNotNumbers) {
  LogCapture log;
  float r = 2.5f;
  KineParamValue rp{kKineParamReal, &r};
  // "1e39" looks like a number but exceeds the largest float, about 3.4e38, so it is refused like
  // a word.
  for (const char* word : {"1e39", "abc", "*", "-"}) {
    SCOPED_TRACE(word);
    set_kine_param_from_text(rp, word);
    EXPECT_EQ(r, 2.5f);
  }
  EXPECT_NE(log.text.find("Kine param value \"abc\" is not a number - not changed\n"), std::string::npos);
  // The written text has leading spaces, and reading it back must accept them.
  set_kine_param_from_text(rp, kine_param_to_text(rp));
  EXPECT_EQ(r, 2.5f);
  for (const char* blank : {" ", "nan(0x1)", "-NaN", "inf", "-inf"}) {
    SCOPED_TRACE(blank);
    // Restored each time, or the blank left by the previous text would satisfy the check.
    r = 2.5f;
    set_kine_param_from_text(rp, blank);
    // Compares bits, because a NaN is unequal even to itself and a NaN with another payload must
    // not pass for the blank value.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(r), kBlankBits);
  }

  std::int32_t n = 7;
  KineParamValue ip{kKineParamInt, &n};
  // Unlike a real, an integer is not blanked by an empty text but keeps its value. The long number
  // is beyond the 32-bit maximum of 2147483647.
  for (const char* bad : {"x", "", "99999999999"}) {
    SCOPED_TRACE(bad);
    set_kine_param_from_text(ip, bad);
    EXPECT_EQ(n, 7);
  }
  set_kine_param_from_text(ip, " -3 ");
  EXPECT_EQ(n, -3);
}

// Every key binds its own setting, except the pairs that share one on purpose;
// record fields lie inside their record and never overlap another field.
TEST(ResourceTables, BindingsAreDistinctAndInsideTheirRecords) {
  std::map<std::string, int> shared;
  for (ResourceTable t : {main_resources(), misc_resources(), frameout_resources(), timecoder_resources(),
                          cg_objects_resources(), draw_rig_resources()}) {
    for (std::size_t i = 0; t[i].type != ResourceType::End; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        // Variants are equal when they hold the same kind of binding to the same place. The key
        // joins both names in table order, as in "Xcode=Xcode".
        if (t[i].variable == t[j].variable) shared[std::string(t[j].name) + "=" + t[i].name]++;
      }
    }
  }
  // The complete list of allowed sharing: a new key bound to a variable already in use fails here
  // until its pair is added.
  EXPECT_EQ(shared, (std::map<std::string, int>{{"Xcode=Xcode", 1}, {"RTCMimicBoards=VYQMimicBoards", 1}}));

  for (ResourceTable t : {axis_resources(), intcam_resources(), extcam_resources()}) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    std::set<std::string> overlaps;
    for (std::size_t i = 0; t[i].type != ResourceType::End; ++i) {
      // std::get throws if an entry in a record table is bound to anything but a record field,
      // which fails the test.
      const RecordField& f = std::get<RecordField>(t[i].variable);
      std::size_t record = t.data() == axis_resources().data()     ? kAxisRecordSize
                           : t.data() == intcam_resources().data() ? kCamaxRecordSize
                                                                    : kCameraRecordSize;
      EXPECT_LE(f.offset + f.size, record) << t[i].name;
      for (std::size_t j = 0; j < i; ++j) {
        const RecordField& g = std::get<RecordField>(t[j].variable);
        // Fields are half-open ranges, so neighbours do not count as overlapping: 284 to 288 and
        // 288 to 292 merely touch.
        if (f.offset < g.offset + g.size && g.offset < f.offset + f.size) overlaps.insert(std::string(t[j].name) + "=" + t[i].name);
      }
      if (t[i].type == ResourceType::Int && t[i].count > 0) {
        std::int32_t v = -1;
        // A table of one entry without an End, bounded by the span's length. The default of an
        // integer with options must be a valid option number, from 0 to count - 1.
        set_resource_defaults(std::span(&t[i], 1));
        v = resource_int(t[i]);
        EXPECT_GE(v, 0) << t[i].name;
        EXPECT_LT(v, t[i].count) << t[i].name;
      }
    }
    EXPECT_TRUE(overlaps.empty());
  }
}

TEST(ResourceFiles, WriteThenReadRoundTrips) {
  testing::TempDir dir;
  set_resource_defaults(cg_objects_resources());
  cg_objects_settings().cubes[1].show = 1;
  cg_objects_settings().cubes[2].x = -12.5f;
  ASSERT_TRUE(write_resource_file(dir.file("objects.cg"), cg_objects_resources(), "# CG Objects Resource File\n\n"));
  // Wipes the two changed values, so that the read below has to bring them back from the file.
  set_resource_defaults(cg_objects_resources());
  // The name differs in case from the one written, so the file must be found regardless of case.
  // The "#" header and its empty line must not count as bad.
  EXPECT_EQ(read_resource_file(dir.file("OBJECTS.CG"), cg_objects_resources(), 1000), 0);
  EXPECT_EQ(cg_objects_settings().cubes[1].show, 1);
  EXPECT_FLOAT_EQ(cg_objects_settings().cubes[2].x, -12.5f);
  EXPECT_EQ(read_resource_file(dir.file("absent.cg"), cg_objects_resources()), -1);
}

}  // namespace
}  // namespace tavix::storage

namespace tavix::storage {
namespace {

// A file written from the defaults must read back cleanly: no bad lines and
// the same text for every key, or the program complains about its own file.
TEST(ResourceRoundTrip, DefaultsOfEveryTableReadBackWithoutBadLines) {
  const ResourceTable tables[] = {main_resources(),      axis_resources(),      intcam_resources(),
                                  extcam_resources(),    misc_resources(),      frameout_resources(),
                                  timecoder_resources(), cg_objects_resources(), draw_rig_resources()};
  for (ResourceTable t : tables) {
    set_resource_defaults(t);
    std::ostringstream out;
    write_resources(out, t);
    std::map<std::string, std::string> before;
    for (const ResourceEntry& e : t) {
      // The End entry has no name, and a null pointer cannot become a map key. Entries sharing a
      // name share one slot, which holds the last one's text.
      if (e.name != nullptr) before[e.name] = resource_to_text(e);
    }
    std::istringstream in(out.str());
    // Nothing is reset before reading back, so a key the writer left out, such as a blank array,
    // keeps its value and still compares equal below.
    EXPECT_EQ(read_resources(in, t, "round trip", 0, "."), 0) << out.str();
    for (const ResourceEntry& e : t) {
      if (e.name != nullptr) {
        EXPECT_EQ(resource_to_text(e), before[e.name]) << e.name;
      }
    }
  }
}

}  // namespace
}  // namespace tavix::storage
