/*
 * Drives the tool window on an offscreen screen with synthetic mouse and keyboard input, then
 * reads back its texts, button states, tile pixels, marker and menus. The fixture's data, head
 * position and service callbacks stand in for the job file, the axes and the main window. A test
 * changes the data first, since the window takes its values in when it is made; then make() builds
 * controller and window and links them. From there setup_tab() puts a test into Setup mode and
 * ready_to_run() takes it through a passed check into Run mode. The controller's state and indices
 * are set by hand instead of being run by a tick.
 */
#include "operator/tools/pantile_window/drovane_dlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/app.h"
#include "testing/corruption_sweep.h"
#include "testing/temp_dir.h"
#include "platform/ui/dialogs.h"
#include "testing/ui/input_glue.h"

namespace tavix::tools {
namespace {

// Keeps the event loop running until the condition holds. The limit lets a state that never comes
// fail the caller's assertion instead of hanging the run.
bool wait_for(const std::function<bool()>& done) { return ui::run_until(done, 20000); }

// The tool window on the offscreen screen, with a controller whose head
// stands where the test says and a job of 3 x 2 tiles by default.
class DrovaneDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    // Both hooks capture this fixture and replace process-wide ones, so TearDown must put the old
    // ones back before the fixture goes.
    old_beep_ = ui::set_beep_hook([this](int, int) { ++beeps_; });
    // Answers at once with Ok, so a message box never waits for a user; its text is kept.
    old_box_ = ui::set_message_box_hook([this](const ui::BoxRequest& r) {
      boxes_.push_back(r.text);
      return ui::BoxAnswer::Ok;
    });
    // The order matters to the gate test, which picks Custom as index 1 and Widescreen as index 2.
    // Custom has zero sizes here because its real ones come from the two custom gate fields below.
    data_.gates = {{"Academy", 12.0f, 9.0f}, {"Custom", 0.0f, 0.0f}, {"Widescreen", 8.3f, 6.1f}};
    data_.gate = "Academy";
    data_.custom_gate_pan = 5.5f;
    data_.custom_gate_tilt = 4.25f;
    // Three tiles over 60 and two over 40, with the end equal to origin plus area. The marker test
    // computes its expected position from this width of 60.
    data_.num_tiles_pan = 3;
    data_.num_tiles_tilt = 2;
    data_.total_area_pan = 60.0f;
    data_.total_area_tilt = 40.0f;
    data_.total_area_pan_origin = 0.0f;
    data_.total_area_tilt_origin = 0.0f;
    data_.total_area_pan_end = 60.0f;
    data_.total_area_tilt_end = 40.0f;
  }
  // The window goes before the controller, because it holds a plain pointer to it. The checks
  // cover a test that made no window and one that has already destroyed its own.
  void TearDown() override {
    if (dlg_ && dlg_->created()) dlg_->destroy();
    dlg_.reset();
    control_.reset();
    ui::set_beep_hook(old_beep_);
    ui::set_message_box_hook(old_box_);
  }
  // Builds the controller first and hands it to the window only after Create(). It can be called
  // again in one test: each call replaces both objects, while the data stays as the test left it.
  void make() {
    DrovaneServices s;
    s.run_state = [] { return 1; };
    s.job_status = [] { return 0; };
    // Pan maps to axis 0 and any other role to axis 1, which is how read_position below tells the
    // two coordinates apart.
    s.role_axis = [](int role) { return role == CDrovaneControl::kPanRole ? 0 : 1; };
    s.axis_enabled = [](int) { return 1; };
    s.read_position = [this](int axis, float* p) {
      *p = axis == 0 ? pan_ : tilt_;
      return true;
    };
    // Looks the window up when called, not when captured, so the controller can exist before the
    // window does. It must not be called until the window has been assigned.
    s.run_parameters = [this] { return dlg_->RunParameters(); };
    control_ = std::make_unique<CDrovaneControl>(s);
    DrovaneDlgServices w;
    // Pan travel spans 360 and tilt 180; the limit test types a pan area of 361.
    w.position_limits = [] { return limits_from_axes(-180.0f, 180.0f, -90.0f, 90.0f); };
    w.tio_stop = [this] {
      ++stops_;
      return 0;
    };
    w.main_caption = [this] { return caption_; };
    w.set_main_caption = [this](const std::string& c) { caption_ = c; };
    w.choose_file = [this](bool, const std::string&) { return file_; };
    dlg_ = std::make_unique<CDrovaneDlg>(data_, w);
    ASSERT_TRUE(dlg_->Create());
    dlg_->set_control(control_.get());
    dlg_->ShowDialog();
    // Geometry and pixel reads need a laid-out grid, so wait until the control has a width.
    ASSERT_TRUE(wait_for([&] { return dlg_->grid().client_size().width > 0; }));
  }
  // Finds hidden controls too, which the layout tests rely on. The id must belong to a control of
  // this window, as the pointer is not checked.
  ui::Window& c(int id) { return *dlg_->control(id); }
  void click(int id) { testing::mouse_click(c(id), ui::MouseButton::Left, testing::centre_of(c(id))); }
  // Selects the old text first so that typing replaces it. Use it only with ids of edit fields,
  // because of the cast.
  void type_into(int id, const std::string& text) {
    ASSERT_TRUE(testing::give_focus(c(id)));
    static_cast<ui::Edit&>(c(id)).select_all();
    testing::type_text(c(id), text);
  }
  // Setup mode on the given tab, chosen with a click on the tab.
  void setup_tab(int tab) {
    // The same button toggles both ways, so press it only from Run mode; a second press would
    // leave Setup again.
    if (!dlg_->setup_mode()) click(kIdSetup);
    ASSERT_TRUE(dlg_->setup_mode());
    auto& tabs = static_cast<ui::TabBar&>(c(kIdTabs));
    // The rectangle and the click point are both in the tab bar's own coordinates.
    const ui::Rect r = tabs.tab_rect(tab);
    testing::mouse_click(tabs, ui::MouseButton::Left, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    // A failed assertion returns from this helper only; the calling test goes on.
    ASSERT_EQ(dlg_->method(), tab);
  }
  // A job checked and in Run mode: Method 1 with the set-up values.
  void ready_to_run() {
    setup_tab(0);
    // The check has to pass first: after a failed one the Setup button is disabled and the window
    // cannot go to Run mode.
    click(kIdCalculate);
    ASSERT_TRUE(dlg_->valid()) << c(kIdErrorLine).text();
    click(kIdSetup);
    ASSERT_FALSE(dlg_->setup_mode());
    // Paints now instead of at the next paint event, so the grid image is up to date for the pixel
    // checks that follow.
    dlg_->grid().update_now();
  }
  // Tile rectangles are relative to the tile area, so the area's corner is added to reach image
  // coordinates. Sampling the middle keeps clear of the tile's edges.
  ui::Colour tile_pixel(int column, int row) {
    const GridGeometry g = dlg_->geometry();
    const ui::Rect t = g.tile(column, row);
    const ui::Rect a = dlg_->grid().area();
    return dlg_->grid_image().pixel(a.left + (t.left + t.right) / 2, a.top + (t.top + t.bottom) / 2);
  }

  // Declared before the window, which keeps a reference to it; members are destroyed in reverse
  // order, so the data outlives the window.
  CDrovaneData data_;
  std::unique_ptr<CDrovaneControl> control_;
  std::unique_ptr<CDrovaneDlg> dlg_;
  // Where the head stands, as the controller reads it. Tests move the head by assigning these.
  float pan_ = 0.0f, tilt_ = 0.0f;
  int beeps_ = 0, stops_ = 0;
  std::vector<std::string> boxes_;
  // The caption is what the window reads and sets as the main window's. The file is the path every
  // Load or Save gets; empty means the choice was cancelled.
  std::string caption_ = "Tavix", file_;
  ui::BeepHook old_beep_;
  ui::MessageBoxHook old_box_;
};

TEST_F(DrovaneDlgTest, StartsInRunModeWithTheRunButtonsOffUntilACheckPasses) {
  make();
  EXPECT_FALSE(dlg_->setup_mode());
  EXPECT_EQ(dlg_->text(), "Tavix Pan & Tile Tool - No Job Loaded");
  EXPECT_EQ(c(kIdStatus).text(), kSetupRequiredText);
  EXPECT_EQ(c(kIdSetup).text(), "Set up");
  // In Run mode the buttons are visible but disabled, whereas the Setup controls below are hidden
  // altogether.
  for (int id : {kIdGotoStart, kIdShoot, kIdStep, kIdTake, kIdStop}) {
    EXPECT_TRUE(c(id).shown()) << id;
    EXPECT_FALSE(c(id).enabled()) << id;
  }
  for (int id : {kIdTabs, kIdCalculate, kIdTotalArea, kIdTilesPan}) EXPECT_FALSE(c(id).shown()) << id;
  EXPECT_EQ(dlg_->gate_name(), "Academy");
  // The size comes from the gate list entry that the data names, not from the custom gate fields.
  EXPECT_FLOAT_EQ(static_cast<float>(dlg_->params().gate_pan), 12.0f);
}

// Each tab's columns: the groups it shows, left entered and right derived.
TEST_F(DrovaneDlgTest, EachMethodLaysOutItsEnteredAndDerivedFields) {
  make();
  struct Case {
    int method;
    std::vector<int> entered, derived, hidden;
  };
  const std::vector<Case> cases = {
      {0, {kIdOverlap, kIdTilesPan, kIdTotalAreaPan, kIdOriginPan}, {kIdFieldSizePan, kIdEndPan},
       {kIdFocal, kIdGatePan, kIdLivePan, kIdSetOrigin, kIdSetEnd, kIdFieldStartPan}},
      {1, {kIdOverlap, kIdFieldSizePan, kIdTotalAreaPan, kIdOriginPan}, {kIdEndPan, kIdTilesPan},
       {kIdFocal, kIdLivePan, kIdFieldEndPan}},
      {2, {kIdOverlap, kIdFocal, kIdTotalAreaPan, kIdOriginPan}, {kIdFieldSizePan, kIdEndPan, kIdTilesPan, kIdGatePan},
       {kIdLivePan}},
      {3, {kIdOverlap, kIdTilesPan, kIdFieldSizePan, kIdOriginPan}, {kIdEndPan, kIdTotalAreaPan}, {kIdFocal, kIdLivePan}},
      {4, {kIdOriginPan, kIdEndPan}, {kIdTotalAreaPan, kIdLivePan}, {kIdOverlap, kIdTilesPan, kIdFieldSizePan}},
      {5, {kIdFieldStartPan, kIdFieldEndPan}, {kIdFieldSizePan, kIdLivePan}, {kIdOverlap, kIdTotalAreaPan, kIdOriginPan}},
  };
  // Walks the tabs in one window, so each pass also shows that the previous tab's groups were
  // hidden or switched between entered and derived.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.method);
    setup_tab(k.method);
    for (int id : k.entered) {
      EXPECT_TRUE(c(id).shown()) << id;
      EXPECT_FALSE(static_cast<ui::Edit&>(c(id)).read_only()) << id;
    }
    for (int id : k.derived) {
      EXPECT_TRUE(c(id).shown()) << id;
      EXPECT_TRUE(static_cast<ui::Edit&>(c(id)).read_only()) << id;
    }
    for (int id : k.hidden) EXPECT_FALSE(c(id).shown()) << id;
    // Entered on the left, derived on the right of the middle.
    for (int id : k.entered) EXPECT_LT(c(id).rect().left, dlg_->client_size().width / 2) << id;
    // Only the four calculated methods are checked for a derived column on the right; the two
    // capture tabs are left out.
    if (k.method <= 3) {
      EXPECT_GT(c(k.derived.front()).rect().left, dlg_->client_size().width / 2);
    }
    EXPECT_EQ(c(kIdMethodHelp).text(), drovane_method_text(k.method));
  }
  // Capture tabs show their Set buttons, off until Activate is pressed.
  setup_tab(4);
  EXPECT_TRUE(c(kIdSetOrigin).shown());
  EXPECT_FALSE(c(kIdSetOrigin).enabled());
  // Activate makes the controller live and enables the Set button, while the origin field becomes
  // disabled altogether, not just read-only.
  click(kIdActivate);
  EXPECT_TRUE(c(kIdSetOrigin).enabled());
  EXPECT_FALSE(c(kIdOriginPan).enabled());
  EXPECT_TRUE(control_->live);
}

TEST_F(DrovaneDlgTest, CalculateDerivesChecksAndOpensRunMode) {
  make();
  setup_tab(0);
  type_into(kIdOverlap, "10");
  type_into(kIdTotalAreaPan, "120");
  type_into(kIdTilesPan, "12");
  click(kIdCalculate);
  // 120 over 12 tiles is a step of 10 per tile; the 10 percent overlap is added on top of that
  // step, giving 10 * 1.1 = 11.000.
  EXPECT_EQ(c(kIdFieldSizePan).text(), "11.000");
  EXPECT_TRUE(dlg_->valid());
  EXPECT_EQ(c(kIdErrorLine).text(), "Ready to Run");
  EXPECT_EQ(dlg_->status_text(), "Ready to Run");
  // The button names the mode a press leads to, so it changes once the check has passed and again
  // after the switch.
  EXPECT_EQ(c(kIdSetup).text(), "Run Mode");
  click(kIdSetup);
  EXPECT_FALSE(dlg_->setup_mode());
  EXPECT_EQ(c(kIdSetup).text(), "Set up");
  for (int id : {kIdGotoStart, kIdShoot, kIdStep, kIdTake, kIdStop}) EXPECT_TRUE(c(id).enabled()) << id;
}

TEST_F(DrovaneDlgTest, ALimitFailureNamesTheFieldBeepsAndRefusesRunMode) {
  make();
  struct Case {
    int field;
    const char* typed;
    const char* error;
  };
  // Tile counts run from 2 to 30, so 31 and 1 are the first values outside at either end.
  const Case cases[] = {
      {kIdTilesPan, "31", "Error: Number of tiles (Pan) outside limits"},
      {kIdTilesTilt, "1", "Error: Number of tiles (Tilt) outside limits"},
      {kIdOverlap, "99.5", "Error: Overlap outside limits"},
      {kIdTotalAreaPan, "361", "Error: Total Area (Pan) outside limits"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    data_.num_tiles_pan = 3;
    setup_tab(0);
    type_into(k.field, k.typed);
    // The counter runs on through all cases, so each one compares with its own starting value.
    const int before = beeps_;
    click(kIdCalculate);
    EXPECT_FALSE(dlg_->valid());
    EXPECT_EQ(c(kIdErrorLine).text(), k.error);
    EXPECT_EQ(dlg_->status_text(), "Setup Required, use 'Calculate' to verify parameters");
    EXPECT_EQ(c(kIdSetup).text(), "Not Valid");
    EXPECT_FALSE(c(kIdSetup).enabled());
    EXPECT_GT(beeps_, before);
    // Put right again.
    type_into(k.field, k.field == kIdTotalAreaPan ? "60" : k.field == kIdOverlap ? "10" : "3");
    // The next case must start from a job that passes, or the error left by this one could be
    // reported in place of its own.
    click(kIdCalculate);
    ASSERT_TRUE(dlg_->valid()) << c(kIdErrorLine).text();
  }
}

TEST_F(DrovaneDlgTest, NumberFieldsKeepThreeDecimalsAsTheirKindSays) {
  make();
  setup_tab(2);
  type_into(kIdFocal, "12.34567");
  type_into(kIdOverlap, "12.34567");
  ASSERT_TRUE(testing::give_focus(c(kIdTotalAreaPan)));  // leaving a field reads them all
  // The text is cut, not rounded: 12.34567 would round to 12.346.
  EXPECT_EQ(c(kIdFocal).text(), "12.345");
  EXPECT_DOUBLE_EQ(dlg_->params().focal_length, 12.34567);  // a double field keeps what was typed
  EXPECT_EQ(c(kIdOverlap).text(), "12.345");
  EXPECT_FLOAT_EQ(dlg_->params().overlap, 12.345f);  // a float field keeps the cut text
  // The focal field now reads 12.345, so simply parsing its text again would lose the remaining
  // digits.
  click(kIdCalculate);
  EXPECT_DOUBLE_EQ(dlg_->params().focal_length, 12.34567);  // shown again, still the typed value
  EXPECT_FLOAT_EQ(dlg_->params().overlap, 12.345f);
  // An emptied field reads 0 when it loses the focus.
  ASSERT_TRUE(testing::give_focus(c(kIdTotalAreaTilt)));
  // The field has the focus while it is emptied, so the click on Calculate takes the focus away
  // and triggers the read.
  c(kIdTotalAreaTilt).set_text("");
  click(kIdCalculate);
  EXPECT_EQ(c(kIdTotalAreaTilt).text().substr(0, 1), "0");
}

TEST_F(DrovaneDlgTest, ACustomGateKeepsItsSizesWhileANamedGateIsChosen) {
  make();
  setup_tab(2);
  auto& list = static_cast<ui::ComboBox&>(c(kIdGateList));
  // Selects the entry and applies it directly, without opening the list.
  auto choose = [&](int index) {
    list.set_current(index);
    dlg_->ApplyGate();
  };
  choose(1);  // Custom
  EXPECT_FALSE(static_cast<ui::Edit&>(c(kIdGatePan)).read_only());
  EXPECT_EQ(c(kIdGatePan).text(), "5.500");
  type_into(kIdGatePan, "7.25");
  type_into(kIdGateTilt, "3.5");
  // Leaving Custom has to store 7.25 and 3.5 before the named gate's sizes overwrite the same two
  // fields.
  choose(2);  // Widescreen
  EXPECT_TRUE(static_cast<ui::Edit&>(c(kIdGatePan)).read_only());
  EXPECT_EQ(c(kIdGatePan).text(), "8.300");
  choose(1);
  EXPECT_EQ(c(kIdGatePan).text(), "7.250");
  EXPECT_EQ(c(kIdGateTilt).text(), "3.500");
  // The data gets the edited custom size, although the Custom entry in the gate list still holds
  // zeros.
  dlg_->FieldsToData();
  EXPECT_EQ(data_.gate, "Custom");
  EXPECT_FLOAT_EQ(data_.custom_gate_pan, 7.25f);
}

TEST_F(DrovaneDlgTest, TileStatesShowTheirTextAndColourAndOnlyTheLatestMovedTileStays) {
  make();
  ready_to_run();
  struct Case {
    int state;
    const char* text;
    ui::Colour colour;
  };
  // State 5 is missing because its colour depends on the tile moved to next; it has its own check
  // further down.
  const Case cases[] = {
      {4, "Moving", kTileMoving},          {6, "Pre Taking Frames", kTileShooting}, {7, "Take Frames", kTileShooting},
      {8, "Taking Frames", kTileShooting}, {9, "Frames Taken", kTileShot},          {10, "Pre Shoot Frames", kTileShooting},
      {11, "Pre Shoot Frames 2", kTileShooting}, {12, "Shoot Frames", kTileShooting}, {13, "Shooting Frames", kTileShooting},
      {14, "Frames Shot", kTileShot},      {15, "Stopped", kTileStopped},           {16, "Stopped", kTileStopped},
  };
  for (const Case& k : cases) {
    // Every state goes to the same tile, so each colour must replace the one before it.
    dlg_->ShowTileState(1, 1, k.state);
    EXPECT_EQ(c(kIdStatus).text(), k.text) << k.state;
    EXPECT_EQ(tile_pixel(1, 1), k.colour) << k.state;
  }
  // 2 and 3 only speak.
  dlg_->ShowTileState(1, 1, 2);
  EXPECT_EQ(c(kIdStatus).text(), "Move Pre");
  dlg_->ShowTileState(1, 1, 3);
  EXPECT_EQ(c(kIdStatus).text(), "Move To");
  EXPECT_EQ(tile_pixel(1, 1), kTileStopped);
  // Moved: the colour moves on with the head.
  dlg_->ShowTileState(0, 0, 5);
  dlg_->ShowTileState(1, 0, 5);
  EXPECT_EQ(tile_pixel(0, 0), kTileUntouched);
  EXPECT_EQ(tile_pixel(1, 0), kTileMoved);
  // Outside the job's tiles: nothing.
  dlg_->ShowTileState(3, 0, 4);
  dlg_->ShowTileState(-1, 0, 4);
  EXPECT_EQ(c(kIdStatus).text(), "Moved");
}

TEST_F(DrovaneDlgTest, ThirtyByThirtyTilesColourAndClearGridMakesThemUntouched) {
  data_.num_tiles_pan = 30;
  data_.num_tiles_tilt = 30;
  make();
  // Enlarges the window so that 900 tiles have room, then waits until the new size has taken
  // effect.
  dlg_->move(ui::Rect{0, 0, 900, 900});
  ASSERT_TRUE(wait_for([&] { return dlg_->client_size().width == 900; }));
  ready_to_run();
  for (int col = 0; col < 30; ++col) {
    for (int row = 0; row < 30; ++row) dlg_->ShowTileState(col, row, 9);
  }
  // Samples columns 0, 7, 14, 21 and 28 against every fifth row; the far corner (29, 29) falls
  // outside these steps and is checked separately.
  for (int col = 0; col < 30; col += 7) {
    for (int row = 0; row < 30; row += 5) EXPECT_EQ(tile_pixel(col, row), kTileShot) << col << "," << row;
  }
  EXPECT_EQ(tile_pixel(29, 29), kTileShot);
  dlg_->ClearGrid();
  // Runs along a slant from (0, 29) to (28, 25), touching a different row in each sampled column.
  for (int col = 0; col < 30; col += 7) EXPECT_EQ(tile_pixel(col, 29 - col / 7), kTileUntouched);
}

TEST_F(DrovaneDlgTest, TileCountsAJobFileCannotHoldDrawNoTilesAndColourNothing) {
  // 0, 1 and 31 lie just outside the 2 to 30 range, the other two far outside it. A count like
  // these can arrive from the data without passing Calculate.
  for (int bad : {0, 1, 31, -5, 1000000}) {
    SCOPED_TRACE(bad);
    data_.num_tiles_pan = bad;
    make();
    dlg_->grid().update_now();
    EXPECT_FALSE(dlg_->geometry().drawable());
    // Without a drawable geometry, tile reports and marker updates must return without touching
    // the tile table, even for column 29, which the table itself can hold.
    dlg_->ShowTileState(0, 0, 4);
    dlg_->ShowTileState(29, 0, 4);
    dlg_->UpdateMarker();
    EXPECT_EQ(dlg_->tiles().at(0, 0), kTileUntouched);
    // Takes the window down before the next pass builds a new one.
    dlg_->destroy();
  }
}

TEST_F(DrovaneDlgTest, DoubleClickChoosesATileOnlyWhenIdleAndValid) {
  make();
  ready_to_run();
  const GridGeometry g = dlg_->geometry();
  const ui::Rect a = dlg_->grid().area();
  const ui::Rect t = g.tile(2, 0);  // the bottom right of 3 x 2
  const ui::Point at{a.left + (t.left + t.right) / 2, a.top + (t.top + t.bottom) / 2};
  // While a shoot is in progress the click must change neither the tile nor the controller's
  // state.
  control_->state = 9;  // shooting
  testing::mouse_double_click(dlg_->grid(), ui::MouseButton::Left, at);
  EXPECT_EQ(dlg_->tiles().at(2, 0), kTileUntouched);
  EXPECT_EQ(control_->state, 9);
  control_->state = 1;
  testing::mouse_double_click(dlg_->grid(), ui::MouseButton::Left, at);
  EXPECT_EQ(dlg_->tiles().at(2, 0), kTileChosen);
  EXPECT_EQ(control_->state, 2);  // on its way to the tile
  // The controller's indices are not the grid's column and row: choosing tile (2, 0) leaves them
  // at 1 and 0, so the two pairs must not be mixed up.
  EXPECT_EQ(control_->pan_index, 1);
  EXPECT_EQ(control_->tilt_index, 0);
  // The move has started, so Shoot is locked out while Stop has to stay available.
  EXPECT_FALSE(c(kIdShoot).enabled());
  EXPECT_TRUE(c(kIdStop).enabled());
  // Off the grid: the labels change.
  control_->state = 1;
  const bool before = dlg_->label_positions();
  testing::mouse_double_click(*dlg_, ui::MouseButton::Left, {4, dlg_->client_size().height / 2});
  EXPECT_NE(dlg_->label_positions(), before);
}

TEST_F(DrovaneDlgTest, ShootAfterACompleteRunStartsAgainAndAfterAStopResumes) {
  make();
  ready_to_run();
  control_->pan_tiles = 3, control_->tilt_tiles = 2;
  control_->pan_index = 3, control_->tilt_index = 2;  // every tile done
  // Idle compares the indices with the tile counts: 3 of 3 and 2 of 2 means complete, so the next
  // Shoot starts over. With 1 and 1 tiles remain, and it resumes.
  dlg_->OnIdle();
  EXPECT_TRUE(dlg_->from_start());
  EXPECT_EQ(c(kIdStatus).text(), "Stopped");
  control_->pan_index = 1, control_->tilt_index = 1;  // stopped half way
  dlg_->OnIdle();
  EXPECT_FALSE(dlg_->from_start());
  // The tool's Stop stops the rig and the sequence.
  control_->state = 9;
  click(kIdStop);
  // One press must do both jobs: call the rig's stop exactly once and move the sequence to state
  // 15, shown as Stopped.
  EXPECT_EQ(stops_, 1);
  EXPECT_EQ(control_->state, 15);
}

TEST_F(DrovaneDlgTest, TheMarkerFollowsTheHeadAndDrawingItTwiceRestoresThePixels) {
  make();
  ready_to_run();
  // A copy taken before the head moves; the later comparisons count every pixel that differs from
  // it as part of the marker.
  const ui::Image clean = dlg_->grid_image();
  pan_ = 30.0f, tilt_ = -20.0f;  // the middle of the area (origin top left: tilt runs down to -40)
  dlg_->UpdateMarker();
  const ui::Rect m = dlg_->marker();
  const ui::Rect a = dlg_->grid().area();
  const GridGeometry g = dlg_->geometry();
  // Halfway across the area plus one pixel: with a grid 300 wide, 30 / 60 * 300 + 1 = 151.
  EXPECT_EQ(m.left, static_cast<int>(30.0 / 60.0 * g.W()) + 1);
  // Samples the left edge of the outline two pixels below its corner, where inverting must have
  // changed the colour.
  EXPECT_NE(dlg_->grid_image().pixel(a.left + m.left, a.top + m.top + 2), clean.pixel(a.left + m.left, a.top + m.top + 2));
  pan_ = 10.0f, tilt_ = -30.0f;
  dlg_->UpdateMarker();  // the old outline is gone
  const ui::Rect n = dlg_->marker();
  int differ = 0;
  for (int y = 0; y < clean.height(); ++y) {
    for (int x = 0; x < clean.width(); ++x) {
      // Inverting the old outline a second time restores its pixels. Anything left of it would
      // differ from the clean copy away from the new outline.
      if (dlg_->grid_image().pixel(x, y) != clean.pixel(x, y)) {
        ++differ;
        const ui::Point q{x - a.left, y - a.top};
        const bool on_outline = q.x == n.left || q.x == n.right || q.y == n.top || q.y == n.bottom;
        EXPECT_TRUE(on_outline) << x << "," << y;
        // One stray pixel is enough; stopping here avoids a failure message for each of the
        // others.
        if (!on_outline) return;
      }
    }
  }
  // Without this the loop would also pass if no marker had been drawn at all.
  EXPECT_GT(differ, 0);
}

TEST_F(DrovaneDlgTest, ContextMenusFollowTheModeAndTheGroupUnderThePointer) {
  make();
  std::vector<std::string> titles;
  int answer = 0;
  // Takes the place of the real popup: notes the menu's title and returns the command the test put
  // in answer, as if the user had chosen it.
  auto old = ui::set_popup_menu_hook([&](const ui::PopupRequest& r) {
    titles.push_back(r.title);
    return answer;
  });
  ready_to_run();
  const ui::Rect grid = dlg_->grid().rect();
  answer = kMenuClearGrid;
  dlg_->ShowTileState(0, 0, 9);
  testing::mouse_click(dlg_->grid(), ui::MouseButton::Right, testing::centre_of(dlg_->grid()));
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles.back(), "Grid");
  EXPECT_EQ(dlg_->tiles().at(0, 0), kTileUntouched);
  // MenuKindAt takes window coordinates, so the point is built from the grid's rectangle within
  // the window.
  EXPECT_EQ(dlg_->MenuKindAt({grid.left + 5, grid.top + 5}), 0);
  setup_tab(0);
  // A point just inside the lower left corner of a group box, meant to hit the group and not one
  // of the fields in it.
  auto inside = [&](int id) {
    const ui::Rect r = c(id).rect();
    return ui::Point{r.left + 3, r.bottom - 3};
  };
  EXPECT_EQ(dlg_->MenuKindAt(inside(kIdOriginBox)), 1);  // Current
  EXPECT_EQ(dlg_->MenuKindAt(inside(kIdEndBox)), 2);     // derived: Calculate
  EXPECT_EQ(dlg_->MenuKindAt(inside(kIdTiles)), -1);     // entered, not a capture group
  answer = kMenuStoreCurrent;
  // Store Current copies the head's position into the group under the pointer, here the origin,
  // with the sign of the tilt kept.
  pan_ = 12.5f, tilt_ = -3.0f;
  testing::mouse_click(*dlg_, ui::MouseButton::Right, inside(kIdOriginBox));
  EXPECT_EQ(c(kIdOriginPan).text(), "12.500");
  EXPECT_EQ(c(kIdOriginTilt).text(), "-3.000");
  // The hook captures locals of this test, so it has to be replaced before they go out of scope.
  ui::set_popup_menu_hook(old);
}

TEST_F(DrovaneDlgTest, CloseHidesARunningShootAndTheRightDoubleClickTogglesTheMainCaption) {
  make();
  ready_to_run();
  control_->state = 9;
  click(kIdClose);
  EXPECT_FALSE(dlg_->shown());
  // Closing only hides the window; the controller keeps its state and the shoot goes on.
  EXPECT_EQ(control_->state, 9);
  dlg_->ShowDialog();
  EXPECT_TRUE(dlg_->shown());
  dlg_->RightDoubleClick();
  EXPECT_EQ(caption_, kTestingCaption);
  // The second double click must bring back the caption found at the first one, so the window has
  // to remember it in between.
  dlg_->RightDoubleClick();
  EXPECT_EQ(caption_, "Tavix");
}


// Job files cut at every length and patched byte by byte, loaded through the
// window's Load: never a crash; a file that reads leaves counts the grid can
// hold or draws no tiles, and the window waits for a check before a run.
TEST_F(DrovaneDlgTest, DamagedJobFilesLoadedThroughTheWindowBreakNothing) {
  make();
  testing::TempDir dir;
  CDrovaneData good;
  good.num_tiles_pan = 4;
  good.num_tiles_tilt = 3;
  const std::string text = good.Write();
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  // The fixture's choose_file returns this path, so every click on Load reads the file written
  // just before.
  file_ = (dir.path() / "damaged.dvj").string();
  int loads = 0;
  // All damaged files go through the same window, so whatever one load leaves behind is still
  // there for the next.
  auto load = [&](std::span<const std::uint8_t> b, const std::string& what) {
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before Load is clicked.
    std::ofstream(file_, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()),
                                                                    static_cast<std::streamsize>(b.size()));
    click(kIdLoad);
    ++loads;
    // Holds whether or not the file could be read: a load by itself never makes the job valid.
    EXPECT_FALSE(dlg_->valid()) << what;
    const GridGeometry g = dlg_->geometry();
    if (g.drawable()) {
      EXPECT_LE(g.columns, 30u) << what;
      EXPECT_GE(g.columns, 2u) << what;
    }
    // The last cell of a full 30 by 30 grid, and outside the tiles of any smaller job.
    dlg_->ShowTileState(29, 29, 9);  // never past the table
  };
  testing::for_each_cut(bytes, load, 7);
  // Patches stay within the first 120 bytes, or the whole file if it is shorter. The values put in
  // a zero byte, a digit, a minus sign and a line break, which can change a number, its sign or
  // the split into lines.
  testing::for_each_patch(bytes, 0, std::min<std::size_t>(bytes.size(), 120), load, {0x00, '9', '-', '\n'});
  // Guards against the two sweeps calling the loader rarely or not at all, which would let the
  // test pass without proving anything.
  EXPECT_GT(loads, 100);
}

}  // namespace
}  // namespace tavix::tools
