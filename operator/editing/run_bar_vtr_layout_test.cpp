#include "operator/editing/run_bar_vtr_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavix::editing {
namespace {

constexpr int kUpperTop = 12, kLowerTop = 48, kRow = 24;

class RunBarVtrLayout : public ::testing::Test {
 protected:
  void SetUp() override { reset_run_bar_tables(); }
  void TearDown() override { reset_run_bar_tables(); }
  int layout = kBarDefault;
};

bool overlap(const ui::Rect& a, const ui::Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Column width 115 (a status block 1272 wide): u = 104, t = 69, h = 52.
TEST_F(RunBarVtrLayout, ThePanelsCellsFromTheBarsLeftEdge) {
  const VtrPanelCells p = place_vtr_panel(115, kUpperTop, kLowerTop, kRow);
  struct Cell {
    const char* name;
    ui::Rect rect, want;
  };
  const std::vector<Cell> cells = {
      {"mode", p.mode, {1, 12, 105, 36}},
      {"EE/PB", p.ee_pb, {105, 12, 174, 36}},
      {"timecode", p.timecode, {174, 12, 347, 36}},
      {"shuttle/jog", p.shuttle_mode, {347, 12, 416, 36}},
      {"In", p.cue_in, {416, 12, 468, 36}},
      {"Out", p.cue_out, {468, 12, 520, 36}},
      {"Play", p.play, {1, 48, 105, 72}},
      {"<<", p.shuttle_back, {105, 48, 157, 72}},
      {"slider", p.shuttle_slider, {157, 48, 365, 72}},
      {">>", p.shuttle_fwd, {365, 48, 417, 72}},
      {"Review", p.review, {417, 48, 521, 72}},
      // One column width plus 20 right of Review's left edge.
      {"x", p.x, {552, 12, 667, 36}},
      {"BACK->1", p.back_to_one, {552, 48, 667, 72}},
  };
  for (const Cell& c : cells) EXPECT_EQ(c.rect, c.want) << c.name;
  EXPECT_EQ(p.right, 667);
}

// The demo screen's bar (no camera, a block 1272 wide, column width 115):
// the run and step buttons and Browse / STOP in three columns right of the
// panel, none under it.
TEST_F(RunBarVtrLayout, TheDefaultBarStandsRightOfThePanel) {
  init_run_control_bars(layout, false, false);
  const BarTable& t = bar_table(kBarDefault);
  const BarCells b = place_bar_beside_vtr_panel(t, 667, 1272, 115, kUpperTop, kLowerTop, kRow);
  ASSERT_EQ(b.columns, 3);
  // Width 605, margin (605 - 345) / 6 = 43, a column every 201 from 710.
  struct Cell {
    int entry;
    ui::Rect want;
  };
  for (const Cell& c : {Cell{kEntFwdRun, {710, 12, 825, 36}}, Cell{kEntBackRun, {710, 48, 825, 72}},
                        Cell{kEntFwdStep, {911, 12, 1026, 36}}, Cell{kEntBackStep, {911, 48, 1026, 72}},
                        Cell{kEntBrowse, {1112, 12, 1227, 36}}, Cell{kEntStop, {1112, 48, 1227, 72}}}) {
    EXPECT_EQ(b.cells[static_cast<size_t>(c.entry)], c.want) << "entry " << c.entry;
  }
  // The table the menu and the customise dialog use keeps its own columns.
  EXPECT_EQ(t[kEntBrowse].column, 0);
}

// Every layout, with and without a camera, on a wide and a narrow block:
// every shown entry that keeps its control lies right of the panel, inside
// the block, and clear of every other one.
TEST_F(RunBarVtrLayout, NoShownControlLiesUnderThePanelOrAnother) {
  struct Block {
    int width, column;
  };
  for (const bool camera : {false, true}) {
    for (const Block blk : {Block{1272, 1272 / 11}, Block{1911, 1911 / 11}, Block{800, 800 / 11}}) {
      reset_run_bar_tables();
      init_run_control_bars(layout, camera, false);
      // A custom bar with every entry shown: more columns than fit.
      for (RunControlEntry& e : bar_table(kBarCustom2)) e.shown = 1;
      const VtrPanelCells p = place_vtr_panel(blk.column, kUpperTop, kLowerTop, kRow);
      for (int l = kBarDefault; l <= kBarCustom2; ++l) {
        const BarTable& t = bar_table(l);
        const BarCells b = place_bar_beside_vtr_panel(t, p.right, blk.width, blk.column, kUpperTop, kLowerTop, kRow);
        std::vector<int> shown;
        for (int e = 1; e < kBarEntries; ++e) {
          if (t[static_cast<size_t>(e)].shown != 0 && !in_camera_section(e)) shown.push_back(e);
        }
        for (size_t i = 0; i < shown.size(); ++i) {
          const ui::Rect& r = b.cells[static_cast<size_t>(shown[i])];
          const std::string where = "camera " + std::to_string(camera) + " width " + std::to_string(blk.width) +
                                    " layout " + std::to_string(l) + " entry " + std::to_string(shown[i]);
          EXPECT_GE(r.left, p.right) << where;
          EXPECT_LE(r.right, blk.width) << where;
          EXPECT_GT(r.width(), 0) << where;
          for (size_t j = i + 1; j < shown.size(); ++j) {
            EXPECT_FALSE(overlap(r, b.cells[static_cast<size_t>(shown[j])])) << where << " and " << shown[j];
          }
        }
      }
    }
  }
}

TEST_F(RunBarVtrLayout, TheCameraSectionIsTheEntriesThePanelReplaces) {
  std::vector<int> section;
  for (int e = 0; e <= kBarEntries; ++e) {
    if (in_camera_section(e)) section.push_back(e);
  }
  EXPECT_EQ(section, (std::vector<int>{6, 7, 10, 13, 14, 15, 16, 17, 18, 27, 28, 29, 30}));
}

}  // namespace
}  // namespace tavix::editing
