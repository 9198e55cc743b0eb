// The kinematic model set-up: the parameter calls by index, the model chosen
// by its configured name, the record's files, and the validation that makes
// a record consistent with its model.

#include "operator/setup/kinematics/kinematics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "operator/link/axis_records.h"
#include "operator/setup/kinematics/rig_validate.h"
#include "operator/shell/messages.h"
#include "operator/shell/startup.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/kine_table.h"
#include "operator/storage/settings_state.h"
#include "root/curves/kinematics.h"
#include "testing/corruption_sweep.h"
#include "testing/seeded_random.h"
#include "testing/temp_dir.h"

namespace tavix::setup {
namespace {

// Stands in for the operator's message windows and keeps each text behind a letter for its kind,
// so a warning "x" is stored as "W:x". Tests search these texts instead of opening windows.
class Boxes : public shell::HeadlessMessages {
 public:
  int show_error(const std::string& t) override { return said("E:" + t); }
  int show_warning(const std::string& t) override { return said("W:" + t); }
  int show_information(const std::string& t) override { return said("I:" + t); }
  // Returns the length of the stored text, prefix included, so "W:x" gives 3.
  int said(const std::string& t) {
    texts.push_back(t);
    return static_cast<int>(t.size());
  }
  std::vector<std::string> texts;
};

// Collects log lines for the tests to search. The text is copied into a string because a
// string_view may not outlive the call; the log class is dropped.
class Lines : public LogSink {
 public:
  void write(LogClass, std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// The set-up under test lives in process-wide state: model selection, settings, axis table, log
// sink and message windows. Each test therefore starts from a reset copy of all of them, with a
// temporary directory as the configuration directory, and TearDown puts them back.
class Kinematics : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_kinematics();
    storage::reset_settings_state();
    storage::main_settings() = storage::MainSettings{};
    // Sixteen is more than the nine axes that the largest model in these tests asks for, so
    // choosing a model raises no soft axis warning unless a test lowers this number.
    storage::main_settings().SoftAxes = 16;
    storage::settings_state().config_dir = dir.path();
    link::reset_axis_table();
    shell::reset_messages();
    // The installed windows and sink are pointers into this fixture, so the earlier ones are kept
    // for TearDown to put back.
    previous_windows = shell::install_message_windows(&boxes);
    previous_sink = set_log_sink(&log);
    previous_level = log_verbosity();
    set_log_verbosity(20);
  }
  // The sink and the windows are handed back first, while `log` and `boxes` still exist. Left
  // installed, they would be dangling pointers once the fixture is destroyed.
  void TearDown() override {
    set_log_sink(previous_sink);
    set_log_verbosity(previous_level);
    shell::install_message_windows(previous_windows);
    reset_kinematics();
    link::reset_axis_table();
    storage::reset_settings_state();
    storage::main_settings() = storage::MainSettings{};
  }
  // Writes the settings before selecting, because the selection takes the model name and the
  // tracking flag from them. A failed selection may clear TargetTracking again, so a test that
  // checks it must read it after this call.
  void choose(const std::string& name, bool tracking = true) {
    storage::main_settings().KineModel = name;
    storage::main_settings().TargetTracking = tracking;
    select_kinematics_model();
  }
  // Matches any part of a text, so callers can leave out the kind prefix. It looks at everything
  // since the last clear; a test that makes several passes must clear `texts` between them.
  bool boxed(const std::string& t) const {
    return std::any_of(boxes.texts.begin(), boxes.texts.end(), [&](const std::string& b) { return b.find(t) != std::string::npos; });
  }
  bool logged(const std::string& t) const {
    return std::any_of(log.lines.begin(), log.lines.end(), [&](const std::string& l) { return l.find(t) != std::string::npos; });
  }
  // A record with every axis number "not installed".
  static Rigdata no_axes() {
    // A zeroed record would name axis 0, which is a valid axis, so -1 has to be written. The
    // indices are words, that is byte offset / 4: 1 is Track at byte 4, and 159 to 161 are the MM
    // axes at bytes 636 to 644.
    Rigdata r{};
    for (std::size_t i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 159, 160, 161, 260, 279}) r.set_i32(i, -1);
    // Bytes 560 to 588: the six struts, then Rotate Under and Rotate Over.
    for (std::size_t i = 140; i <= 147; ++i) r.set_i32(i, -1);
    // The multi-head block is 48 words, six roles of eight heads each, from Pan of the first head
    // at byte 696 to Axis 6 of the last at byte 884.
    for (std::size_t i = 174; i <= 221; ++i) r.set_i32(i, -1);
    return r;
  }

  testing::TempDir dir;
  Boxes boxes;
  Lines log;
  // Borrowed pointers, held only to be put back; the fixture does not own them.
  shell::MessageWindows* previous_windows = nullptr;
  LogSink* previous_sink = nullptr;
  int previous_level = 0;
};

// ---- Parameter calls ----

TEST_F(Kinematics, ParameterCallsCheckSelectionIndexAndType) {
  std::int16_t cls = 9;
  ASSERT_EQ(select_kine_module(&cls), 0);
  std::int32_t v = 0;
  // The result packs two values: the low byte is the status and the next byte is the type code, 96
  // for an integer and 128 for a real. Parameter 0 is the number of rows in the model's table,
  // itself included, hence 53 for class 9.
  const int r = get_kine_param_value(0, &v);
  EXPECT_EQ(r & 0xFF, 0);
  EXPECT_EQ((r >> 8) & 0xFF, 96);
  EXPECT_EQ(v, 53);

  cls = 4;
  ASSERT_EQ(select_kine_module(&cls), 0);
  // Class 4 has 11 rows, so the valid indices are 0 to 10 and 11 is the first one refused.
  EXPECT_EQ(get_kine_param_value(11, &v), kKineBadIndex);
  EXPECT_EQ(get_kine_param_value(-1, &v), kKineBadIndex);
  char name[32];
  EXPECT_EQ(get_kine_param_name(11, name), kKineBadIndex);

  // Pan (index 1, an axis number) refuses a float and keeps its value.
  rig_setup().set_i32(rig::kAxisPan, 3);
  const float f = 2.5f;
  EXPECT_EQ(set_kine_param(128, 1, &f), kKineBadType);
  EXPECT_EQ(rig_setup().i32(rig::kAxisPan), 3);
  const std::int32_t five = 5;
  // The type code tells the call how to read the untyped pointer, so it has to agree with the
  // row's own type before anything is stored.
  EXPECT_EQ(set_kine_param(96, 1, &five), 0);
  EXPECT_EQ(rig_setup().i32(rig::kAxisPan), 5);
  EXPECT_EQ(kinematics_state().kine_reply_kind, 0);

  // Classes run from 0 to 12, so 13 is the first bad one. A failed selection does not leave class
  // 4 in use: every parameter call after it fails as well, and the status stays readable in the
  // state.
  cls = 13;
  EXPECT_EQ(select_kine_module(&cls), kKineNoModel);
  EXPECT_EQ(get_kine_param_value(0, &v), kKineNoModel);
  EXPECT_EQ(get_kine_param_name(0, name), kKineNoModel);
  EXPECT_EQ(set_kine_param(96, 1, &five), kKineNoModel);
  EXPECT_EQ(kinematics_state().kine_status, kKineNoModel);
  cls = 11;
  ASSERT_EQ(select_kine_module(&cls), 0);
  // A name of 27 characters needs 28 bytes with its terminator, which fits the 32-byte buffer.
  // After a name call the reply kind says so, whereas the set call above left it at 0.
  ASSERT_EQ(get_kine_param_name(27, name), 0);
  EXPECT_STREQ(name, "Model Mover adjusts camera?");
  EXPECT_EQ(std::strlen(name), 27u);
  EXPECT_EQ(kinematics_state().kine_reply_kind, kKineReplyName);
}

// These forms take and return one float whatever the type, so an integer such as axis 4 travels as
// 4.0f and the type code alone says how it is stored. The type check still applies: the refused
// write to row 11 leaves 1.75 in place.
TEST_F(Kinematics, ByValueFormsCarryIntegersAsFloats) {
  std::int16_t cls = 1;
  ASSERT_EQ(select_kine_module(&cls), 0);
  EXPECT_EQ(set_kine_param_by_value(1, 96, 4.0f), 0);   // track axis
  EXPECT_EQ(set_kine_param_by_value(11, 128, 1.75f), 0);  // camera height
  EXPECT_EQ(set_kine_param_by_value(11, 96, 1.0f), kKineBadType);
  char name[32];
  int type = 0;
  float value = 0;
  ASSERT_EQ(kine_param_by_value(1, name, &type, &value), 0);
  EXPECT_STREQ(name, "Axis Number - Track");
  EXPECT_EQ(type, 96);
  EXPECT_EQ(value, 4.0f);
  ASSERT_EQ(kine_param_by_value(11, name, &type, &value), 0);
  EXPECT_EQ(type, 128);
  EXPECT_EQ(value, 1.75f);
  // Row 0 carries the model's name and, as its value, the row count 42 as a float.
  ASSERT_EQ(kine_param_by_value(0, name, &type, &value), 0);
  EXPECT_STREQ(name, "Heldane");
  EXPECT_EQ(value, 42.0f);
}

// Every label's field, typed from the model table: the same label edits the
// same field in every class, with the listed exceptions.
TEST(KinematicsTable, EveryLabelEditsItsField) {
  // Values are byte offsets into the record. Two labels can share one field, as Strut Length and
  // Strut Length At Zero do at 172, because classes name the same field differently.
  const std::map<std::string, int> offsets = {
      {"Axis Number - Track", 4}, {"Axis Number - Lift", 8}, {"Axis Number - Rotate", 12},
      {"Axis Number - Extend", 16}, {"Axis Number - Outer Arm", 20}, {"Axis Number - Pan", 24},
      {"Axis Number - Tilt", 28}, {"Axis Number - Roll", 32}, {"Axis Number - Lateral", 36},
      {"Axis Number - E/W", 44}, {"Axis Number - N/S", 48}, {"Master Head", 84}, {"Multi Height Axis", 88},
      {"Axis Number - Aux XV", 132}, {"Axis Number - Aux YV", 136}, {"Axis Number - Aux ZV", 140},
      {"Axis Number - Aux XT", 144}, {"Axis Number - Aux YT", 148}, {"Axis Number - Aux ZT", 152},
      {"Camera Rolls When Tilting", 156}, {"Lift Constant", 164}, {"Rail Radius", 168},
      {"Strut Length At Zero", 172}, {"Strut Length", 172}, {"Kink Angle", 176}, {"Jib Length", 180},
      {"Arm Length At Zero", 180}, {"Back Length", 184}, {"Swan Neck", 188}, {"Camera Height At 0", 192},
      {"Height Of Arm 1 Pivot", 192}, {"Camera Side Offset At 0", 196}, {"Pan To Tilt Offset", 200},
      {"Tilt To Pan Offset", 204}, {"Tilt 90 Zone", 208}, {"Head Angle", 212}, {"Outer Arm Length", 216},
      {"Tilt Off Plane Limit", 220}, {"Outer Arm Pivot Offset", 224}, {"Lift Pivot Offset", 228},
      {"Ballscrew Lift Offset", 232}, {"Arm Side Offset", 236}, {"Slider Angle", 240}, {"Column Lift Flag", 400},
      {"Jib Position", 404}, {"Master - Track/Extend", 408}, {"Master - Track/Outer", 408}, {"Head Order PTR", 412},
      {"Model Mover adjusts camera?", 496}, {"Axis Number - Strut1", 560}, {"Axis Number - Strut2", 564},
      {"Axis Number - Strut3", 568}, {"Axis Number - Strut4", 572}, {"Axis Number - Strut5", 576},
      {"Axis Number - Strut6", 580}, {"Axis Number - Rotate Under", 584}, {"Axis Number - Rotate Over", 588},
      {"Top Height At Zero", 592}, {"Base Short Knuckle Gap", 600}, {"Base Long Knuckle Gap", 604},
      {"Top Short Knuckle Gap", 608}, {"Top Long Knuckle Gap", 612}, {"Base Height To Pivot", 616},
      {"Height Of Base Mount", 616}, {"Top Height From Pivot", 620}, {"X Offset From Centre Top", 624},
      {"Y Offset From Centre Top", 628}, {"Z Offset From Centre Top", 632}, {"Axis Number - MM Pan", 636},
      {"Axis Number - MM Tilt", 640}, {"Axis Number - MM Roll", 644}, {"Model Mover X position", 648},
      {"Model Mover Y position", 652}, {"Model Mover Z position", 656}, {"Length Of Arm 1", 660},
      {"Offset Of Arm 2 From Centre", 664}, {"Length Of Arm 2", 668}, {"Camera Mount", 1036},
      {"Auxiliary Camera Roll", 1040}, {"Pan in front of Head Pivot", 1044}, {"Course Speed Axis", 1116},
      {"Base Mount", 1124}, {"Dolly Sub Arm Length", 1128}};
  // Offset of each role for the first head. Heads follow one another in steps of 4 bytes, so eight
  // of them fill the 32 bytes up to the next role.
  const std::map<std::string, int> role_base = {{"Pan", 696}, {"Tilt", 728}, {"Focus", 760},
                                                {"Zoom", 792}, {"Axis 5", 824}, {"Axis 6", 856}};
  // Rows per class, indexed by class number and including row 0. A row added to or taken from a
  // model's table must be matched here.
  constexpr int kCounts[13] = {27, 42, 24, 17, 11, 27, 28, 11, 33, 53, 20, 34, 13};
  for (int c = 0; c < 13; ++c) {
    const auto d = storage::kine_descriptors(c);
    ASSERT_EQ(static_cast<int>(d.size()), kCounts[c]) << "class " << c;
    // Row 0 is the name and count entry and edits no field, so the check starts at 1.
    for (std::size_t i = 1; i < d.size(); ++i) {
      const std::string label = d[i].label;
      int want = -2;
      // The one label whose field depends on the class: 596 in class 10, 172 elsewhere.
      if (c == 10 && label == "Strut Length At Zero") {
        want = 596;
      } else if (label.rfind("Multi ", 0) == 0 && label != "Multi Height Axis") {
        // The head digit is character 6 of the label and the role starts at character 10. Head 3
        // with role Tilt gives 728 + 4 * 2 = 736.
        const int head = label[6] - '1';
        want = role_base.at(label.substr(10)) + 4 * head;
      } else {
        // A label missing from the map makes at() throw, which fails the test, so a new label
        // cannot slip through unchecked.
        want = offsets.at(label);
      }
      EXPECT_EQ(d[i].offset, want) << "class " << c << " " << label;
      const bool real = want >= 164 && want <= 240 && want != 156;
      // The upper real fields come in separate ranges because the MM axis numbers at 636 to 644
      // are integers lying between them.
      const bool real_tail = (want >= 592 && want <= 632) || (want >= 648 && want <= 668) || want == 1044 || want == 1128;
      EXPECT_EQ(d[i].type, real || real_tail ? 128 : 96) << "class " << c << " " << label;
    }
  }
}

// ---- Model selection ----

TEST_F(Kinematics, NamesPickClassSubTypeFileAndAxes) {
  struct Case {
    const char* name;
    int cls, sub, axes;
    const char* file;
  };
  // The rows cover matching as well as values. "tosk" shows that case is ignored, "KUKA_OTHER"
  // that an unlisted ending still finds a KUKA sub-type. STAUBLI_TX90 is the beginning of both
  // longer TX90 names, yet the three must give 5, 6 and 7, so the order of comparison matters.
  const Case cases[] = {
      {"tosk", 1, 0, 9, "Kine.hkq"},         {"SARVIK_OLD", 0, 1, 6, "Kine.pnt"},
      {"SARVIK", 1, 6, 9, "Kine.pnt"},       {"HELDANE", 1, 1, 9, "Kine.hkq"},
      {"TECHNOCRANE_OLD", 8, 1, 8, "Kine.qfv"}, {"CRANE", 1, 4, 9, "Kine.qfv"},
      {"HEXAPOD", 10, 0, 8, "Kine.hex"},     {"KUKA_KR360_3", 11, 11, 7, "Kine.stb"},
      {"KUKA_OTHER", 11, 8, 7, "Kine.stb"},  {"STAUBLI_TX90XL", 11, 7, 7, "Kine.stb"},
      {"STAUBLI_TX90L", 11, 6, 7, "Kine.stb"}, {"STAUBLI_TX90", 11, 5, 7, "Kine.stb"},
      {"SLIDINGHEAD", 2, 1, 4, "Kine.vod"},  {"MUSEUM1", 12, 1, 5, "Kine.stb"},
      {"MVIRUDAVA_X2", 9, 0, 0, "Kine.mul"},
  };
  for (const Case& c : cases) {
    // Clears the previous row's class, sub-type and path, so a name that matched nothing could not
    // pass on old values.
    reset_kinematics();
    choose(c.name);
    const KinematicsState& st = kinematics_state();
    EXPECT_EQ(st.kine_class, c.cls) << c.name;
    EXPECT_EQ(st.kine_subtype, c.sub) << c.name;
    EXPECT_EQ(st.kine_axes_needed, c.axes) << c.name;
    EXPECT_EQ(st.kine_file_path, dir.path() / c.file) << c.name;
    EXPECT_EQ(st.kine_param_total, static_cast<int>(storage::kine_descriptors(c.cls).size())) << c.name;
  }
  // Selection leaves the configured name whole, including the ending that only helped to match it.
  EXPECT_EQ(storage::main_settings().KineModel, "MVIRUDAVA_X2");
  // A longer name than the whole-name rows matches nothing; tracking goes off.
  reset_kinematics();
  choose("hexapods");
  EXPECT_EQ(kinematics_state().kine_class, -1);
  EXPECT_FALSE(storage::main_settings().TargetTracking);
  EXPECT_TRUE(boxed("No/illegal kinematics model HEXAPODS. Target Tracking disabled"));
}

TEST_F(Kinematics, TooFewSoftAxesWarnUnlessOneShortOrHeldane) {
  storage::main_settings().SoftAxes = 8;
  // With 16 soft axes HELDANE needs 9, but with 8 the need itself drops to 8, so there is nothing
  // to warn about.
  choose("HELDANE");
  EXPECT_EQ(kinematics_state().kine_axes_needed, 8);
  EXPECT_TRUE(boxes.texts.empty());
  reset_kinematics();
  storage::main_settings().SoftAxes = 7;
  // OVERHEAD needs 9 and has 7. Being two short, it goes beyond the one missing axis that is
  // tolerated.
  choose("OVERHEAD");
  EXPECT_EQ(kinematics_state().kine_axes_needed, 9);
  EXPECT_TRUE(boxed("Serious Warning, not enough softaxes (7) to support your Kinematics model"));
  // Without tracking nothing is checked.
  reset_kinematics();
  // Without this the warning from the previous step would still be in the list and the empty check
  // would fail.
  boxes.texts.clear();
  choose("OVERHEAD", false);
  EXPECT_TRUE(boxes.texts.empty());
}

// ---- Files ----

std::vector<std::uint8_t> doubles(std::initializer_list<double> values) {
  std::vector<std::uint8_t> out;
  for (const double v : values) {
    // Writes the low byte first by shifting, so the file image is the same on any host. 1.0 has
    // the bits 3FF0000000000000 and becomes six zero bytes, then F0 and 3F.
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int b = 0; b < 8; ++b) out.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
  }
  return out;
}

// The writer returns something that tests true on failure, hence ASSERT_FALSE. A failed ASSERT
// leaves only this helper; the calling test runs on.
void write_bytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& b) {
  ASSERT_FALSE(storage::write_file_atomic(p, b));
}

TEST_F(Kinematics, KineDbfHoldsTheRecordAfterItsTitle) {
  choose("TOSK");
  Rigdata r = no_axes();
  r.set_i32(rig::kModel, 1);
  r.set_f32(rig::kCameraHeightAt0, 1.25f);
  ASSERT_EQ(storage::write_kine_dbf(dir.path(), r), 1);
  std::vector<std::uint8_t> image;
  ASSERT_FALSE(storage::read_file_bytes(storage::dbf_path(dir.path(), storage::DbfId::Kine), image));
  // A 71-byte header comes before the 1160 bytes of the record, so a field at byte offset n lies
  // at 71 + n in the file.
  ASSERT_EQ(image.size(), 71u + 1160u);
  const std::string title = "  VOSTELLANDER MOTION CONTROL KINEMATICS DATA FILE ";
  EXPECT_EQ(std::string(image.begin(), image.begin() + 51), title);
  EXPECT_EQ(image[51], 0);
  EXPECT_EQ(std::string(image.begin() + 52, image.begin() + 60), "VERSION ");
  EXPECT_EQ(std::string(image.begin() + 61, image.begin() + 66), "5.0  ");
  EXPECT_EQ(image[67], 0x1A);
  // Words are stored low byte first: class 1 shows as 1 in its first byte, and -1 as FF.
  EXPECT_EQ(image[71], 1);      // the class
  EXPECT_EQ(image[71 + 4], 0xFF);  // track not installed
  std::uint32_t height = 0;
  // Copied rather than cast, because byte 263 is not aligned for a 32-bit read.
  std::memcpy(&height, &image[71 + 192], 4);
  EXPECT_EQ(height, std::bit_cast<std::uint32_t>(1.25f));

  ASSERT_EQ(read_kine_file(), 1);
  EXPECT_EQ(rig_active().f32(rig::kCameraHeightAt0), 1.25f);
  EXPECT_EQ(rig_active().model(), 1);

  // Another version is not used: the old file is tried instead, and there is none.
  std::copy_n("4.0  ", 5, image.begin() + 61);
  write_bytes(storage::dbf_path(dir.path(), storage::DbfId::Kine), image);
  rig_active() = Rigdata{};
  EXPECT_EQ(read_kine_file(), 0);
  EXPECT_TRUE(logged("Rigdat version comes in as 4.0"));
  EXPECT_TRUE(logged("Kinematics File "));
}

TEST_F(Kinematics, OldKineFilesAreConvertedAndStored) {
  choose("TOSK");
  // A version-4 list: the count first, then Track, Rotate, Lift as doubles.
  write_bytes(dir.file("KINE.HKQ"), doubles({4.0, 2.0, 1.0, 0.0}));
  ASSERT_EQ(read_kine_file(), 1);
  EXPECT_EQ(rig_active().i32(rig::kAxisTrack), 2);
  EXPECT_EQ(rig_active().i32(rig::kAxisRotate), 1);
  EXPECT_EQ(rig_active().i32(rig::kAxisLift), 0);
  EXPECT_EQ(rig_active().model(), 1);
  EXPECT_TRUE(boxed("Kinematics file converted from version 4 \nto version 5; Save Settings required"));
  Rigdata stored{};
  // The conversion also writes KINE.DBF, so the next start no longer depends on the old list.
  ASSERT_TRUE(storage::read_kine_dbf(dir.path(), stored));
  EXPECT_EQ(stored.i32(rig::kAxisTrack), 2);

  // 760..1159 bytes fill the beginning; the class and sub-type are the model's.
  std::filesystem::remove(storage::dbf_path(dir.path(), storage::DbfId::Kine));
  std::filesystem::remove(dir.file("KINE.HKQ"));
  Rigdata r = no_axes();
  // Class 7 is deliberately not TOSK's class 1, so the checks can tell a class taken from the file
  // from one set by the selected model.
  r.set_i32(rig::kModel, 7);
  r.set_f32(rig::kCameraHeightAt0, 0.5f);
  std::vector<std::uint8_t> image(Rigdata::kSize);
  ASSERT_TRUE(encode_rigdata(r, image));
  image.resize(900);
  write_bytes(dir.file("Kine.hkq"), image);
  ASSERT_EQ(read_kine_file(), 1);
  EXPECT_TRUE(logged("Kinematics read in failed code"));
  EXPECT_EQ(rig_active().model(), 1);
  EXPECT_EQ(rig_active().f32(rig::kCameraHeightAt0), 0.5f);

  // A whole record is stored as it is (then validated).
  std::filesystem::remove(storage::dbf_path(dir.path(), storage::DbfId::Kine));
  // Grows the buffer back to full size; encoding then overwrites all of it, including the zeros
  // added at the end.
  image.resize(Rigdata::kSize);
  ASSERT_TRUE(encode_rigdata(r, image));
  write_bytes(dir.file("Kine.hkq"), image);
  ASSERT_EQ(read_kine_file(), 1);
  ASSERT_TRUE(storage::read_kine_dbf(dir.path(), stored));
  EXPECT_EQ(stored.f32(rig::kCameraHeightAt0), 0.5f);
  EXPECT_EQ(stored.model(), 7);  // stored before validation
}

TEST_F(Kinematics, DamagedFilesNeverCrashTheReaders) {
  choose("TOSK");
  Rigdata r = no_axes();
  ASSERT_EQ(storage::write_kine_dbf(dir.path(), r), 1);
  std::vector<std::uint8_t> image;
  ASSERT_FALSE(storage::read_file_bytes(storage::dbf_path(dir.path(), storage::DbfId::Kine), image));
  auto dbf = [](std::span<const std::uint8_t> bytes, const std::string& what) {
    Rigdata out{};
    const bool ok = storage::take_kine_image(bytes, out);
    // Only a whole record or a version-4 one is taken.
    if (ok) {
      // Past the 71-byte header, 1160 bytes are a full record and 760 a version-4 one. A cut that
      // happens to end at 831 bytes may therefore be accepted.
      EXPECT_TRUE(bytes.size() == 71 + 1160 || bytes.size() == 71 + 760) << what;
    }
  };
  testing::for_each_cut(image, dbf, 7);
  testing::for_each_patch(image, 0, 80, dbf);
  // A whole list reads; every cut of it is a short read and fails.
  const auto v4 = doubles({11.0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  Rigdata whole{};
  EXPECT_TRUE(storage::read_kine_params_v4(1, v4, whole, false));
  auto old = [&](std::span<const std::uint8_t> bytes, const std::string& what) {
    Rigdata out{};
    const bool ok = storage::read_kine_params_v4(1, bytes, out, false);
    // Only shortened lists have a required result. For a list of full length either answer passes,
    // and the point is that the call returns.
    if (bytes.size() < v4.size()) {
      EXPECT_FALSE(ok) << what;
    }
  };
  testing::for_each_cut(v4, old);
  testing::for_each_patch(v4, 0, 16, old);
}

// ---- Validation ----

TEST_F(Kinematics, ValidationClampsAndClearsPerModel) {
  choose("FENK_OLD");  // class 8 keeps its head angle
  Rigdata r = no_axes();
  // One value outside each limit: 40 comes down to 15 and -5 goes up to -1. Lateral 3 is in range
  // but is cleared for this model all the same, and master head 5 becomes 0.
  r.set_i32(rig::kAxisTrack, 40);
  r.set_i32(rig::kAxisLift, -5);
  r.set_i32(rig::kAxisLateral, 3);
  r.set_f32(rig::kKinkAngle, 4.0f);
  r.set_f32(rig::kHeadAngle, -200.0f);
  r.set_f32(rig::kBackLength, -1.0f);
  r.set_i32(rig::kLiftType, 3);
  r.set_i32(rig::kMasterHead, 5);
  validate_rigdata(r, true);
  EXPECT_EQ(r.model(), 8);
  EXPECT_EQ(r.i32(rig::kAxisTrack), 15);
  EXPECT_EQ(r.i32(rig::kAxisLift), -1);
  EXPECT_EQ(r.i32(rig::kAxisLateral), -1);
  EXPECT_EQ(r.f32(rig::kKinkAngle), 3.14f);
  EXPECT_EQ(r.f32(rig::kHeadAngle), -180.0f);
  EXPECT_EQ(r.f32(rig::kBackLength), 0.0f);
  EXPECT_EQ(r.i32(rig::kMasterHead), 0);
  EXPECT_EQ(r.i32(rigw::kHeadCount), 1);
  EXPECT_TRUE(boxed("Fenk Model Target Tracking requires"));
}

TEST_F(Kinematics, ModelWarningsShowWhateverTheMessageFlag) {
  struct Case {
    const char* model;
    std::vector<std::size_t> installed;
    const char* warning;
  };
  // Each set falls just short of what its model needs; the hexapod, for example, gets five struts
  // out of six. The flag passed to validation is false, so these warnings do not depend on it.
  const Case cases[] = {
      {"ROBOT", {rig::kAxisTilt, rig::kAxisPan, rig::kAxisLift, rig::kAxisRotate}, "Staubli Model Target Tracking"},
      {"HEXAPOD", {140, 141, 142, 143, 144}, "Hexapod Model Target Tracking requires that all 6 struts"},
      {"SIMPLEDOLLY", {rig::kAxisTilt, rig::kAxisPan}, " Simple Dolly Target Tracking requires"},
  };
  for (const Case& c : cases) {
    reset_kinematics();
    boxes.texts.clear();
    choose(c.model);
    Rigdata r = no_axes();
    std::int32_t n = 0;
    // Counts up from 0 so that each installed axis has its own number and no two share one.
    for (const std::size_t a : c.installed) r.set_i32(a, n++);
    validate_rigdata(r, false);
    EXPECT_TRUE(boxed(c.warning)) << c.model;
  }
}

TEST_F(Kinematics, SimpleDollyWithoutJibNeedsColumnLift) {
  choose("SIMPLEDOLLY");
  Rigdata r = no_axes();
  // Lift type 0 with jib position 0 is the refused pair. Validation changes the lift to 1 and
  // leaves a log line instead of rejecting the record.
  r.set_i32(rig::kLiftType, 0);
  r.set_i32(rig::kJibPosition, 0);
  validate_rigdata(r, false);
  EXPECT_TRUE(logged("Only column lift works with jib position == NONE\n"));
  EXPECT_EQ(r.i32(rig::kLiftType), 1);
}

TEST_F(Kinematics, AxisTypeListCountsAxesFromOne) {
  choose("TOSK");
  auto& table = link::axis_table_state().table;
  // The record holds axis numbers from 0 while the operator sees them from 1, so entry 6 is listed
  // as "Tilt Axis 7". The list appears only when the message flag is true.
  std::snprintf(table[6].name.data(), table[6].name.size(), "Tilt head");
  table[6].type = 1;
  Rigdata r = no_axes();
  r.set_i32(rig::kAxisTilt, 6);
  validate_rigdata(r, true);
  EXPECT_TRUE(boxed("Tilt Axis 7 called Tilt head\n"));
  boxes.texts.clear();
  validate_rigdata(r, false);
  EXPECT_FALSE(boxed("Tilt Axis 7"));
}

TEST_F(Kinematics, MasterAndSlaveMarkedInTheAxisTable) {
  choose("TOSK");
  Rigdata r = no_axes();
  r.set_i32(rig::kAxisTrack, 0);
  r.set_i32(rig::kAxisExtend, 3);
  r.set_i32(rig::kMasterTrackExtend, 1);
  validate_rigdata(r, false);
  // The marks go into the shared axis table and not into the record: with choice 1, track's entry
  // gets type 4 and extend's gets type 5.
  EXPECT_EQ(link::axis_table_state().table[0].type, 4);
  EXPECT_EQ(link::axis_table_state().table[3].type, 5);
  // Without the extend the master choice becomes 1 and nothing is marked.
  link::reset_axis_table();
  r.set_i32(rig::kAxisExtend, -1);
  r.set_i32(rig::kMasterTrackExtend, 0);
  validate_rigdata(r, false);
  EXPECT_EQ(r.i32(rig::kMasterTrackExtend), 1);
  EXPECT_EQ(link::axis_table_state().table[0].type, 0);
}

TEST_F(Kinematics, MultiHeadCountsHeadsWithPanOrTilt) {
  choose("MVIRUDAVA");
  Rigdata r = no_axes();
  validate_rigdata(r, false);
  EXPECT_EQ(r.i32(rigw::kHeadCount), 0);
  // Roles are blocks of eight words, so + 8 moves from pan to tilt and + 2 picks the third head. A
  // tilt without a pan is enough for the head to count.
  r.set_i32(rig::kMultiHeadFirst + 8 + 2, 4);  // head 3's tilt only
  r.set_i32(rig::kMultiHeightAxis, 5);
  validate_rigdata(r, false);
  EXPECT_EQ(r.i32(rigw::kHeadCount), 1);
  EXPECT_EQ(link::axis_table_state().table[5].type, 5);
  EXPECT_TRUE(logged("Height axis should be master type\n"));
  // Axis 4 carries the head's index counted from 0, so head 3 is stored as 2.
  EXPECT_EQ(link::axis_table_state().table[4].control_index, 2);
}

TEST_F(Kinematics, PantherLiftStrutFromItsGeometry) {
  choose("PANTHER_OLD");
  Rigdata r = no_axes();
  r.set_i32(rig::kLiftType, 0);
  r.set_f32(rig::kLiftConstant, 0.3f);
  r.set_f32(rig::kRailRadius, 0.4f);
  r.set_f32(rig::kBackLength, 1.0f);
  r.set_f32(rig::kKinkAngle, 0.0f);
  // Deliberately wrong for this geometry. With no kink the expected length is sqrt((1.0 - 0.4)^2 +
  // 0.3^2) = sqrt(0.45), about 0.6708, and validation replaces 1.0 with it.
  r.set_f32(rig::kStrutLengthAtZero, 1.0f);
  validate_rigdata(r, false);
  EXPECT_NEAR(r.f32(rig::kStrutLengthAtZero), 0.6708f, 1e-4f);
  // A blank length is not a zero one: no correction, no NaN.
  r.set_f32(rig::kStrutLengthAtZero, 1.0f);
  // Blank is a particular bit pattern, so it is written to the word directly and not through the
  // float setter.
  r.words[rig::kRailRadius] = kBlankBits;
  validate_rigdata(r, false);
  EXPECT_EQ(r.f32(rig::kStrutLengthAtZero), 1.0f);
}

TEST_F(Kinematics, StrutLiftsSettleOnce) {
  for (const int lift : {kLiftStrut, kLiftSlidingPivot, kLiftBackStrut}) {
    reset_kinematics();
    choose("PANTHER_OLD");
    Rigdata r = no_axes();
    r.set_i32(rig::kLiftType, lift);
    r.set_f32(rig::kLiftConstant, 0.3f);
    r.set_f32(rig::kRailRadius, 0.2f);
    r.set_f32(rig::kBackLength, 0.8f);
    r.set_f32(rig::kStrutLengthAtZero, 1.0f);
    validate_rigdata(r, false);
    // A copy of the validated record with only the strut length put back to 1.0. Any difference
    // between the two liftinverse results is then due to the corrected length: off zero before,
    // zero after.
    Rigdata r0 = r;
    r0.set_f32(rig::kStrutLengthAtZero, 1.0f);
    float angle = 0;
    const float before = root::liftinverse(angle, 0.0f, r0);
    const float after = root::liftinverse(angle, 0.0f, r);
    EXPECT_NE(before, 0.0f) << lift;
    EXPECT_NEAR(after, 0.0f, 1e-5f) << lift;
    const Rigdata once = r;
    validate_rigdata(r, false);
    // Compares raw words, so even a change in the last bit fails. The correction must reach its
    // final value in one pass, or the length would creep with every validation.
    EXPECT_EQ(r.words, once.words) << lift;
  }
}

// Validation must be idempotent: a record that has been through it once comes out of a second pass
// bit for bit the same, whatever it held at first. Random records for all model names look for a
// rule that undoes or feeds another.
TEST_F(Kinematics, SeededRecordsSettleAfterOneValidation) {
  SCOPED_TRACE(testing::seed_trace());
  auto rng = testing::seeded_rng();
  std::uniform_real_distribution<float> len(-2.0f, 60.0f);
  // The ranges overshoot on purpose. Axis numbers go below -1 and above 15, lengths can be
  // negative, and about one real field in ten is blank.
  std::uniform_int_distribution<int> axis(-3, 40), small(0, 9), cls(0, 12), blank(0, 9);
  const char* names[13] = {"PANTHER_OLD", "TOSK",    "SIMPLEDOLLY", "ORTHOGONAL", "HEAD",    "OFFHEAD", "OVERHEAD",
                           "TABLE",       "FENK_OLD", "MVIRUDAVA",  "HEXAPOD",    "ROBOT",   "SPINRIG"};
  for (int n = 0; n < 300; ++n) {
    reset_kinematics();
    // Validation marks types in the axis table, so marks from the previous record must not carry
    // over into this one.
    link::reset_axis_table();
    choose(names[cls(rng)]);
    Rigdata r{};
    for (const auto& d : storage::kine_descriptors(kinematics_state().kine_class)) {
      if (d.offset < 0) continue;
      // Descriptors give byte offsets and the record is indexed in 32-bit words: byte 192 is word
      // 48.
      const std::size_t wd = static_cast<std::size_t>(d.offset) / 4;
      if (d.type == 96) {
        // Integer rows whose label starts with A or M, mostly axis numbers and master choices,
        // draw from the wide axis range; other integers, such as flags and lift types, draw from 0
        // to 9.
        r.set_i32(wd, d.label[0] == 'A' || d.label[0] == 'M' ? axis(rng) : small(rng));
      } else if (blank(rng) == 0) {
        r.words[wd] = kBlankBits;
      } else {
        r.set_f32(wd, len(rng));
      }
    }
    // Kept so that the last check can tell which fields came in blank; those are skipped, as a
    // blank need not turn into a number.
    const Rigdata input = r;
    validate_rigdata(r, false);
    const Rigdata once = r;
    validate_rigdata(r, false);
    // ASSERT stops at the first record that does not settle, and together with the seed trace the
    // message is enough to reproduce it.
    ASSERT_EQ(r.words, once.words) << "record " << n << " class " << kinematics_state().kine_class;
    // Every real parameter that came in as a number stays one.
    for (const auto& d : storage::kine_descriptors(kinematics_state().kine_class)) {
      if (d.offset < 0 || d.type != 128) continue;
      const std::size_t wd = static_cast<std::size_t>(d.offset) / 4;
      if (is_blank_bits(input.words[wd])) continue;
      // Guards the computed fields: a square root of a negative or a division by zero in the lift
      // geometry would show here as a NaN or an infinity.
      EXPECT_TRUE(std::isfinite(r.f32(wd))) << "record " << n << " " << d.label;
    }
  }
}

}  // namespace
}  // namespace tavix::setup
