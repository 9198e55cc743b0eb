/*
 * Brings 3DS, STL and FBX models into the rig view through a settings dialog, import functions, a
 * draw routine and a tree window for the nodes of an FBX scene. They share g_settings: the
 * dialog's controls are bound to its fields by address, the imports take paths and colours from
 * it, and drawing reads it afresh on each call. A 3DS or STL file is checked, built into a display
 * list and only then marked loaded, and drawing calls the lists so marked. FBX work goes through
 * the scene library's function pointers, which are null when the library did not load.
 */
#include "operator/rigview/model_import.h"

#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/log.h"
#include "operator/exchange/scene_library.h"
#include "operator/rigview/draw_rig_window.h"
#include "operator/rigview/draw_sink.h"
#include "operator/rigview/model_3ds.h"
#include "operator/rigview/rig_part_sets.h"
#include "operator/link/engine_api.h"
#include "operator/rigview/rig_view_services.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/child_windows.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/toggle_button.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/tree_view.h"

namespace tavix::rigview {

namespace fs = std::filesystem;

namespace {

// Open controls hold pointers into this object, so it has static storage and is changed in place.
ModelImportSettings g_settings;
// Not null means the settings window is open. Its address is handed to OpenCentered, and nothing
// in this file assigns it directly. It only ever refers to an ImportDialog, which
// toggle_animation_axes_panel relies on for its cast.
widgets::CDialogWindow* g_dialog = nullptr;
widgets::CDialogWindow* g_tree_dialog = nullptr;

constexpr int kRow = 24;
constexpr int kPitch = 26;
constexpr int kGap = 6;
// A model's index is added to its base id, so 11112 browses for the model with index 2 and 11122
// imports it. The two model bases are ten apart, which leaves room for ten models before browse
// ids run into import ids.
constexpr int kBrowseFbx = 11100, kImportFbx = 11101, kBrowseModel = 11110, kImportModel = 11120;
constexpr int kTreeControlId = 4641;
// Four rows of lists and one row's height of space below them. The page's height and the shift of
// the file rows both come from this number, so they stay in step.
constexpr int kAxesPanelRows = 5;

// The stored colour is the index into this table. The dialog passes the entry count separately as
// 6, so a new colour needs that count changed too.
const char* const kColourNames[] = {"Black", "Blue", "Green", "Cyan", "Red", "Magenta"};

// The text of the file name from its last ".", or empty.
std::string extension_of(const std::string& path) {
  // The folder part is taken off first, so a dot in a folder name does not count: "/a.b/part"
  // gives an empty text and "/a.b/part.old.stl" gives ".stl".
  const std::string name = fs::path(path).filename().string();
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool same_nocase(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    // The casts matter because tolower is undefined for a negative char, which a non-ASCII byte in
    // a path would be where char is signed.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The length is bounded by the buffer, so a path that fills it without a terminating zero is still
// read only to its end.
std::string text_of(const std::array<char, kModelPathSize>& buffer) {
  return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

// Why a model file cannot give triangles, or empty when it can.
std::string unusable_reason(const std::string& path, bool is_3ds) {
  // The error_code overloads report failure through ec or a false result, where the plain ones
  // would throw out of the import.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return "the file does not exist";
  const auto size = fs::file_size(path, ec);
  if (ec) return "the file could not be read";
  if (is_3ds) {
    C3DS model;
    if (!model.Load(path)) return "the file could not be read";
    for (const C3DS::stMesh& m : model.meshes) {
      // One face in any mesh is enough. A file that holds only lights still has entries in meshes,
      // but their face lists are empty and it is turned down below.
      if (!m.faces.empty()) return {};
    }
    return "it holds no triangle";
  }
  std::ifstream in(path, std::ios::binary);
  // A binary STL file starts with 80 bytes of free header and a 4-byte triangle count. A text STL
  // of 84 bytes or more passes this read too, but its characters then form a huge count (four
  // spaces make 538976288) and the size test below turns it down.
  unsigned char head[84];
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return "it is not a binary STL file";
  // The count is little-endian and put together byte by byte, so the host's byte order does not
  // matter: 2, 1, 0, 0 gives 2 + 256 = 258. Being 64 bits wide, it cannot overflow when multiplied
  // by 50 below.
  const std::uint64_t count = std::uint64_t{head[80]} | (std::uint64_t{head[81]} << 8) |
                              (std::uint64_t{head[82]} << 16) | (std::uint64_t{head[83]} << 24);
  if (count == 0) return "it holds no triangle";
  // Each triangle takes 50 bytes, so 258 of them need 84 + 12900 = 12984 bytes. Extra bytes after
  // the last triangle are accepted.
  if (84 + 50 * count > size) return "it is shorter than its triangle count";
  return {};
}

// Runs `f` with the rig view's context current (a view not made: the
// context current now, as in tests and the bench).
template <typename F>
bool in_view_context(F&& f) {
  CDrawRig& w = rig_view_window();
  if (w.created()) {
    // Held in a local until f has returned, so that f runs while the result of make_current is
    // still alive. If it fails, f is not run and the caller gets the same false as from a failing
    // f.
    auto c = w.make_current();
    if (!c) return false;
    return f();
  }
  return f();
}

// The settings window, owning its controls together with the descriptors and name tables they are
// given by address. Members are destroyed in reverse order, so keep each descriptor array declared
// before the controls that use it.
struct ImportDialog : widgets::CDialogWindow {
  std::array<ui::Button, 3> buttons;
  // Used up in order by the label counter during building: the FBX heading, one heading per model,
  // five row names and "Model Colour". With five models that is 1 + 5 + 5 + 1 = 12, so another
  // model or row needs a larger array.
  std::array<ui::Label, 12> labels;
  std::array<std::array<widgets::NumericDesc, 6>, 5> desc;
  // Indexed by row, then column. Column 0 is the FBX model and column c is the imported model c -
  // 1.
  std::array<std::array<widgets::CNumericEdit, 6>, 5> fields;
  widgets::CCheckBox shade;
  std::array<widgets::ToggleDesc, kImportedModels> colour_desc{};
  std::array<widgets::CMultiSelect, kImportedModels> colours;
  // Two per file row, browse at 2k and import at 2k + 1, where row 0 is the FBX file and row k is
  // model k - 1. The files array uses the same row numbers.
  std::array<ui::Button, 2 * (kImportedModels + 1)> file_buttons;
  std::array<widgets::CTextEdit, kImportedModels + 1> files;
  widgets::CCheckBox show_axes;
  // The "Animation Axes" panel: a page of four rows of one list per model.
  shell::CTavixWnd axes_page;
  std::array<ui::Label, kAnimationComponents> axes_labels;
  std::array<std::array<widgets::ToggleDesc, kImportedModels>, kAnimationComponents> axes_desc{};
  std::array<std::array<widgets::CMultiSelect, kImportedModels>, kAnimationComponents> axes_lists;
  std::vector<std::string> axis_names;  // "No Axis", then each configured axis
  std::vector<const char*> axis_name_ptrs;
  int axes_top = 0;  // where the panel starts, and the file rows while it is hidden

  // The file rows' top: below the panel while it shows.
  int files_top() const { return axes_top + (g_settings.show_animation_axes != 0 ? kAxesPanelRows * kPitch : 0); }
  void place_file_rows() {
    // Measured from where the first row stands now, not from the last toggle, so a repeated call
    // moves nothing. Showing the panel moves the rows down by 5 * 26 = 130 pixels and hiding it
    // moves them back.
    const int delta = files_top() - files[0].rect().top;
    if (delta == 0) return;
    const auto shift = [delta](ui::Window& w) {
      ui::Rect r = w.rect();
      r.top += delta;
      r.bottom += delta;
      w.move(r);
    };
    for (ui::Button& b : file_buttons) shift(b);
    for (widgets::CTextEdit& f : files) shift(f);
  }

 protected:
  // Turns button ids back into model indexes. Ids outside the browse and import ranges go on to
  // the base class, which must still see those of the Apply, Help and Exit buttons.
  void on_command(int id) override {
    if (id == kBrowseFbx || (id >= kBrowseModel && id < kBrowseModel + kImportedModels)) {
      const bool fbx = id == kBrowseFbx;
      const int i = fbx ? -1 : id - kBrowseModel;
      const std::optional<std::string> path = ui::open_file_dialog(
          this, fbx ? "Browse FBX" : "Browse 3DS", storage::home_folder(),
          fbx ? "FBX files (*.fbx);;All Files (*)" : "Model files (*.3ds *.stl);;All Files (*)");
      // A cancelled dialog leaves the stored path and the field as they were.
      if (!path || path->empty()) return;
      std::array<char, kModelPathSize>& buffer =
          fbx ? g_settings.fbx_model_file : g_settings.model_files[static_cast<std::size_t>(i)];
      // Cuts the path to the buffer's size less one and always ends it with a zero. The field is
      // then set from the buffer, not from the chosen path, so it shows exactly what an import
      // will use.
      std::snprintf(buffer.data(), buffer.size(), "%s", path->c_str());
      files[static_cast<std::size_t>(i + 1)].set_text(text_of(buffer));
      return;
    }
    if (id == kImportFbx) {
      (void)import_fbx_model();
      return;
    }
    if (id >= kImportModel && id < kImportModel + kImportedModels) {
      (void)import_3ds_model(id - kImportModel);
      return;
    }
    widgets::CDialogWindow::on_command(id);
  }
};

struct TreeDialog : widgets::CDialogWindow {
  std::array<ui::Button, 3> buttons;
  ui::Label title_line;
  ui::TreeView tree;
};

void import_tree(widgets::CDialogWindow*, int) {
  const exchange::SceneLibrary& lib = exchange::scene_library();
  if (g_tree_dialog == nullptr || lib.pGetFBXRootNode == nullptr || lib.pGetFBXRootNode() == nullptr) return;
  shell::inform_box("Import FBX Tree");
}

// Adds a node and then its children, depth first. The id of the new tree item becomes the parent
// of the next level, so the tree takes the scene's shape and keeps the order of its children.
void add_node(const exchange::SceneLibrary& lib, FBXNodeHandle node, ui::TreeView& tree, int parent, int depth) {
  const FBXNodeName name = lib.pGetFBXNodeName(node);
  // Bounded by the size of the array, so a name that fills it without a terminating zero is still
  // read only to its end.
  const std::string text(name.text, strnlen(name.text, sizeof name.text));
  const int item = tree.add_item(parent, text, 0);
  if (item < 0) log_info("Oops\n");
  // The tree as listed, indented by depth, for the debug log.
  log_level(6, "Node tree: %*s%s\n", 2 * depth, "", text.c_str());
  // A scene nested past reason is cut there rather than followed.
  if (depth > 256) return;
  // The library takes the child index as a short, so the count is held to the largest value a
  // 16-bit short can carry. Children beyond that are not listed.
  const int count = std::min(lib.pGetFBXChildCount(node), 32767);
  for (int i = 0; i < count; ++i) {
    FBXNodeHandle child = lib.pGetFBXNodeChild(node, static_cast<short>(i));
    if (child != nullptr) add_node(lib, child, tree, item, depth + 1);
  }
}

}  // namespace

ModelImportSettings& model_import_settings() { return g_settings; }
// Assigns into the same object, so pointers that open controls hold into it stay valid.
void reset_model_import_settings() { g_settings = ModelImportSettings{}; }
widgets::CDialogWindow* model_import_dialog() { return g_dialog; }
widgets::CDialogWindow* fbx_node_tree_dialog() { return g_tree_dialog; }

// Checks model i's file, builds its display list and marks it loaded, in that order. Each failure
// returns false before the flag is touched, so a model that was shown before stays marked as
// loaded.
bool import_3ds_model(int i) {
  if (i < 0 || i >= kImportedModels) return false;
  const std::string path = text_of(g_settings.model_files[static_cast<std::size_t>(i)]);
  const std::string ext = extension_of(path);
  const bool is_3ds = same_nocase(ext, ".3DS");
  if (!is_3ds && !same_nocase(ext, ".STL")) {
    shell::error_box("Import model type %s is not supported\n", ext.c_str());
    return false;
  }
  // Checked before the list is touched: a bad file leaves the model shown
  // as it was.
  const std::string why = unusable_reason(path, is_3ds);
  if (!why.empty()) {
    shell::error_box("Could not import model %d from %s: %s\n", i + 1, path.c_str(), why.c_str());
    return false;
  }
  shell::inform_box("Importing .3DS or .STL File %d", i + 1);
  // The colour goes into the building of the list, so a later change in the dialog shows only
  // after the model is imported again. Offsets, rotation and scale are applied at drawing and need
  // no new import.
  const int colour = g_settings.model_colour[static_cast<std::size_t>(i)];
  const bool built = in_view_context(
      [&] { return build_mesh_display_list(path, kFirstImportedModelList + i, colour, PartPlacement{}); });
  // Reached when the view's context could not be made current, or when the build failed although
  // the file passed the checks above.
  if (!built) {
    shell::error_box("Could not import model %d from %s: the file could not be read\n", i + 1, path.c_str());
    return false;
  }
  // draw_imported_models skips models without this flag, so it is set only once there is a list to
  // call.
  g_settings.model_loaded[static_cast<std::size_t>(i)] = 1;
  rig_view_redraw();
  return true;
}

bool import_fbx_model() {
  const std::string path = text_of(g_settings.fbx_model_file);
  const std::string ext = extension_of(path);
  if (!same_nocase(ext, ".Fbx")) {
    shell::error_box("Import model type with extension -%s- is not supported\n", ext.c_str());
    return false;
  }
  // The pointer is null when the library did not load, so this must come before anything that
  // calls into it.
  if (exchange::scene_library().pLoadFBXScene == nullptr) {
    shell::error_box("FBX Library Did not load properly\n");
    return false;
  }
  shell::inform_box("Importing FBX File");
  (void)in_view_context([&] { return exchange::fbx_load_models(path.c_str()) == 0; });
  rig_view_redraw();
  return true;
}

// Gives the current readings of the axes tied to model i: three shifts, then a rotation. A
// component without an axis (-1) stays 0, and an index outside the models gives all zeros.
std::array<float, kAnimationComponents> model_animation_values(int i) {
  std::array<float, kAnimationComponents> out{};
  if (i < 0 || i >= kImportedModels) return out;
  for (std::size_t c = 0; c < out.size(); ++c) {
    // The table is indexed by component first and model second, the other way round from
    // model_offsets.
    const int axis = g_settings.model_animation_axes[c][static_cast<std::size_t>(i)];
    if (axis >= 0) out[c] = link::tio_get_axis_reading(axis);
  }
  return out;
}

void toggle_animation_axes_panel(int) {
  auto* d = static_cast<ImportDialog*>(g_dialog);
  // The check box gets this callback before the page is created, so a call at that stage has to do
  // nothing.
  if (d == nullptr || !d->axes_page.created()) return;
  d->axes_page.show(g_settings.show_animation_axes != 0);
  d->place_file_rows();
}

// Needs the view's context current, because glScalef and glEnable act on whichever context that
// is. Each model is drawn between its own push and pop, so its placement does not carry over to
// the next.
void draw_imported_models() {
  DrawSink& s = draw_sink();
  for (int i = 0; i < kImportedModels; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (g_settings.model_loaded[k] == 0) continue;
    const std::array<float, 3>& o = g_settings.model_offsets[k];
    s.push_matrix();
    // The dialog's Z offset is the height, which is y in the view, and its Y offset runs against
    // the view's z. Offsets of 10, 20, 30 therefore move the model by (10, 30, -20).
    s.translate(o[0], o[2], -o[1]);
    s.rotate(g_settings.model_rotate[k], 0, 1, 0);
    const std::array<float, kAnimationComponents> a = model_animation_values(i);
    // The last transform set is the first to act on the vertices: scale, animated rotation,
    // animated shift, fixed rotation, offset. The animated shift thus follows the model's own
    // turned axes, and with a fixed rotation of 90 degrees an X animation moves it along the
    // view's z.
    if (a[0] != 0 || a[1] != 0 || a[2] != 0) s.translate(a[0], a[1], a[2]);
    if (a[3] != 0) s.rotate(a[3], 0, 1, 0);
    const float scale = g_settings.model_scale[k];
    glScalef(scale, scale, scale);
    // The scale also changes the length of the normals, and lighting needs them at unit length.
    // This makes OpenGL bring them back to it.
    glEnable(GL_NORMALIZE);
    s.call_list(kFirstImportedModelList + i);
    s.pop_matrix();
  }
}

// The numbers, lists and check boxes are bound to g_settings, so only the FBX draw mode has to be
// passed on here. The redraw then picks up the rest.
void apply_model_import_settings(widgets::CDialogWindow* dialog, int) {
  (void)exchange::fbx_set_draw_mode(g_settings.fbx_shaded);
  if (dialog != nullptr) dialog->destroy();
  rig_view_redraw();
}

void show_model_import_settings() {
  if (g_dialog != nullptr) {
    g_dialog->show();
    g_dialog->raise();
    g_dialog->set_focus();
    return;
  }
  // Two thirds of the screen but at least 720 pixels: a width of 1920 gives 1280, one of 1024
  // gives 720.
  const int w = std::max(720, ui::screen_size().width * 2 / 3);
  auto made = std::make_unique<ImportDialog>();
  // Taken before the move, as the dialog belongs to the window system afterwards. When
  // OpenCentered returns null the pointer must not be used, hence the return below.
  ImportDialog* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Model Import Settings", w, 22 * kPitch, &g_dialog, 0,
                                           nullptr) == nullptr) {
    return;
  }
  d->help_topic = "Objects";
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Apply", widgets::kCmdApply, "Accept entered Offsets, scaling and animation axes"},
      {"Help", widgets::kCmdManual, ""},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(std::span<ui::Button>(d->buttons.data(), d->buttons.size()), kButtons, *d, w, 90, kGap);
  d->SetApplyCallback(apply_model_import_settings, 0);
  int top = kGap + kPitch + kPitch / 2;
  // Seven columns: row names, the FBX model and five imported models. A width of 1280 gives (1280
  // - 12) / 7 = 181 pixels each.
  const int col = (w - 2 * kGap) / 7;
  // Captures top by reference, so each call places its cell in the row that top stands at by then.
  const auto cell = [&](int c) { return ui::Rect{kGap + c * col, top, kGap + (c + 1) * col - kGap, top + kRow}; };
  std::size_t label = 0;
  widgets::create_label(d->labels[label++], *d, cell(1), "FBX Model", ui::kAlignCentre);
  static const std::array<std::string, kImportedModels> kHeadings = [] {
    std::array<std::string, kImportedModels> h;
    for (int i = 0; i < kImportedModels; ++i) h[static_cast<std::size_t>(i)] = "3DS Model " + std::to_string(i + 1);
    return h;
  }();
  for (int i = 0; i < kImportedModels; ++i) {
    widgets::create_label(d->labels[label++], *d, cell(i + 2), kHeadings[static_cast<std::size_t>(i)],
                          ui::kAlignCentre);
  }
  top += kPitch;
  struct Row {
    const char* label;
    float lo, hi;
    const char* tip;
  };
  static constexpr std::array<Row, 5> kRows{{
      {"X Offset (cm)", -9999, 9999, "Offset to the position of the model in the scene"},
      {"Y Offset (cm)", -9999, 9999, "Offset to the position of the model in the scene"},
      {"Z Offset (cm)", -9999, 9999, "Offset to the position of the model in the scene"},
      {"Rotate", -360, 360, "Offset to the rotation of the model in the scene"},
      {"Scale", 0.001f, 9999, "Scale to apply to Model"},
  }};
  for (std::size_t r = 0; r < kRows.size(); ++r) {
    widgets::create_label(d->labels[label++], *d, cell(0), kRows[r].label, ui::kAlignLeft);
    for (std::size_t c = 0; c < 6; ++c) {
      float* value = nullptr;
      // Picks the setting behind the cell: rows 0 to 2 are the offsets, row 3 the rotation and row
      // 4 the scale. Row 1 in column 3, for example, is model_offsets[2][1], the Y offset of the
      // third model.
      if (c == 0) value = r < 3 ? &g_settings.fbx_model_offset[r] : r == 3 ? &g_settings.fbx_model_rotate
                                                                           : &g_settings.fbx_model_scale;
      else value = r < 3 ? &g_settings.model_offsets[c - 1][r] : r == 3 ? &g_settings.model_rotate[c - 1]
                                                                        : &g_settings.model_scale[c - 1];
      widgets::NumericDesc& desc = d->desc[r][c];
      desc.number_type = widgets::kNumReal;
      desc.digits = 4;
      desc.decimals = 3;
      desc.allow_negative = kRows[r].lo < 0 ? 1 : 0;
      // Works out to 0 for the three offsets and 1 for Rotate and Scale. Rotate thus has a minimum
      // of -360 and Scale one of 0.001, which keeps a model from being scaled to nothing.
      desc.has_minimum = kRows[r].lo < 0 && r < 3 ? 0 : 1;
      desc.minimum = kRows[r].lo;
      desc.has_maximum = 1;
      desc.maximum = kRows[r].hi;
      desc.active_at_run_time = 1;
      desc.value = widgets::BoundNumber(value);
      d->fields[r][c].CreateInDialog(cell(static_cast<int>(c) + 1), *d, &desc, false);
      d->tool_tip().AddControlTip(d->fields[r][c], kRows[r].tip);
    }
    top += kPitch;
  }
  widgets::create_label(d->labels[label++], *d, cell(0), "Model Colour", ui::kAlignLeft);
  d->shade.Create("Shade", cell(1), d, &g_settings.fbx_shaded, d->NextControlId(), false);
  d->tool_tip().AddControlTip(d->shade, "Show Models as wire frame or shaded - FBX only");
  for (std::size_t i = 0; i < kImportedModels; ++i) {
    widgets::ToggleDesc& t = d->colour_desc[i];
    t = widgets::ToggleDesc{};
    t.value = &g_settings.model_colour[i];
    t.names = kColourNames;
    t.count = 6;
    d->colours[i].CreateInDialog(nullptr, cell(static_cast<int>(i) + 2), *d, &t, d->NextControlId(), 0,
                                 &g_settings.model_colour[i], false);
    d->tool_tip().AddControlTip(d->colours[i], "3DS Model Colour - Set on Import only");
  }
  top += kPitch + kPitch / 2;

  d->show_axes.Create("Show Animation Axes", ui::Rect{kGap, top, kGap + 2 * col - kGap, top + kRow}, d,
                      &g_settings.show_animation_axes, d->NextControlId(), false);
  d->show_axes.SetOnChange(toggle_animation_axes_panel);
  d->tool_tip().AddControlTip(d->show_axes, "Display/Hide Animation of Models");
  top += kPitch;
  // Reached with top at 266: 45 for the headings, 26 for their row, 130 for the five number rows,
  // 39 for the colours and 26 for the check box.
  d->axes_top = top;
  // "No Axis" stores -1, then axis n stores n.
  d->axis_names.assign(1, shell::kNoAxisName);
  const std::vector<std::string>& names = shell::axis_tables().names;
  // A negative axis count is taken as none, leaving just "No Axis" in the lists.
  for (int a = 0; a < std::max(storage::main_settings().SoftAxes, 0); ++a) {
    // An axis without a configured name gets a numbered one: with three axes and two names the
    // third reads "Axis 3". Line ends are stripped from the name before it goes into the list.
    std::string n = a < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(a)] : "Axis " + std::to_string(a + 1);
    while (!n.empty() && (n.back() == '\n' || n.back() == '\r')) n.pop_back();
    d->axis_names.push_back(std::move(n));
  }
  // Done only when the list of names is complete, because a growing vector moves its strings and
  // would leave these pointers dangling. For the same reason axis_names must not change while the
  // lists are in use.
  for (const std::string& n : d->axis_names) d->axis_name_ptrs.push_back(n.c_str());
  d->axes_page.SetBackgroundColour(d->back_colour());
  (void)d->axes_page.Create("Animation Axes", d, ui::Rect{0, top, w, top + kAxesPanelRows * kPitch},
                            d->NextControlId());
  static constexpr std::array<const char*, kAnimationComponents> kAxisRows{
      "Axis to Animate X", "Axis to Animate Y", "Axis to Animate Z", "Axis to Animate Rotate"};
  static constexpr std::array<const char*, kAnimationComponents> kAxisTips{
      "Animate X axis of 3DS model", "Animate Y axis of 3DS model", "Animate Z axis of 3DS model",
      "Animate rotate of 3DS model"};
  const widgets::WindowMetrics& metrics = widgets::window_metrics();
  for (std::size_t r = 0; r < kAxisRows.size(); ++r) {
    const int y = kGap / 2 + static_cast<int>(r) * kPitch;
    const auto page_cell = [&](int c) { return ui::Rect{kGap + c * col, y, kGap + (c + 1) * col - kGap, y + kRow}; };
    ui::Label& l = d->axes_labels[r];
    ui::Rect lr = page_cell(0);
    // Spreads the label over the FBX column as well, which has no animation lists. The lists start
    // at column 2 and so line up with the model headings above, since the page starts at the
    // dialog's left edge.
    lr.right = page_cell(1).right;
    l.create(&d->axes_page, lr, d->axes_page.NextControlId(), kAxisRows[r]);
    if (metrics.dialog_font.pixel_height > 0) l.set_font(metrics.dialog_font);
    l.show();
    for (std::size_t m = 0; m < kImportedModels; ++m) {
      widgets::ToggleDesc& t = d->axes_desc[r][m];
      t = widgets::ToggleDesc{};
      t.value = &g_settings.model_animation_axes[r][m];
      t.names = d->axis_name_ptrs.data();
      t.count = static_cast<std::int32_t>(d->axis_name_ptrs.size());
      t.active_at_run_time = 0;
      d->axes_lists[r][m].Create(nullptr, page_cell(static_cast<int>(m) + 2), &d->axes_page, &t,
                                 d->axes_page.NextControlId(), -1, &g_settings.model_animation_axes[r][m], false);
      d->axes_page.tool_tip().AddControlTip(d->axes_lists[r][m], kAxisTips[r]);
    }
  }
  d->axes_page.show(g_settings.show_animation_axes != 0);
  // The file rows start at 396 with the panel showing and at 266 without it. With six rows of 26
  // they end at 552 at the latest, inside the dialog's height of 22 * 26 = 572.
  top = d->files_top();

  // File names: browse, the path, import.
  const int button_w = w / 6;
  static const std::array<std::string, 2 * kImportedModels> kFileButtons = [] {
    std::array<std::string, 2 * kImportedModels> b;
    for (int i = 0; i < kImportedModels; ++i) {
      b[static_cast<std::size_t>(2 * i)] = "Browse 3DS " + std::to_string(i + 1);
      b[static_cast<std::size_t>(2 * i + 1)] = "Import 3DS " + std::to_string(i + 1);
    }
    return b;
  }();
  // Starts at -1 for the FBX row, so k runs from 0 and matches files and file_buttons. The lookups
  // with k - 1 are evaluated only for the model rows, where k is at least 1.
  for (int i = -1; i < kImportedModels; ++i) {
    const auto k = static_cast<std::size_t>(i + 1);
    const bool fbx = i < 0;
    std::array<char, kModelPathSize>& buffer = fbx ? g_settings.fbx_model_file : g_settings.model_files[k - 1];
    widgets::create_button(d->file_buttons[2 * k], *d, ui::Rect{kGap, top, kGap + button_w, top + kRow},
                           fbx ? "Browse FBX" : kFileButtons[2 * (k - 1)], fbx ? kBrowseFbx : kBrowseModel + i,
                           fbx ? "Browse for an FBX format file" : "Browse for a 3DS model file");
    // The field works on the same buffer that the import reads, so a path may be typed as well as
    // browsed for.
    d->files[k].CreateInDialog(nullptr, ui::Rect{2 * kGap + button_w, top, w - 2 * kGap - button_w, top + kRow}, *d,
                               buffer.data(), 0, kModelPathSize);
    d->tool_tip().AddControlTip(d->files[k], "Filename of the selected model");
    widgets::create_button(d->file_buttons[2 * k + 1], *d, ui::Rect{w - kGap - button_w, top, w - kGap, top + kRow},
                           fbx ? "Import FBX" : kFileButtons[2 * (k - 1) + 1], fbx ? kImportFbx : kImportModel + i,
                           fbx ? "Import FBX Model - overwrite any existing" : "Import 3DS model - overwrite any existing");
    top += kPitch;
  }
  d->show();
  d->raise();
  d->FinishBuild();
}

void import_fbx_scene(widgets::CDialogWindow*, int) {
  if (!storage::main_settings().FilmBox) {
    log_info("Import Scene: FBX support is off\n");
    return;
  }
  const std::optional<std::string> path =
      ui::open_file_dialog(nullptr, "Import Scene", storage::home_folder(), "FBX files (*.fbx);;All Files (*)");
  if (!path || path->empty()) return;
  (void)open_fbx_scene_tree(*path);
}

// Opens the scene before showing the window, because the tree is filled from the root node of the
// scene the library has open. The library returns 0 for success.
bool open_fbx_scene_tree(const std::string& path) {
  const exchange::SceneLibrary& lib = exchange::scene_library();
  if (lib.pOpenFBXScene == nullptr) {
    shell::error_box("FBX Library Did not load properly\n");
    return false;
  }
  shell::inform_box("Importing FBX File");
  if (lib.pOpenFBXScene(path.c_str()) != 0) return false;
  show_fbx_node_tree();
  return true;
}

// Calls the library's pointers without testing them, so the caller must have done so, as
// show_fbx_node_tree does. Returns the number of the root's direct children, at most 32767, and
// not that of all nodes; without a root it returns 0 and the tree holds just "RootNode".
int fill_fbx_node_tree(ui::TreeView& tree) {
  const exchange::SceneLibrary& lib = exchange::scene_library();
  FBXNodeHandle root = lib.pGetFBXRootNode();
  const int top = tree.add_item(-1, "RootNode", 0);
  log_level(6, "Node tree: RootNode\n");
  if (root == nullptr) return 0;
  const int count = std::min(lib.pGetFBXChildCount(root), 32767);
  for (int i = 0; i < count; ++i) {
    FBXNodeHandle child = lib.pGetFBXNodeChild(root, static_cast<short>(i));
    if (child != nullptr) add_node(lib, child, tree, top, 1);
  }
  return count;
}

void show_fbx_node_tree() {
  if (g_tree_dialog != nullptr) {
    g_tree_dialog->show();
    g_tree_dialog->raise();
    g_tree_dialog->set_focus();
    return;
  }
  const int w = std::max(320, ui::screen_size().width / 4);
  const int h = 22 * kPitch;
  auto made = std::make_unique<TreeDialog>();
  TreeDialog* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Select Nodes to Import", w, h, &g_tree_dialog, 0,
                                           nullptr) == nullptr) {
    return;
  }
  d->help_topic = "Objects";
  widgets::create_label(d->title_line, *d, ui::Rect{kGap, kGap, w - kGap, kGap + kRow}, "FBX Node Tree",
                        ui::kAlignCentre);
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Import", widgets::kCmdApply, "Accept film effects"},
      {"Help", widgets::kCmdManual, ""},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  // The button row starts at 6 + 26 = 32, under the title, and the tree fills the window from 58
  // down to a gap above the bottom edge.
  widgets::create_button_row(std::span<ui::Button>(d->buttons.data(), d->buttons.size()), kButtons, *d, w, 80,
                             kGap + kPitch);
  d->SetApplyCallback(import_tree, 0);
  (void)d->tree.create(d, ui::Rect{kGap, kGap + 2 * kPitch, w - kGap, h - kGap}, kTreeControlId);
  d->tree.show();
  const exchange::SceneLibrary& lib = exchange::scene_library();
  // All four pointers are needed to walk the scene. If one is null an error is shown and the
  // window still opens, with an empty tree.
  if (lib.pGetFBXChildCount != nullptr && lib.pGetFBXNodeName != nullptr && lib.pGetFBXNodeChild != nullptr &&
      lib.pGetFBXRootNode != nullptr) {
    (void)fill_fbx_node_tree(d->tree);
  } else {
    shell::error_box("FBX Library Did not load properly\n");
  }
  d->show();
  d->raise();
  d->FinishBuild();
}

}  // namespace tavix::rigview
