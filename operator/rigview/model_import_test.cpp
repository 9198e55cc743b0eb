/*
 * These tests run the model importer, its settings dialog and the FBX node tree without a real
 * graphics view or scene library. Model files are written to a temporary folder and imported, and
 * a recording sink then tells which display lists were compiled or called. Messages to the
 * operator are read back from the list of boxes. Settings, axis tables, engine positions and
 * library entries are global, so the fixture resets them around each test. The tree tests put
 * plain functions over a small in-memory node graph into the library's entry pointers before the
 * tree is shown.
 */
#include "operator/rigview/model_import.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "operator/exchange/scene_library.h"
#include "operator/link/engine_api_readings.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/child_windows.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/choice_list.h"
#include "testing/ui/input_glue.h"
#include "operator/rigview/draw_sink_test_support.h"
#include "operator/rigview/said_messages_test_support.h"
#include "operator/widgets/widget_test_support.h"
#include "platform/ui/tree_view.h"
#include "testing/temp_dir.h"

namespace tavix::rigview {
namespace {

using testing::RecordingSink;

// A binary STL of `count` triangles (the record count written as `said`).
void write_stl(const std::filesystem::path& path, int count, int said) {
  // The layout is an 80-byte header, a little-endian 32-bit count, then 50 bytes a triangle. With
  // count 1 and said 40 the file has 84 + 50 = 134 bytes where its count calls for 84 + 2000 =
  // 2084.
  std::string bytes(80, ' ');
  for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>((said >> (8 * k)) & 0xFF));
  for (int t = 0; t < count; ++t) {
    // The normal comes first, (0, 0, 1), then the corners (0, 0, 0), (100, 0, 0) and (0, 100, 0).
    float v[12] = {0, 0, 1, 0, 0, 0, 100, 0, 0, 0, 100, 0};
    // v[3] is the first corner's x, so each record differs. The triangle keeps an area as long as
    // t stays below 100.
    v[3] += static_cast<float>(t);
    bytes.append(reinterpret_cast<const char*>(v), sizeof v);
    bytes.append(2, '\0');
  }
  // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
  // before an import opens the file.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Starts each test from default settings and an unloaded scene library, and puts back the globals
// a test may have changed. Derived fixtures must call this SetUp before adding library entries,
// since it unloads the library.
class ModelImport : public widgets::WidgetTest {
 protected:
  void SetUp() override {
    widgets::WidgetTest::SetUp();
    reset_model_import_settings();
    exchange::unload_scene_exchange_library();
    soft_axes = storage::main_settings().SoftAxes;
  }
  void TearDown() override {
    link::engine_readings() = link::EngineReadings{};
    shell::reset_axis_tables();
    storage::main_settings().SoftAxes = soft_axes;
    widgets::widget_state().run_active = 0;
    // Both dialogs are closed while the settings they edit are still as the test left them. Events
    // are then processed before the library and the settings are reset.
    for (widgets::CDialogWindow* d : {model_import_dialog(), fbx_node_tree_dialog()}) {
      if (d != nullptr) d->destroy();
    }
    ui::process_events();
    exchange::unload_scene_exchange_library();
    reset_model_import_settings();
    widgets::WidgetTest::TearDown();
  }
  void set_path(int i, const std::string& p) {
    // i counts from 0 and is not checked. A path longer than 259 characters is cut to leave room
    // for the terminator.
    std::snprintf(model_import_settings().model_files[static_cast<std::size_t>(i)].data(), kModelPathSize, "%s",
                  p.c_str());
  }
  ::tavix::testing::TempDir dir;
  std::int32_t soft_axes = 0;
  RecordingSink sink;
  testing::SaidMessages said{boxes};
};

TEST_F(ModelImport, StlAnyCaseCompilesItsSlotsListOtherTypesAreRefused) {
  ScopedDrawSink in(sink);
  write_stl(dir.path() / "car.STL", 3, 3);
  set_path(1, (dir.path() / "car.STL").string());
  model_import_settings().model_colour[1] = 1;
  ASSERT_TRUE(import_3ds_model(1));
  // Index 1 compiles into list 291 + 1 = 292, while the message below counts models from 1 and so
  // says File 2.
  EXPECT_EQ(sink.lists[292].compiles, 1);
  EXPECT_EQ(sink.list_faces(292).size(), 3u);
  EXPECT_EQ(model_import_settings().model_loaded[1], 1);
  EXPECT_EQ(boxes.back(), "Information: Importing .3DS or .STL File 2");

  // .obj: refused by name, nothing loaded or compiled.
  boxes.clear();
  std::ofstream(dir.path() / "car.obj") << "v 0 0 0\n";
  set_path(2, (dir.path() / "car.obj").string());
  EXPECT_FALSE(import_3ds_model(2));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Import model type .obj is not supported\n"), std::string::npos) << boxes[0];
  // Asking for the count leaves the record untouched, where indexing a map would add an empty
  // entry for list 293.
  EXPECT_EQ(sink.lists.count(293), 0u);
  EXPECT_EQ(model_import_settings().model_loaded[2], 0);
}

TEST_F(ModelImport, ABadFileSaysSoAndLeavesTheModelAsItWas) {
  ScopedDrawSink in(sink);
  // Two triangles, so that the face count checked after each failure can only come from this first
  // import.
  write_stl(dir.path() / "good.stl", 2, 2);
  set_path(0, (dir.path() / "good.stl").string());
  ASSERT_TRUE(import_3ds_model(0));
  write_stl(dir.path() / "empty.stl", 0, 0);
  write_stl(dir.path() / "short.stl", 1, 40);
  std::ofstream(dir.path() / "tiny.stl") << "solid";
  std::ofstream(dir.path() / "junk.3ds") << "not a model at all, only words";
  struct Case {
    const char* file;
    const char* reason;
  };
  for (const Case& c : {Case{"empty.stl", "it holds no triangle"}, Case{"short.stl", "shorter than its triangle"},
                        Case{"tiny.stl", "not a binary STL"}, Case{"missing.stl", "does not exist"},
                        Case{"junk.3ds", ""}}) {
    SCOPED_TRACE(c.file);
    boxes.clear();
    // Each bad file is tried on a model already loaded and on one never loaded, which gives two
    // messages a file. boxes[0] belongs to index 0, named as model 1.
    for (const int i : {0, 3}) {
      set_path(i, (dir.path() / c.file).string());
      EXPECT_FALSE(import_3ds_model(i));
    }
    ASSERT_EQ(boxes.size(), 2u);
    // A search from the end limited to position 0 matches only when the message starts with this
    // text.
    EXPECT_EQ(boxes[0].rfind("Error: Could not import model 1 from ", 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find(c.reason), std::string::npos) << boxes[0];
    // The first model stays as it was shown; the fourth was never loaded.
    EXPECT_EQ(sink.lists[291].compiles, 1);
    EXPECT_EQ(sink.list_faces(291).size(), 2u);
    EXPECT_EQ(model_import_settings().model_loaded[0], 1);
    EXPECT_EQ(model_import_settings().model_loaded[3], 0);
    EXPECT_EQ(sink.lists.count(294), 0u);
  }
}

TEST_F(ModelImport, AColourChangeShowsOnlyAfterAReimport) {
  ScopedDrawSink in(sink);
  write_stl(dir.path() / "m.stl", 1, 1);
  set_path(4, (dir.path() / "m.stl").string());
  model_import_settings().model_colour[4] = 1;  // blue
  ASSERT_TRUE(import_3ds_model(4));
  // Reads the first ambient material recorded in list 295. The -1 values stand for none found, so
  // a missing material cannot pass for a colour part of 0.
  const auto ambient = [&] {
    for (const auto& m : sink.lists[295].materials) {
      if (m.pname == GL_AMBIENT) return m.values;
    }
    return std::array<float, 4>{-1, -1, -1, -1};
  };
  EXPECT_EQ(ambient()[2], 0.5f);
  model_import_settings().model_colour[4] = 4;  // red: not yet
  EXPECT_EQ(ambient()[2], 0.5f);
  EXPECT_EQ(sink.lists[295].compiles, 1);
  // The same file is imported again, so the second compile and the move from blue to red come from
  // the colour setting alone.
  ASSERT_TRUE(import_3ds_model(4));
  EXPECT_EQ(sink.lists[295].compiles, 2);
  EXPECT_EQ(ambient()[0], 0.5f);
  EXPECT_EQ(ambient()[2], 0.0f);
}

TEST_F(ModelImport, FbxNamesInAnyCaseNeedTheLibrary) {
  for (const char* name : {"set.fbx", "set.FBX", "set.Fbx", "set.fbxx", "set"}) {
    SCOPED_TRACE(name);
    boxes.clear();
    std::snprintf(model_import_settings().fbx_model_file.data(), kModelPathSize, "%s", name);
    EXPECT_FALSE(import_fbx_model());
    ASSERT_EQ(boxes.size(), 1u);
    // Only the three spellings of set.fbx have seven characters; set.fbxx has eight and set has
    // three. Those two must be refused for their type before the library matters.
    const bool fbx = std::string(name).size() == 7;
    if (fbx) {
      EXPECT_EQ(boxes[0], "Error: FBX Library Did not load properly\n");
    } else {
      EXPECT_NE(boxes[0].find("Import model type with extension -"), std::string::npos) << boxes[0];
    }
  }
}

// "Show Animation Axes" shows the panel of lists, one per component and
// model ("No Axis", then the configured axes), and moves the file rows
// below it; unticked, the panel goes and the rows come back up. The lists
// are refused while a move runs. A model animated by axes is drawn moved
// and turned by their current positions.
TEST_F(ModelImport, AnimationAxesShowTheirPanelAndMoveTheModel) {
  storage::main_settings().SoftAxes = 3;
  // The names carry a line end, as the axis table holds them here, and the lists must show them
  // without it.
  shell::axis_tables().names = {"Track\n", "Lift\n", "Pan\n"};
  show_model_import_settings();
  widgets::CDialogWindow* d = model_import_dialog();
  ASSERT_NE(d, nullptr);
  widgets::CCheckBox* show = nullptr;
  shell::CTavixWnd* page = nullptr;
  ui::Window* import1 = nullptr;
  for (ui::Window* w : d->children()) {
    if (auto* c = dynamic_cast<widgets::CCheckBox*>(w)) show = c;  // the last: after "Shade"
    if (auto* p = dynamic_cast<shell::CTavixWnd*>(w)) page = p;
    if (w->text() == "Import FBX") import1 = w;  // the first file row
  }
  ASSERT_NE(show, nullptr);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(import1, nullptr);
  EXPECT_FALSE(page->shown());
  // Kept to check that hiding the panel again brings the row back to exactly this height.
  const int hidden_top = import1->rect().top;
  EXPECT_LE(hidden_top, page->rect().top + 1);

  ::tavix::testing::mouse_click(*show, ui::MouseButton::Left, ::tavix::testing::centre_of(*show));
  ui::process_events();
  EXPECT_EQ(model_import_settings().show_animation_axes, 1);
  EXPECT_TRUE(page->shown());
  EXPECT_GE(import1->rect().top, page->rect().bottom);
  EXPECT_LE(import1->rect().bottom, d->client_size().height);
  std::vector<widgets::CMultiSelect*> lists;
  for (ui::Window* w : page->children()) {
    if (auto* l = dynamic_cast<widgets::CMultiSelect*>(w)) lists.push_back(l);
  }
  // Four components by five models. The index is component * 5 + model, so 15 + 1 is the turn of
  // the second model.
  ASSERT_EQ(lists.size(), 20u);
  ASSERT_EQ(lists[0]->count(), 4);
  EXPECT_EQ(lists[0]->item(0), "No Axis");
  EXPECT_EQ(lists[0]->item(2), "Lift");
  // Row "Axis to Animate Y" (the second), model 2: the lift, axis 1.
  lists[5 + 1]->SelectAndApply(2);
  EXPECT_EQ(model_import_settings().model_animation_axes[1][1], 1);
  // "Axis to Animate Rotate", model 2: the pan; refused during a run.
  widgets::widget_state().run_active = 1;
  lists[15 + 1]->SelectAndApply(3);
  EXPECT_EQ(model_import_settings().model_animation_axes[3][1], -1);
  widgets::widget_state().run_active = 0;
  // Item 0 is No Axis, so item n stands for axis n - 1: item 3 stores 2, and item 0 below stores
  // -1.
  lists[15 + 1]->SelectAndApply(3);
  EXPECT_EQ(model_import_settings().model_animation_axes[3][1], 2);
  lists[15 + 1]->SelectAndApply(0);
  EXPECT_EQ(model_import_settings().model_animation_axes[3][1], -1);
  // The pan is chosen again because the drawing check further down needs the turn.
  lists[15 + 1]->SelectAndApply(3);

  ::tavix::testing::mouse_click(*show, ui::MouseButton::Left, ::tavix::testing::centre_of(*show));
  ui::process_events();
  EXPECT_FALSE(page->shown());
  EXPECT_EQ(import1->rect().top, hidden_top);

  // Model 2 at offset (10, 20, 30): the view translation (10, 30, -20),
  // then up by the lift's 40 and turned by the pan's 90.
  link::engine_readings().position[1] = 40;
  link::engine_readings().position[2] = 90;
  // The flag is set by hand, with no import. Drawing only has to call list 292, and the sink
  // records the call and the matrix in force.
  model_import_settings().model_loaded[1] = 1;
  model_import_settings().model_offsets[1] = {10, 20, 30};
  const std::array<float, 4> a = model_animation_values(1);
  // y follows axis 1 at 40 and the turn follows axis 2 at 90. x and z have no axis and give 0.
  EXPECT_EQ(a, (std::array<float, 4>{0, 40, 0, 90}));
  EXPECT_EQ(model_animation_values(0), (std::array<float, 4>{0, 0, 0, 0}));
  ScopedDrawSink in(sink);
  draw_imported_models();
  ASSERT_EQ(sink.called, std::vector<int>{292});
  const std::array<float, 16>& m = sink.called_matrix[0];
  // The matrix is stored by columns, so 12 to 14 are the translation. The height is the offset's
  // 30 plus the lift's 40, which makes 70.
  EXPECT_NEAR(m[12], 10, 1e-4);
  EXPECT_NEAR(m[13], 70, 1e-4);
  EXPECT_NEAR(m[14], -20, 1e-4);
  // Turned 90 degrees about the vertical: the model's x runs along -z.
  EXPECT_NEAR(m[0], 0, 1e-5);
  EXPECT_NEAR(m[2], -1, 1e-5);
}

// A scene of the test's own behind the library's tree entries.
struct FakeNode {
  // The children are plain pointers and own nothing; the nodes live in the test body and must
  // outlast the calls that walk them.
  std::string name;
  std::vector<FakeNode*> children;
};
// The library's entries are bare function pointers with no place for context, so the root has to
// be a global.
FakeNode* g_root = nullptr;
FBXNodeHandle fake_root() { return g_root; }
// A handle is simply the address of a FakeNode, so each entry casts it straight back.
int fake_count(FBXNodeHandle n) { return static_cast<int>(static_cast<FakeNode*>(n)->children.size()); }
FBXNodeHandle fake_child(FBXNodeHandle n, short i) {
  // An index out of range, negative ones included, throws here and fails the test instead of
  // reading past the children.
  return static_cast<FakeNode*>(n)->children.at(static_cast<std::size_t>(i));
}
FBXNodeName fake_name(FBXNodeHandle n) {
  FBXNodeName out{};
  std::snprintf(out.text, sizeof out.text, "%s", static_cast<FakeNode*>(n)->name.c_str());
  return out;
}

// Adds the four entries the node tree needs on top of the base fixture. They go in after the base
// SetUp, which unloads the library.
class FbxTree : public ModelImport {
 protected:
  void SetUp() override {
    ModelImport::SetUp();
    exchange::SceneLibrary& lib = exchange::scene_library();
    lib.pGetFBXRootNode = fake_root;
    lib.pGetFBXChildCount = fake_count;
    lib.pGetFBXNodeChild = fake_child;
    lib.pGetFBXNodeName = fake_name;
  }
  void TearDown() override {
    // The root pointed into the test body, whose locals are gone by now.
    g_root = nullptr;
    ModelImport::TearDown();
  }
  ui::TreeView* tree() {
    // The node tree dialog must be open, as its pointer is used unchecked.
    for (ui::Window* w : fbx_node_tree_dialog()->children()) {
      if (auto* t = dynamic_cast<ui::TreeView*>(w)) return t;
    }
    return nullptr;
  }
};

TEST_F(FbxTree, NodesUnderRootNodeDepthFirst) {
  FakeNode cam{"CamZXY", {}}, rig{"Rig", {&cam}}, light{"Light", {}}, root{"", {&rig, &light}};
  g_root = &root;
  show_fbx_node_tree();
  ASSERT_NE(fbx_node_tree_dialog(), nullptr);
  ui::TreeView* t = tree();
  ASSERT_NE(t, nullptr);
  // RootNode, Rig, CamZXY and Light make four, so the camera is counted although it sits a level
  // below the root's children.
  EXPECT_EQ(t->count(), 4);
  EXPECT_TRUE(boxes.empty());
  // An empty root: the one item.
  fbx_node_tree_dialog()->destroy();
  ui::process_events();
  FakeNode bare{"", {}};
  g_root = &bare;
  show_fbx_node_tree();
  ASSERT_NE(tree(), nullptr);
  EXPECT_EQ(tree()->count(), 1);
  EXPECT_TRUE(tree()->select(0));
  EXPECT_EQ(tree()->text_of(0), "RootNode");
  // Without the entries: said, and the tree stays empty.
  fbx_node_tree_dialog()->destroy();
  ui::process_events();
  // One missing entry is enough for the whole tree to be refused, even with the other three in
  // place.
  exchange::scene_library().pGetFBXNodeName = nullptr;
  show_fbx_node_tree();
  ASSERT_NE(tree(), nullptr);
  EXPECT_EQ(tree()->count(), 0);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), "Error: FBX Library Did not load properly\n");
}

}  // namespace
}  // namespace tavix::rigview
