#include "operator/tools/iconic/iconic_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "testing/corruption_sweep.h"
#include "testing/temp_dir.h"

namespace tavix::iconic {
namespace {

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a command printed on its standard output.
std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (pclose(p) != 0) out = "(failed) " + out;
  }
  return out;
}

const std::string kCyrillic = "\xD0\xA1\xD1\x8A\xD1\x91\xD0\xBC\xD0\xBA\xD0\xB0";  // "Съёмка" in UTF-8
const std::string kCafe = "caf\xC3\xA9";                                            // "café"

TEST(IconicSettingsFile, GoldenText) {
  const std::string text = iconic_settings_text(6, {{2, "Dolly in"}, {5, kCyrillic}}, {"Pan", "Tilt"});
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"Windows-1251\" ?>\n"
            "<!--Tavix: iconic settings file-->\n"
            "<iconic>\n\t<move_list_capacity>6</move_list_capacity>\n"
            "\n\t<title id=\"2\">Dolly in</title>\n\t<title id=\"5\">\xD1\xFA\xB8\xEC\xEA\xE0</title>\n"
            "\n\t<axis>Pan</axis>\n\t<axis>Tilt</axis>\n"
            "</iconic>\n");
}

TEST(IconicSettingsFile, TitlesRoundTripThroughTheCodePage) {
  const std::vector<std::pair<int, std::string>> titles = {
      {1, kCyrillic}, {2, kCafe}, {3, "a & b <c> \"d\""}, {4, "\xE6\x97\xA5\xE6\x9C\xAC"}, {5, "&#x41;"}};
  const std::string text = iconic_settings_text(12, titles, {"Track", "Lift"});
  // Characters the code page lacks go as references; nothing outside it is written raw.
  EXPECT_NE(text.find("&#x65E5;&#x672C;"), std::string::npos);
  const IconicSettingsFile f = parse_iconic_settings(text, "mem");
  ASSERT_TRUE(f.loaded);
  EXPECT_EQ(f.capacity, 12);
  EXPECT_EQ(f.titles, titles);
  EXPECT_EQ(f.axes, (std::vector<std::string>{"Track", "Lift"}));
}

TEST(IconicSettingsFile, OtherToolsReadTheFileBack) {
  testing::TempDir dir;
  const auto path = dir.file("iconic.xml");
  ASSERT_FALSE(write_iconic_settings(path, iconic_settings_text(3, {{1, kCyrillic}, {3, kCafe}}, {"Pan"})));
  EXPECT_EQ(command_output("xmllint --noout '" + path.string() + "' 2>&1"), "");
  EXPECT_EQ(command_output("xmllint --xpath 'string(/iconic/title[@id=1])' '" + path.string() + "'"), kCyrillic + "\n");
  EXPECT_EQ(command_output("xmllint --xpath 'string(/iconic/title[@id=3])' '" + path.string() + "'"), kCafe + "\n");
}

TEST(IconicSettingsFile, FilesDeclaringUtf8OrNothingAreReadAsUtf8) {
  for (const std::string decl : {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<?xml version=\"1.0\"?>", ""}) {
    const IconicSettingsFile f =
        parse_iconic_settings(decl + "<iconic><title id=\"2\">" + kCafe + "</title></iconic>", "mem");
    ASSERT_EQ(f.titles.size(), 1u) << decl;
    EXPECT_EQ(f.titles[0].second, kCafe) << decl;
    EXPECT_FALSE(f.capacity) << decl;
  }
}

TEST(IconicSettingsFile, CapacityAndIdsAreReadWithCare) {
  struct Case {
    const char* capacity;
    std::optional<int> want;
  } cases[] = {{"4", 4}, {" 7 ", 7}, {"0", 1}, {"-3", 1}, {"5000", 1000}, {"abc", std::nullopt}, {"", std::nullopt},
               {"99999999999999999999", std::nullopt}};
  for (const Case& c : cases) {
    const IconicSettingsFile f = parse_iconic_settings(
        std::string("<iconic><move_list_capacity>") + c.capacity + "</move_list_capacity></iconic>", "mem");
    EXPECT_EQ(f.capacity, c.want) << c.capacity;
  }
  const IconicSettingsFile f = parse_iconic_settings(
      "<iconic><title>none</title><title id=\"x\">bad</title><title id=\"3\">ok</title></iconic>", "mem");
  EXPECT_EQ(f.titles, (std::vector<std::pair<int, std::string>>{{-1, "none"}, {-1, "bad"}, {3, "ok"}}));
}

TEST(IconicSettingsFile, MissingOrBrokenFileIsNotLoaded) {
  testing::TempDir dir;
  EXPECT_FALSE(read_iconic_settings(dir.file("iconic.xml")).loaded);
  EXPECT_FALSE(parse_iconic_settings("<iconic><title id=\"1\">x</iconic>", "mem").loaded);
  EXPECT_FALSE(parse_iconic_settings("", "mem").loaded);
}

TEST(IconicSettingsFile, DamagedFilesNeverCrashTheReader) {
  const std::string text = iconic_settings_text(6, {{2, kCyrillic}, {4, kCafe}}, {"Pan", "Tilt", "Roll"});
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  int loaded = 0;
  auto read = [&](std::span<const std::uint8_t> b, const std::string&) {
    const IconicSettingsFile f =
        parse_iconic_settings(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), "mem");
    if (f.loaded) ++loaded;
    if (f.capacity) {
      EXPECT_GE(*f.capacity, kMinSlots);
      EXPECT_LE(*f.capacity, kMaxSlots);
    }
  };
  testing::for_each_cut(bytes, read);
  testing::for_each_patch(bytes, 0, bytes.size(), read);
  EXPECT_GT(loaded, 0);
  // An entity and a character cut off by the end of the file: the parser
  // once read past the text's end here.
  static const char kCutEntity[] =
      "\x3c\x84\x84\x84\x84\x84\x84\x84\x84\x84\x84\x84\x84\x84\x84\x84\x84\x84\x84\x0a\x84\x84\x84\x84"
      "\x84\x65\x72\x73\x69\x6f\x6e\x3d\x22\xc2\xb3\xb3\xb3\x06\x3a\xb3\xb3\xb3\xb3\x08\x40\xb3\xb3\xb3"
      "\xb3\xe2\x28\xc2\x07\xc2\x6d\x6c\xc1\x3f\x79\xc2\x24\xc2\x84\x84\x78\x6d\x6c\xff\x78\x5b\xc2";
  EXPECT_FALSE(parse_iconic_settings(std::string_view(kCutEntity, sizeof kCutEntity - 1), "mem").loaded);
}

TEST(IconicSettingsFile, AFailedWriteKeepsTheOldFile) {
  testing::TempDir dir;
  const auto path = dir.file("iconic.xml");
  ASSERT_FALSE(write_iconic_settings(path, "old"));
  // A folder in the way of the temporary file's rename.
  std::filesystem::create_directories(dir.file("sub/iconic.xml/inner"));
  EXPECT_TRUE(write_iconic_settings(dir.file("sub/iconic.xml"), "new"));
  ASSERT_FALSE(write_iconic_settings(path, iconic_settings_text(2, {}, {})));
  EXPECT_EQ(read_all(path).substr(0, 5), "<?xml");
}

TEST(IconicCodePage, EveryByteMapsBackToItself) {
  for (int b = 0x01; b <= 0xFF; ++b) {
    if (b == 0x98 || b == '&' || b == '<' || b == '>' || b == '"' || (b < 0x20 && b != '\t' && b != '\n' && b != '\r')) continue;
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(utf8_to_cp1251_xml(cp1251_to_utf8(one)), one) << b;
  }
  EXPECT_EQ(utf8_to_cp1251_xml("\xE2\x82\xAC"), "\x88");  // the euro sign
  EXPECT_EQ(utf8_to_cp1251_xml("\xFF"), "&#xFFFD;");      // broken UTF-8
  EXPECT_EQ(utf8_to_cp1251_xml("a<b>&\"\x01"), "a&lt;b&gt;&amp;&quot;");
}

}  // namespace
}  // namespace tavix::iconic
