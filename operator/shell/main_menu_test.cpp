/*
 * Checks the menu builder by setting up settings and data, building a tree and reading it back,
 * with no window involved. Cases look up an item by command id with find, or walk the pull-down
 * texts with at and compare the commands that ids returns. Texts and ids are written out
 * literally, so renaming or renumbering a row the cases name means updating them too.
 */
#include "operator/shell/main_menu.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace tavix::shell {
namespace {

using ui::MenuTree;

// The submenu reached through pull-downs with these texts, or null.
const MenuTree* at(const MenuTree& t, std::initializer_list<std::string> path) {
  // Texts must match exactly, ampersands included. An empty path gives the tree itself.
  const MenuTree* m = &t;
  for (const std::string& name : path) {
    const MenuTree* next = nullptr;
    for (size_t i = 0; i < m->items.size(); ++i) {
      // Entries with the right text but no sub-menu are ignored. If several sub-menus share the
      // text, the last one is taken, as the loop runs to the end.
      if (m->items[i].text == name && m->submenu(i) != nullptr) next = m->submenu(i);
    }
    if (next == nullptr) return nullptr;
    m = next;
  }
  return m;
}

// Returns the commands of one level in order, leaving out separators and pull-downs. A null menu
// gives an empty list just as an empty menu does, so a case that must tell them apart checks the
// pointer as well.
std::vector<int> ids(const MenuTree* m) {
  std::vector<int> out;
  if (m == nullptr) return out;
  for (size_t i = 0; i < m->items.size(); ++i) {
    if (!m->items[i].separator && m->submenu(i) == nullptr) out.push_back(m->items[i].command);
  }
  return out;
}

// Both ends are included: range(301, 345) has 45 values.
std::vector<int> range(int first, int last) {
  std::vector<int> v;
  for (int i = first; i <= last; ++i) v.push_back(i);
  return v;
}

// The common starting point is six named axes and no mimic boards. GoogleTest creates a fresh
// fixture for each test, so changes to s and d do not leak into the next one.
struct MenuCase : ::testing::Test {
  storage::MainSettings s;
  MainMenuData d;
  void SetUp() override {
    s.MimicBoard1 = s.MimicBoard2 = s.MimicBoard3 = s.MimicBoard4 = -1;
    s.AuxMimicBoard1 = s.AuxMimicBoard2 = -1;
    s.SoftAxes = 6;
    for (int i = 0; i < 6; ++i) d.axis_names.push_back("Ax" + std::to_string(i + 1));
  }
  // Reads s and d at the moment of the call, so they must be changed first. Pointers from at and
  // find point into the tree, which has to stay alive while they are used.
  MenuTree build() { return build_main_menu_tree(s, d); }
};

TEST_F(MenuCase, NoAxesLeavesTheAxisListsEmptyButZeroStillListsCameraAndMimic) {
  // A negative axis count must behave like zero.
  for (int soft : {0, -1}) {
    s.SoftAxes = soft;
    s.MimicBoard1 = 0;
    d.camera_axis = true;
    MenuTree t = build();
    EXPECT_TRUE(ids(at(t, {"&Setups", "&Axis Setup"})).empty());
    EXPECT_EQ(ids(at(t, {"&File", "&Config Data", "&Export Text Config", "&Axis(ex)..."})),
              (std::vector<int>{1824, 1825}));
    EXPECT_EQ(ids(at(t, {"&Zero", "&Home Axis"})), (std::vector<int>{1298, 1299}));
    const MenuTree* zero = at(t, {"&Zero", "&Direct Zero Axis"});
    // After the two fixed items the camera takes 1100 and the four axes of the one mimic board
    // take 1101 to 1104.
    EXPECT_EQ(ids(zero), (std::vector<int>{1198, 1199, 1100, 1101, 1102, 1103, 1104}));
    EXPECT_EQ(zero->items[2].text, " 1. Camera ");
    EXPECT_EQ(zero->items[3].text, " 2. Mimic axis 1");
  }
}

TEST_F(MenuCase, LensListsAColumnEveryTwentyAndASeparatorAfterTheJobLens) {
  s.Lenses = 0;
  MenuTree empty = build();
  // With no lenses the sub-menu must still exist, only without entries.
  const MenuTree* none = at(empty, {"&Setups", "&Lens Setup"});
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->items.empty());

  s.Lenses = 45;
  d.lens_names.assign(45, "Zeiss");
  // An empty name for the job lens leaves the label "Job:" with its two blanks.
  d.lens_names[0] = "";
  d.current_lens = 7;
  MenuTree t = build();
  const MenuTree* lens = at(t, {"&Setups", "&Lens Setup"});
  EXPECT_EQ(ids(lens), range(301, 345));
  EXPECT_TRUE(lens->items[1].separator);
  EXPECT_EQ(lens->items[0].text, "Job:  ");
  // The separator occupies index 1, so lens 1 is found at index 2.
  EXPECT_EQ(lens->items[2].text, " 1  Zeiss");
  std::vector<int> breaks;
  for (const auto& i : lens->items) {
    if (i.column_break) breaks.push_back(i.command);
    if (!i.separator) {
      // Lens 7 is command 301 + 7 = 308, and no other lens may be checked.
      EXPECT_EQ(i.checked, i.command == 308) << i.command;
    }
  }
  EXPECT_EQ(breaks, (std::vector<int>{321, 341}));
}

TEST_F(MenuCase, DirectZeroNumbersAxesThenMimicThenAuxMimicAcrossBothGroups) {
  // Board value 0 counts as present. Six axes, two mimic boards and one auxiliary board make 6 + 8
  // + 4 = 18 entries, hence 1100 to 1117.
  s.MimicBoard1 = 0;
  s.MimicBoard3 = 2;
  s.AuxMimicBoard2 = 1;
  MenuTree t = build();
  const MenuTree* zero = at(t, {"&Zero", "&Direct Zero Axis"});
  std::vector<int> expected{1198, 1199};
  for (int id : range(1100, 1117)) expected.push_back(id);
  EXPECT_EQ(ids(zero), expected);
  EXPECT_EQ(zero->items[2].text, " 1. Ax1 ");
  EXPECT_EQ(zero->items[8].text, " 7. Mimic axis 1");
  EXPECT_EQ(zero->items[15].text, "14. Mimic axis 8");
  // Index 16 is 2 fixed items, 6 axes and 8 mimic axes further on. The position restarts at
  // neither group, and the mimic number goes on to 9.
  EXPECT_EQ(zero->items[16].text, "15. Aux Mimic axis 9");
  EXPECT_EQ(zero->items[19].text, "18. Aux Mimic axis 12");
}

TEST_F(MenuCase, DeveloperOffGreysSomeItemsAndRemovesOthers) {
  for (bool dev : {false, true}) {
    s.Developer = dev;
    MenuTree t = build();
    // These must be found either way, with only the enabled flag following Developer.
    for (int id : {1508, 1509, 418, 417}) {
      ASSERT_NE(t.find(id), nullptr) << id;
      EXPECT_EQ(t.find(id)->enabled, dev) << id;
    }
    // 1650 and 6098 have no predicate of their own and vanish with the sub-menu around them.
    for (int id : {1650, 1900, 1009, 2958, 2959, 2960, 2961, 2964, 6098}) EXPECT_EQ(t.find(id) != nullptr, dev) << id;
    EXPECT_EQ(at(t, {"&File", "&Camera Ramp"}) != nullptr, dev);
    EXPECT_EQ(at(t, {"Override"}) != nullptr, dev);
  }
}

// Undo and redo follow the undo state, not the developer key.
TEST_F(MenuCase, UndoAndRedoAreOfferedWhileUndoIsOn) {
  for (bool dev : {false, true}) {
    for (bool undo : {false, true}) {
      s.Developer = dev;
      d.undo_enabled = undo;
      MenuTree t = build();
      for (int id : {101, 102}) {
        ASSERT_NE(t.find(id), nullptr) << id;
        EXPECT_EQ(t.find(id)->enabled, undo) << id << " developer " << dev;
      }
      EXPECT_EQ(t.find(105)->checked, undo);
    }
  }
}

TEST_F(MenuCase, ConfigurationKeysChooseItems) {
  // Each row changes some settings and names the ids that must then be found or missing anywhere
  // in the tree. Position and text are not compared.
  struct Case {
    const char* what;
    std::function<void(storage::MainSettings&)> set;
    std::vector<int> present;
    std::vector<int> absent;
  };
  const std::vector<Case> cases{
      {"outputs with external camera", [](auto& m) { m.CamExternal = true; }, range(433, 442), {432}},
      {"outputs without", [](auto&) {}, range(432, 442), {}},
      {"no VTRs", [](auto& m) { m.VTRs = 0; }, {}, {921, 922, 10604}},
      {"one VTR", [](auto& m) { m.VTRs = 1; }, {921, 10604}, {922}},
      {"three VTRs", [](auto& m) { m.VTRs = 3; }, {921, 922}, {}},
      {"intime, no network direct", [](auto& m) { m.Hardware = 4; }, {460, 461, 462, 463}, {478, 6022, 1406, 1407}},
      {"network direct", [](auto& m) { m.Hardware = 4; m.NetworkDirect = 1; }, {478, 6022, 1406, 1407},
       {460, 461, 462, 463}},
      {"multi-head model", [](auto& m) { m.TargetTracking = true; m.KineModel = "MVIRUDAVA_X2"; }, {476, 450}, {}},
      {"multi-head model without tracking", [](auto& m) { m.KineModel = "MVIRUDAVA"; }, {}, {476, 450}},
      {"mimic board", [](auto& m) { m.AuxMimicBoard1 = 3; }, {455}, {}},
      {"no mimic board", [](auto&) {}, {}, {455}},
  };
  for (const Case& c : cases) {
    // Restoring the settings after each row lets every row start from the fixture's values, so
    // their order does not matter.
    storage::MainSettings saved = s;
    c.set(s);
    MenuTree t = build();
    for (int id : c.present) EXPECT_NE(t.find(id), nullptr) << c.what << " " << id;
    for (int id : c.absent) EXPECT_EQ(t.find(id), nullptr) << c.what << " " << id;
    s = saved;
  }
}

TEST_F(MenuCase, RobotNamesAndVtrSubmenu) {
  // Both robots share command 479, so the text is what shows which row was chosen.
  s.RemoteRobot = 2;
  EXPECT_EQ(build().find(479)->text, "Kuka Setup...");
  s.RemoteRobot = 1;
  EXPECT_EQ(build().find(479)->text, "Staubli Setup...");
  s.VTRs = 3;
  MenuTree t = build();
  // Three VTRs still give only two entries, since the sub-menu has fixed rows.
  EXPECT_EQ(ids(at(t, {"&Setups", "VTR Setup"})), (std::vector<int>{921, 922}));
}

TEST_F(MenuCase, CheckMarksFollowTheStateAtBuildTime) {
  d.control_bar_layout = 10606;
  d.undo_enabled = true;
  MenuTree t = build();
  for (int id : range(10600, 10606)) {
    // The VTR layout, 10604, is on the menu only with a VTR configured, so the id may be missing
    // here.
    if (t.find(id) != nullptr) {
      EXPECT_EQ(t.find(id)->checked, id == 10606) << id;
    }
  }
  EXPECT_TRUE(t.find(105)->checked);
  // The mark stays on 109, depth 15, because the builder is not told the depth in use.
  for (int id : range(107, 112)) EXPECT_EQ(t.find(id)->checked, id == 109);
  EXPECT_EQ(t.find(111)->text, "Undo Depth 25");
}

TEST_F(MenuCase, BarOrderAndPlainCommandsOnTheBar) {
  // Developer and QRD20 are switched on so that the two optional pull-downs of the bar take part
  // in the order check.
  s.Developer = true;
  s.QRD20 = true;
  MenuTree t = build();
  std::vector<std::string> top;
  for (const auto& i : t.items) top.push_back(i.text);
  EXPECT_EQ(top, (std::vector<std::string>{"&File", "&Edit", "&View", "&Setups", "&Zero", "&Run Job", "&Goto",
                                            "&Job type", "Move Effects", "SF&X", "&Mimic", "M&otors", "S&top",
                                            "Override", "&Temp Save", "&Temp Open", "QRD20", "&Help"}));
  // ids skips the pull-downs, which leaves the four commands that sit directly on the bar.
  EXPECT_EQ(ids(&t), (std::vector<int>{1700, 2400, 6096, 6097}));
}

}  // namespace
}  // namespace tavix::shell
