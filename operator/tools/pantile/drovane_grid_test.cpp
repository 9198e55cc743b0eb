#include "operator/tools/pantile/drovane_grid.h"

#include <gtest/gtest.h>

namespace tavix::tools {
namespace {

TEST(DrovaneGrid, CountsOutsideTwoToThirtyAreNotDrawable) {
  struct Case {
    std::int64_t count;
    std::uint32_t drawn;
  };
  for (const Case& k : {Case{-1, 0}, Case{0, 0}, Case{1, 0}, Case{2, 2}, Case{30, 30}, Case{31, 0},
                        Case{4294967296LL + 3, 0}}) {
    EXPECT_EQ(drawable_tiles(k.count), k.drawn) << k.count;
  }
  EXPECT_FALSE(grid_geometry(400, 300, 0, 5).drawable());
  EXPECT_FALSE(grid_geometry(4, 300, 3, 5).drawable());  // too small to hold a tile
  EXPECT_TRUE(grid_geometry(400, 300, 3, 5).drawable());
}

TEST(DrovaneGrid, RowZeroIsAtTheBottomAndPointsPickTheTileTheyLieOn) {
  const GridGeometry g = grid_geometry(305, 205, 3, 2);  // cells 100 x 100
  EXPECT_EQ(g.tile(0, 0), (ui::Rect{3, 103, 102, 202}));
  EXPECT_EQ(g.tile(2, 1), (ui::Rect{203, 3, 302, 102}));
  struct Case {
    ui::Point p;
    int column, row;
  };
  for (const Case& k : {Case{{50, 150}, 0, 0}, Case{{250, 50}, 2, 1}, Case{{150, 103}, 1, 0}}) {
    const auto t = g.tile_at(k.p);
    ASSERT_TRUE(t.has_value()) << k.p.x << "," << k.p.y;
    EXPECT_EQ(t->first, k.column);
    EXPECT_EQ(t->second, k.row);
  }
  for (ui::Point p : {ui::Point{0, 0}, ui::Point{303, 50}, ui::Point{50, 210}}) EXPECT_FALSE(g.tile_at(p));
}

TEST(DrovaneGrid, OnlyTheLatestMovedTileKeepsTheMovedColour) {
  TileColours t;
  t.set(0, 0, kTileMoved);
  t.set(1, 0, kTileShot);
  EXPECT_EQ(t.at(0, 0), kTileUntouched);  // the moved colour moved on... to nothing
  t.set(2, 0, kTileMoved);
  t.set(2, 0, kTileShot);
  t.set(3, 0, kTileMoved);
  EXPECT_EQ(t.at(2, 0), kTileShot);  // a tile coloured since keeps its colour
  EXPECT_EQ(t.at(3, 0), kTileMoved);
  t.set(30, 0, kTileShot);  // outside the table: nothing
  t.set(-1, 5, kTileShot);
  EXPECT_EQ(t.at(30, 0), kTileUntouched);
  t.clear();
  EXPECT_EQ(t.at(3, 0), kTileUntouched);
}

TEST(DrovaneGrid, TheMarkerSitsWhereTheHeadIsOnTheArea) {
  const GridGeometry g = grid_geometry(305, 205, 3, 2);
  // Scan start (0, 0), area 60 x 40: the head at (30, 20) is at the middle.
  const ui::Rect m = marker_rect(g, 30.0f, 20.0f, 0.0f, 0.0f, 60.0, 40.0);
  EXPECT_EQ(m.left, 151);
  EXPECT_EQ(m.top, 100 - 100);
  EXPECT_EQ(m.width(), 103);
  // A zero area divides nothing.
  const ui::Rect z = marker_rect(g, 30.0f, 20.0f, 0.0f, 0.0f, 0.0, 0.0);
  EXPECT_EQ(z.left, 1);
  EXPECT_EQ(z.top, -100);
}

TEST(DrovaneGrid, StatesOutsideTheTableShowNothing) {
  for (int s : {0, 1, 17, -1}) EXPECT_EQ(tile_state_look(s).text, nullptr) << s;
  EXPECT_STREQ(tile_state_look(11).text, "Pre Shoot Frames 2");
  EXPECT_FALSE(tile_state_look(3).colour.has_value());
}

TEST(DrovaneGrid, LabelsAreThinnedToTheirSpacing) {
  // Labels 10 pixels apart with a 15-pixel rule: every second one.
  const auto drawn = thin_labels(6, 15, [](int i) { return i * 10; });
  EXPECT_TRUE(drawn[0]);
  EXPECT_FALSE(drawn[1]);
  EXPECT_TRUE(drawn[2]);
  EXPECT_FALSE(drawn[3]);
  EXPECT_TRUE(drawn[4]);
}

}  // namespace
}  // namespace tavix::tools
