/*
 * Checks that the XML settings survive a trip through real files in a temporary folder, and that
 * damaged or foreign files leave the program's data alone. The base fixture points the shared
 * hooks and message boxes at its own members; the derived fixtures add axes, kinematics parameters
 * or a screen layout held in memory. A round trip saves, spoils values in memory and loads again,
 * so a match must come from the file. A derived SetUp has to call the base one first, because that
 * one resets the hooks. The last part feeds the XML parser cut-off text that ends right before an
 * unreadable page.
 */
#include "operator/storage/xml_settings.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "operator/storage/atomic_file.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/resource_table.h"
#include "operator/storage/storage_messages.h"
#include "testing/temp_dir.h"

namespace tavix::storage {
namespace {

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the caller.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The independent parser's verdict on a file we wrote.
bool xmllint_accepts(const std::filesystem::path& p) {
  // The exit status alone decides. A machine without xmllint therefore gives false too, and the
  // tests that call this fail there.
  const std::string cmd = "xmllint --noout '" + p.string() + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  // The search resumes one character after each hit, so overlapping matches count as well; an
  // empty text gives 0.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct XmlFixture : ::testing::Test {
  void SetUp() override {
    reset_xml_hooks();
    // The hook's contract wants a folder ending in '/', which the path's own string does not have.
    xml_hooks().config_folder = [this] { return dir.path().string() + "/"; };
    // A fixed time keeps the saved text the same from run to run.
    xml_hooks().now_text = [] { return std::string("Mon Dec 14 12:00:00 2026"); };
    storage_messages().inform_box = [this](const std::string& t) { informs.push_back(t); };
    storage_messages().error_box = [this](const std::string& t) { errors.push_back(t); };
  }
  void TearDown() override {
    // The hooks and message boxes hold lambdas that capture this fixture, so they must go before
    // it is destroyed. The empty rename function likewise takes back a failure that a test put in.
    reset_xml_hooks();
    reset_storage_messages();
    (void)set_atomic_rename({});
  }
  testing::TempDir dir;
  std::vector<std::string> informs;
  std::vector<std::string> errors;
};

TEST(XmlName, LabelsBecomeValidElementNames) {
  // Each pair is a label and its expected name. In the first, the blanks and '/' are dropped while
  // '-' stays, as XML allows it inside a name; the '?' of the third becomes '_', and the leading
  // digit of the fourth gets '_' put before it.
  const std::pair<const char*, const char*> cases[] = {
      {"Axis Number - N/S", "AxisNumber-NS"},
      {"Master - Track/Extend", "Master-TrackExtend"},
      {"Model Mover adjusts camera?", "ModelMoveradjustscamera_"},
      {"1st Lens, Tele+Wide\\x", "_1stLensTeleWidex"},
      {"", "_"},
      {"PauseBeforeTake", "PauseBeforeTake"},
  };
  for (const auto& [label, name] : cases) EXPECT_EQ(xml_name(label), name) << label;
  EXPECT_EQ(xml_name(std::string(60, 'a')).size(), kXmlNameMax);
}

// ---- axes

struct AxesFixture : XmlFixture {
  // The axes as the program would hold them; the position in the vector is the axis index the
  // hooks use.
  std::vector<AxisRecord> axes;
  // One entry per store_axis call, in call order: the axis index and the maximum velocity as
  // whole-number text.
  std::vector<std::pair<int, std::string>> stored;
  // Makes a record that is zero but for its name and the float at byte 68, which the file calls
  // MaximumVelocity. The zero fill also ends the name, so the name must be shorter than its field.
  static AxisRecord named(const char* name, float max_vel) {
    AxisRecord r{};
    std::memcpy(r.data() + kAxisNameOffset, name, std::strlen(name));
    std::memcpy(r.data() + 68, &max_vel, sizeof max_vel);
    return r;
  }
  void SetUp() override {
    XmlFixture::SetUp();
    axes = {named("Track", 10.0f), named("Pan", 20.0f)};
    xml_hooks().soft_axes = [this] { return static_cast<int>(axes.size()); };
    // There is no range check here: the index must lie in 0 .. soft_axes() - 1.
    xml_hooks().axis_record = [this](int a) { return std::optional<AxisRecord>(axes[static_cast<size_t>(a)]); };
    xml_hooks().find_axis = [this](const std::string& n) {
      for (size_t i = 0; i < axes.size(); ++i) {
        if (strcasecmp(reinterpret_cast<const char*>(axes[i].data() + kAxisNameOffset), n.c_str()) == 0) {
          return static_cast<int>(i);
        }
      }
      return -1;
    };
    // Besides noting the call, this replaces the axis in memory, so a later find_axis looks at the
    // name in the new record.
    xml_hooks().store_axis = [this](int i, const AxisRecord& r) {
      float v;
      std::memcpy(&v, r.data() + 68, sizeof v);
      // The cast drops the fraction, so 10.0 is noted as "10".
      stored.emplace_back(i, std::to_string(static_cast<int>(v)));
      axes[static_cast<size_t>(i)] = r;
    };
  }
};

TEST_F(AxesFixture, SavedFileIsValidXmlAndReadsBackIntoTheNamedAxes) {
  ASSERT_TRUE(save_axes_xml());
  const auto path = dir.file("Axes.Xml");
  EXPECT_TRUE(xmllint_accepts(path));
  const std::string text = read_text(path);
  EXPECT_NE(text.find("<!--Tavix Axes Data!-->"), std::string::npos);
  EXPECT_NE(text.find("<Tavix_Version> 5.41</Tavix_Version>"), std::string::npos);
  // Titles count from 1: "Axis 2" is the record at index 1.
  EXPECT_NE(text.find("<Axis title=\"Axis 2\">"), std::string::npos);
  EXPECT_NE(text.find("<MaximumVelocity>"), std::string::npos);
  ASSERT_EQ(informs.size(), 1u);
  EXPECT_EQ(informs[0], "Saved the Configurations to XML file\n " + path.string());

  // Spoils Pan's velocity in memory, so the 20 stored below can come from the file alone.
  axes[1] = named("Pan", 99.0f);
  ASSERT_TRUE(load_axes_xml());
  EXPECT_EQ(stored, (std::vector<std::pair<int, std::string>>{{0, "10"}, {1, "20"}}));
}

TEST_F(AxesFixture, AnUnknownAxisNameChangesNothingAndMissingKeysCarryOver) {
  // The first element puts 55 into the working record, but find_axis answers -1 for Boom and
  // nothing is stored. The second is titled "Axis 9", though there are two axes, and still lands
  // on index 1: the name picks the axis, not the title.
  testing::write_file(dir.file("Axes.Xml"),
                      "<?xml version='1.0' encoding='UTF-8'?><Axes>"
                      "<Axis title=\"Axis 1\"><Name>Boom</Name><MaximumVelocity>55.0</MaximumVelocity></Axis>"
                      "<Axis title=\"Axis 9\"><Name>Pan</Name></Axis></Axes>");
  // The load works through the shared axis template, so a copy is taken to compare all 636 bytes
  // afterwards.
  const AxisRecord before = axis_template();
  ASSERT_TRUE(load_axes_xml());
  // Boom is no axis of ours; Pan takes the 55 the element before left.
  EXPECT_EQ(stored, (std::vector<std::pair<int, std::string>>{{1, "55"}}));
  EXPECT_EQ(axis_template(), before);  // the template is restored
}

TEST_F(AxesFixture, MissingOrMalformedFilesChangeNothing) {
  // Three failures in a row: no file at all, a file with another root element, and one whose
  // elements are not closed. Each adds one error box, so errors[1] below belongs to the wrong
  // root.
  EXPECT_FALSE(load_axes_xml());
  testing::write_file(dir.file("Axes.Xml"), "<Nothing/>");
  EXPECT_FALSE(load_axes_xml());
  testing::write_file(dir.file("Axes.Xml"), "<Axes><Axis><Name>Pan</Name>");  // cut short
  EXPECT_FALSE(load_axes_xml());
  EXPECT_TRUE(stored.empty());
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[1], "Axes.xml file not correctly formatted No Axes Tag\n");
}

TEST_F(AxesFixture, AFailedWriteSaysSoKeepsTheOldFileAndNeverSaysSaved) {
  // Known old contents make a half-done replacement visible: they must still be there after the
  // failed save.
  testing::write_file(dir.file("Axes.Xml"), "old");
  (void)set_atomic_rename([](const std::filesystem::path&, const std::filesystem::path&) {
    // Fails the last step of the save, the rename that would put the new file in place of the old
    // one.
    return std::make_error_code(std::errc::no_space_on_device);
  });
  EXPECT_FALSE(save_axes_xml());
  EXPECT_TRUE(informs.empty());
  ASSERT_EQ(errors.size(), 1u);
  // rfind with position 0 matches at the start alone, so this is a prefix test that leaves the
  // rest of the message open.
  EXPECT_EQ(errors[0].rfind("Could not save XML file", 0), 0u);
  EXPECT_EQ(read_text(dir.file("Axes.Xml")), "old");
}

// ---- kinematics

struct KineFixture : XmlFixture {
  std::int32_t model = 3;
  std::int32_t track_axis = 1;
  float height = 1.5f;
  // Kept apart from `model`: that one is the parameter written to the file, this one is what the
  // program says it is running. The load compares the two.
  int model_in_use = 3;
  int downloads = 0;
  void SetUp() override {
    XmlFixture::SetUp();
    xml_hooks().kine_params = [this] {
      // The values are pointers to the fixture's fields, so a load writes straight into them. The
      // model comes first, as the table order requires.
      return std::vector<XmlParam>{{"Kinematics Model", {kKineParamInt, &model}},
                                   {"Axis Number - Track", {kKineParamInt, &track_axis}},
                                   {"Model Mover adjusts camera?", {kKineParamReal, &height}}};
    };
    xml_hooks().kine_model = [this] { return model_in_use; };
    xml_hooks().kine_model_name = [](int m) { return "Model" + std::to_string(m); };
    xml_hooks().redownload_kinematics = [this] { ++downloads; };
  }
};

TEST_F(KineFixture, RoundTripThroughAValidFileDownloadsAgain) {
  ASSERT_TRUE(save_kinematics_xml());
  EXPECT_TRUE(xmllint_accepts(dir.file("Kinematics.Xml")));
  EXPECT_NE(read_text(dir.file("Kinematics.Xml")).find("<AxisNumber-Track>1</AxisNumber-Track>"), std::string::npos);
  track_axis = 7;
  height = 0.0f;
  ASSERT_TRUE(load_kinematics_xml());
  EXPECT_EQ(track_axis, 1);
  EXPECT_FLOAT_EQ(height, 1.5f);
  EXPECT_EQ(downloads, 1);
}

TEST_F(KineFixture, AFileForAnotherModelLeavesEveryParameterUntouched) {
  ASSERT_TRUE(save_kinematics_xml());
  // The file now says model 3 while the program runs model 5. With track_axis at 7 and 1 in the
  // file, a value taken over in spite of the mismatch would show.
  model_in_use = 5;
  track_axis = 7;
  EXPECT_FALSE(load_kinematics_xml());
  EXPECT_EQ(track_axis, 7);
  EXPECT_EQ(downloads, 0);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "This kinematics file is for kinemodel Model3, \nbut we are using Model5 - Data will not be used");
}

TEST_F(KineFixture, DefaultSettingsDispatch) {
  save_default_configs(154);
  EXPECT_TRUE(std::filesystem::exists(dir.file("Kinematics.Xml")));
  // 152 and 173 have no file behind them and must end in the message. The messages are looked up
  // from the end, so whatever the first save reported does not matter.
  save_default_configs(152);
  read_default_setups(173);
  EXPECT_EQ(informs.back(), "Function Read Default settings 173 not implemented.");
  EXPECT_EQ(informs[informs.size() - 2], "Function Save Default settings 152 not implemented.");
  EXPECT_FALSE(std::filesystem::exists(dir.file("Axes.Xml")));
}

// ---- screen layout

struct LayoutFixture : XmlFixture {
  int bar = 10603;
  int footage = 2;
  // The fields are label, on_top and show; those left out are false.
  std::vector<LayoutItem> one{{"unused"}, {"Add Line", true, false}, {"Go To", false, true}};
  std::vector<LayoutItem> two{{"unused"}, {"Run Fwd", false, false}};
  std::vector<LayoutItem> side{{"unused"}, {"Side A", false, true}};
  void SetUp() override {
    XmlFixture::SetUp();
    // Hands out pointers to the fixture's fields, so a load changes them in place.
    xml_hooks().screen_layout = [this] { return ScreenLayout{&bar, &one, &two, &side, &footage}; };
  }
};

TEST_F(LayoutFixture, RoundTripAndShowAttributesThatBeginWithTrue) {
  ASSERT_TRUE(save_layout_xml());
  EXPECT_TRUE(xmllint_accepts(dir.file("Layout.xml")));
  bar = 10600;
  one[1].on_top = false;
  ASSERT_TRUE(load_layout_xml());
  EXPECT_EQ(bar, 10603);
  EXPECT_TRUE(one[1].on_top);
  EXPECT_EQ(footage, 2);

  for (const char* show : {"true", "TRUE", "Trueish", "Tru", "false"}) {
    // Two elements stand side by side with no common root, which strict XML forbids; the load
    // still has to accept them.
    testing::write_file(dir.file("Layout.xml"), std::string("<NumericLayout2><RunFwd Show=\"") + show +
                                                    "\"/></NumericLayout2><ShowFootageCounters/>");
    ASSERT_TRUE(load_layout_xml());
    // The value counts as true when its first four letters are "true" in either case: "Trueish"
    // passes, "Tru" is too short, and "false" is long enough but starts with 'f'.
    EXPECT_EQ(two[1].show, std::string(show).size() >= 4 && show[0] != 'f') << show;
    EXPECT_FALSE(two[1].on_top);  // a missing attribute is false
    EXPECT_EQ(footage, 0);        // no Value: 0
  }
  footage = 4;
  testing::write_file(dir.file("Layout.xml"), "<SideMenuBars/>");
  ASSERT_TRUE(load_layout_xml());
  EXPECT_EQ(footage, 4);  // no element: unchanged
}

// ---- spin rig

TEST_F(XmlFixture, SpinRigFileKeepsEveryListEntry) {
  std::int32_t steps = 12;
  float pause = 0.5f;
  const std::vector<XmlParam> params{{"PauseBeforeTake", {kKineParamReal, &pause}},
                                     {"SpinSteps", {kKineParamInt, &steps}}};
  // The three lists differ in length, so entries lost or put in the wrong list would be noticed.
  SpinRigLists lists{{"0", "90"}, {"10", "20", "30"}, {"1", "2", "3", "4", "5"}};
  const std::string path = dir.file("rig.xml").string();
  ASSERT_TRUE(save_spinrig_xml(SpinRigForm::Whole, path, params, lists));
  EXPECT_TRUE(xmllint_accepts(path));
  // The '<' limits the count to opening tags, since a closing tag starts with "</".
  EXPECT_EQ(count_of(read_text(path), "<Height0"), 5);
  EXPECT_EQ(informs.back(), "Saved the SpinRig configuration to XML file\n " + path);

  steps = 0;
  // The placeholder entries must be gone after the load: a list found in the file replaces the old
  // one and is not appended to it.
  SpinRigLists back{{"x"}, {"y"}, {"z"}};
  ASSERT_TRUE(load_spinrig_xml(SpinRigForm::Whole, path, params, back));
  EXPECT_EQ(steps, 12);
  EXPECT_EQ(back.heights, lists.heights);
  EXPECT_EQ(back.spin_angles, lists.spin_angles);

  // The lift form keeps the spin angles it does not hold.
  SpinRigLists lift{{"keep"}, {}, {}};
  // The path still holds the file saved as Whole, whose root is not the one the lift form looks
  // for. The save below overwrites it with a lift file.
  EXPECT_FALSE(load_spinrig_xml(SpinRigForm::Lift, path, params, lift));  // no Lift root
  EXPECT_EQ(errors.back(), "SpinRig xml file not correctly formatted. No Lift tag\n");
  ASSERT_TRUE(save_spinrig_xml(SpinRigForm::Lift, path, params, lists));
  ASSERT_TRUE(load_spinrig_xml(SpinRigForm::Lift, path, params, lift));
  EXPECT_EQ(lift.spin_angles, std::vector<std::string>{"keep"});
  EXPECT_EQ(lift.lift_angles, lists.lift_angles);
}

// Parses `text` (and its terminating NUL) placed right before a page that
// may not be read: a parser reading past the end of its text stops the
// process.
void parse_before_a_guard_page(const std::string& text) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t len = text.size() + 1;
  // The text's length rounded up to whole pages, plus one page for the guard. For 10 bytes and
  // pages of 4096 that is 1 + 1 = 2, with the guard at offset 4096.
  const std::size_t pages = (len + page - 1) / page + 1;
  void* map = ::mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  char* guard = static_cast<char*>(map) + (pages - 1) * page;
  ASSERT_EQ(::mprotect(guard, page, PROT_NONE), 0);
  // The copy ends flush with the guard, so the terminating NUL is the last readable byte and
  // reading one byte more faults.
  std::memcpy(guard - len, text.c_str(), len);
  TiXmlDocument doc;
  // The encoding is given outright so the parser steps by UTF-8 characters, whatever the text
  // declares.
  doc.Parse(guard - len, nullptr, TIXML_ENCODING_UTF8);
  ::munmap(map, pages * page);
}

// A damaged file that ends in the first byte of a longer character (the
// fuzzer's find: a spin-rig file cut off in its declaration's encoding
// value): the parser steps over the whole character that byte announces,
// past the end of the file's bytes, in a declaration, an attribute value or
// an element's text alike.
TEST(XmlParserText, AFileEndingInACutOffCharacterKeepsTheParserInsideItsText) {
  for (const std::string head : {"<?xml version=\"1.0\" encoding=\"UTF-8", "<Tavix a=\"", "<Tavix>"}) {
    // First bytes of characters of two, three and four bytes. The longest sets the padding: in
    // "<Tavix>" plus 0xF3 that byte is at index 7, a step of four leads to index 11, and with
    // three NULs at 8 to 10 that is the string's own NUL.
    for (const std::string lead : {"\xC3", "\xE2", "\xF3"}) {
      const std::string file = head + lead;
      const std::string text = xml_parser_text({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
      ASSERT_EQ(text.size(), file.size() + kXmlParserPad);
      EXPECT_EQ(text.substr(0, file.size()), file);
      parse_before_a_guard_page(text);
    }
  }
  // Such a file handed over as it is takes the parser past its end.
  EXPECT_DEATH(parse_before_a_guard_page("<Tavix>\xF3"), "");
}

}  // namespace
}  // namespace tavix::storage
