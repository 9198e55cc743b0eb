// The lens calibration wizard in the program's own windows (offscreen), on
// the controller core built into the program and on a Keldrun process, by
// real clicks and keys: each step's stores into the lens and the lens axes of
// head 0, Finish writing axis.dbf and the lens's entry of lens.dbf (read back
// here by offset), Cancel putting back the controller's axis records and
// lens and writing nothing, and the steps' refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/blank.h"
#include "common/le_bytes.h"
#include "operator/link/axis_records.h"
#include "operator/link/builtin_road_test_support.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_setup.h"
#include "operator/link/keldrun_process_test_support.h"
#include "operator/link/lens_records.h"
#include "operator/link/link_state.h"
#include "operator/setup/lens/lens_calibration.h"
#include "operator/setup/common/lens_files.h"
#include "operator/setup/lens/lens_wizard.h"
#include "operator/setup/common/record_files.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/lens_loader.h"
#include "operator/shell/message_windows.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_config.h"
#include "operator/storage/fresh_settings.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/storage_messages.h"
#include "operator/tavix/link_wiring.h"
#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/input.h"
#include "platform/ui/text_fit.h"
#include "root/core/testing/core_reset_test_support.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix {
namespace {

namespace ids = setup::wizard_ids;

// Lens numbers run from 0 to kLenses - 1, so 0 to 3. Lens 0 is the job's own entry, and the fresh
// settings are therefore asked for kLenses - 1 = 3 lenses.
constexpr int kAxes = 8;
constexpr int kLenses = 4;
// Bytes in one entry of lens.dbf. The file's first kEntry bytes come before the lenses, so lens n
// starts at (n + 1) * kEntry: lens 0 at 4240 and lens 2 at 12720.
constexpr std::size_t kEntry = 4240;
// set_up gives these axes the types 4, 5 and 6 when a test asks for lens axes. The tests then read
// the same numbers back from the controller and from axis.dbf.
constexpr int kFocusAxis = 3, kZoomAxis = 4, kIrisAxis = 5;

// Which controller the wizard talks to: the core inside the program or a separate Keldrun process.
// set_up opens it and tear_down ends it by the same value.
enum class Road { BuiltInCore, KeldrunProcess };
// Gives each instance of a parameterised test a readable suffix. GoogleTest accepts letters,
// digits and underscores here, so the names have no spaces or hyphens.
std::string road_name(const ::testing::TestParamInfo<Road>& info) {
  return info.param == Road::BuiltInCore ? "BuiltInCore" : "KeldrunProcess";
}

// Everything the wizard tests share: settings files in a temporary directory, an open controller,
// lenses and axes loaded as at start-up, and helpers that work the controls. It does not derive
// from a GoogleTest class, so that it can be joined both to TestWithParam and to plain Test; the
// joined class must call set_up and tear_down from its own SetUp and TearDown.
class WizardFixture {
 protected:
  // Builds the state in start-up order: clean globals, files on disk, message hooks, link, axes,
  // then lenses. The ASSERT macros return from this function alone, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void set_up(Road road, bool with_lens_axes) {
    road_ = road;
    ui::ensure_application();
    // The link, the settings, the working lens and the lens table are process-wide, so whatever an
    // earlier test left in them has to go before new files are written.
    link::reset_link_state();
    link::reset_engine_setup_state();
    storage::main_settings() = storage::MainSettings{};
    storage::reset_settings_state();
    setup::reset_working_lens();
    shell::reset_lens_table();
    ASSERT_EQ(storage::write_fresh_settings(dir_.path(), storage::FreshSettingsOptions{kAxes, kLenses - 1, 2}), "");
    storage::main_settings().SoftAxes = kAxes;
    storage::main_settings().Boards = 4;
    storage::main_settings().Lenses = kLenses;
    // The two config writes below take no path, so the directory has to be in the settings state
    // before them.
    storage::settings_state().config_dir = dir_.path();
    ASSERT_EQ(storage::config_dbf_io(0, storage::kConfigWrite), 1);
    ASSERT_EQ(storage::config_dbf_io(storage::kAllConfigSections, storage::kConfigWrite), 1);
    shell::compile_goto_positions(kAxes);
    shell::install_message_windows(&messages_);
    // Message boxes are recorded and answered with Ok at once, so a refusal does not wait for a
    // user. boxes_.back() is then the latest refusal's text, and the earlier hook is kept for
    // tear_down.
    old_hook_ = ui::set_message_box_hook([this](const ui::BoxRequest& r) {
      boxes_.push_back(r.text);
      return ui::BoxAnswer::Ok;
    });
    install_link(wiring_);
    if (road == Road::BuiltInCore) {
      ASSERT_NO_FATAL_FAILURE(link::testing::open_builtin_road(dir_.path()));
    } else {
      keldrun_ = link::testing::keldrun_process_settings(dir_.path(), KELDRUN_PATH);
      ASSERT_TRUE(link::link_open(keldrun_));
    }
    ASSERT_EQ(link::ctl_start_system(0, kAxes), 0);
    // Each axis record is read, given its type, written back and sent, so axis.dbf and the
    // controller start out with the same record. Without with_lens_axes the types stay as the
    // fresh settings wrote them, which leaves head 0 without a focus axis.
    for (int n = 0; n < kAxes; ++n) {
      Axisdata r{};
      // The file calls report success with 1 while the link calls report it with 0, so the
      // expected values in this loop differ on purpose.
      ASSERT_EQ(setup::read_axis_dbf(&r, n), 1);
      // Head 0's focus, zoom and iris axes.
      if (with_lens_axes && n == kFocusAxis) r.type = 4;
      if (with_lens_axes && n == kZoomAxis) r.type = 5;
      if (with_lens_axes && n == kIrisAxis) r.type = 6;
      ASSERT_EQ(setup::write_axis_dbf(&r, n), 1);
      ASSERT_EQ(link::tio_set_axis_record(n, &r, 1), 0) << n;
    }
    // The lenses and the current lens as start-up reads and sends them.
    ASSERT_EQ(shell::load_lens_file(kLenses), kLenses);
    shell::LensTable& t = shell::lens_table();
    // Lens 1 is the current lens at the start of every test. The cancel test relies on this when
    // it expects the table to return to 1 after the wizard had moved it to 3.
    t.current = 1;
    ASSERT_EQ(storage::read_lens_slot(dir_.file("lens.dbf"), 1, t.current_record), storage::SlotResult::Ok);
    // The engine call gets a pointer to a copy, so the table's own record is not handed out.
    Lensdata sent = t.current_record.lens;
    (void)link::tio_download_lens(0, &sent, nullptr, false);
    // Boxes raised while starting up are dropped, so that a test sees just those its own steps
    // cause.
    boxes_.clear();
  }
  // Undoes set_up. The wizard is closed first, while the controller is still there for it to talk
  // to, and the link state goes last. This also runs after a set_up that failed half way, so it
  // must cope with a link that never opened.
  void tear_down() {
    setup::close_lens_wizard();
    ui::process_events();
    (void)ui::set_message_box_hook(old_hook_);
    if (road_ == Road::BuiltInCore) {
      // The Keldrun process is ended if there is a controller to end; a failed link_open leaves
      // the pointer null, and then there is nothing to stop.
      link::testing::close_builtin_road();
    } else if (link::link_state().controller != nullptr) {
      link::testing::end_keldrun_process(keldrun_);
    }
    root::testing::reset_whole_core();
    uninstall_link();
    link::reset_engine_setup_state();
    link::reset_axis_table();
    storage::reset_storage_messages();
    // The shell was given the address of messages_, a member of this fixture, so it has to let go
    // of it before the fixture is destroyed.
    shell::install_message_windows(nullptr);
    setup::reset_working_lens();
    shell::reset_lens_table();
    ui::process_events();
    link::reset_link_state();
  }

  // Finds a control of the wizard by its id. A missing one is recorded as a failure but still
  // returned as null, because ASSERT cannot be used in a function that returns a value; callers
  // check for null before using it.
  static ui::Window* control(int id) {
    ui::Window* w = setup::lens_wizard_control(id);
    EXPECT_NE(w, nullptr) << "control " << id << " on step " << setup::lens_wizard_step();
    return w;
  }
  // Clicks the middle of the control and then runs the event queue, so that what the click sets
  // off is done when this returns.
  static void click(ui::Window* w, ui::MouseButton b = ui::MouseButton::Left) {
    ASSERT_NE(w, nullptr);
    tavix::testing::mouse_click(*w, b, tavix::testing::centre_of(*w));
    ui::process_events();
  }
  // Presses one of the sheet's own buttons. The window is looked up on each call because Finish
  // and Cancel close the wizard; pressing after that fails here instead of using a window that is
  // gone.
  static void press(int button) {
    ui::WizardSheet* s = setup::lens_wizard_window();
    ASSERT_NE(s, nullptr);
    ASSERT_NO_FATAL_FAILURE(click(s->button(button)));
  }
  // Types `text` over the field's text; Enter ends it.
  static void type_into(int id, const std::string& text) {
    ui::Window* f = control(id);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(tavix::testing::give_focus(*f));
    // Ctrl+A selects the old text so that the typed text replaces it. Without it, "0.01" would be
    // added to whatever the field already held.
    tavix::testing::key_click(*f, 'A', ui::kModControl);
    tavix::testing::type_text(*f, text);
    tavix::testing::key_click(*f, ui::kKeyReturn);
    ui::process_events();
  }
  // A drop-down list's entry chosen by keys, from none.
  static void choose(int id, int index) {
    ui::Window* c = control(id);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(tavix::testing::give_focus(*c));
    // With nothing chosen the first Down lands on entry 0, so entry index takes index + 1 presses:
    // three for entry 2. A list that already has a choice would end up further down, and the check
    // at the end catches that.
    for (int i = 0; i <= index; ++i) tavix::testing::key_click(*c, ui::kKeyDown);
    ui::process_events();
    auto* box = dynamic_cast<ui::ComboBox*>(c);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->current(), index);
  }
  // Step 1 done for lens `slot`: named, 50 mm, lens moves, the optional steps.
  void step1(int slot, bool zoom, bool iris) {
    // Opens the wizard, fills in step 1 and goes on to step 2. Next sends the focus defaults to
    // the controller and makes the lens current, so engine state has changed by the time this
    // returns.
    setup::show_lens_wizard();
    ui::process_events();
    ASSERT_EQ(setup::lens_wizard_step(), 1);
    ASSERT_NO_FATAL_FAILURE(choose(ids::kLensSlot, slot));
    ASSERT_NO_FATAL_FAILURE(type_into(ids::kLensName, "Wizard lens"));
    ASSERT_NO_FATAL_FAILURE(type_into(ids::kFocalLength, "50"));
    auto* moves = dynamic_cast<ui::CheckBox*>(control(ids::kLensMoves));
    ASSERT_NE(moves, nullptr);
    // A click toggles the box, so it is clicked just when it is clear. The zoom and iris boxes
    // below are clicked without looking, which relies on their being clear when the wizard opens.
    if (!moves->checked()) {
      ASSERT_NO_FATAL_FAILURE(click(moves));
    }
    if (zoom) {
      ASSERT_NO_FATAL_FAILURE(click(control(ids::kEnableZoom)));
    }
    if (iris) {
      ASSERT_NO_FATAL_FAILURE(click(control(ids::kEnableIris)));
    }
    ASSERT_NO_FATAL_FAILURE(press(ui::kWizardNextId));
    ASSERT_EQ(setup::lens_wizard_step(), 2) << (boxes_.empty() ? "" : boxes_.back());
  }
  // Step 2 with the fifty-millimetre table: 0.01 at 2 m, 0.02 at 1 m.
  void step2() {
    // The focus values have to rise while the targets fall: 0.01 to 0.02 against 2 to 1. Next
    // refuses anything else, so these four belong together.
    ASSERT_NO_FATAL_FAILURE(type_into(ids::kHalfFocus, "0.01"));
    ASSERT_NO_FATAL_FAILURE(type_into(ids::kHalfTarget, "2"));
    ASSERT_NO_FATAL_FAILURE(type_into(ids::kCloseFocus, "0.02"));
    ASSERT_NO_FATAL_FAILURE(type_into(ids::kCloseTarget, "1"));
    ASSERT_NO_FATAL_FAILURE(press(ui::kWizardNextId));
    ASSERT_EQ(setup::lens_wizard_step(), 3) << (boxes_.empty() ? "" : boxes_.back());
  }

  // Text of the error window, or an empty string when there is no such window or it has no text
  // control. A test can therefore compare with "" to learn whether an error was shown.
  std::string error_text() const {
    widgets::CDialogWindow* w = messages_.window(shell::DialogMessages::kError);
    return w != nullptr && w->child(shell::kMessageTextId) != nullptr ? w->child(shell::kMessageTextId)->text() : "";
  }
  std::string file(const char* name) const { return tavix::testing::read_file(dir_.file(name)); }
  template <typename T>
  static T word_at(const std::string& bytes, std::size_t offset) {
    // Copies the bytes out, since an offset in the file need not be aligned for T. A read past the
    // end gives zero instead of touching memory outside the string, and a file that is too short
    // then fails the caller's comparison.
    T v{};
    if (offset + sizeof v <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
  }
  static Axisdata engine_record(int axis) {
    // Asks the controller for its record, not the file, so a test can tell what the wizard sent
    // from what it saved. If the call fails, the failure is recorded and the record's initial
    // values are returned.
    Axisdata r{};
    EXPECT_EQ(link::tio_download_axis(axis, &r), 0);
    return r;
  }
  static Lensdata entry_of(const std::string& lens_dbf, int n) {
    // Decodes lens n from the bytes of lens.dbf. If the file ends before the whole entry, nothing
    // is decoded and an empty lens is returned.
    Lensdata l{};
    const std::size_t at = setup::lens_entry_offset(n);
    if (at + kEntry <= lens_dbf.size()) {
      setup::decode_lens_entry(reinterpret_cast<const std::uint8_t*>(lens_dbf.data()) + at, l, nullptr, true);
    }
    return l;
  }

  Road road_ = Road::BuiltInCore;
  tavix::testing::TempDir dir_;
  shell::DialogMessages messages_;
  LinkWiring wiring_;
  // Filled in on the Keldrun road alone; tear_down needs the same settings to end the process that
  // set_up started.
  link::LinkSettings keldrun_;
  std::vector<std::string> boxes_;
  ui::MessageBoxHook old_hook_;
};

// The tests that must behave alike on both controllers. Each TEST_P body runs once for each Road,
// with the three lens axes assigned.
class LensWizardWindow : public WizardFixture, public ::testing::TestWithParam<Road> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(set_up(GetParam(), true)); }
  void TearDown() override { tear_down(); }
};

TEST_P(LensWizardWindow, FocusOnlyWizardFinishesAtStepFourAndWritesTheFocusAxisAndTheLens) {
  const std::string lens_before = file("lens.dbf");
  ASSERT_NO_FATAL_FAILURE(step1(2, false, false));
  // Next put the focus defaults into the controller and made lens 2 current.
  const Axisdata defaults = engine_record(kFocusAxis);
  EXPECT_FLOAT_EQ(defaults.internal_scale, 0.005f);
  EXPECT_FLOAT_EQ(defaults.display_scale, 20.0f);
  EXPECT_FLOAT_EQ(defaults.max_velocity, 10.0f);
  EXPECT_FLOAT_EQ(defaults.run_factor, 0.9f);
  // The coefficient is held to a range of 5 to 30, whereas the defaults above are checked as fixed
  // values.
  EXPECT_GE(defaults.coeffdata[0], 5.0f);
  EXPECT_LE(defaults.coeffdata[0], 30.0f);
  EXPECT_EQ(shell::lens_table().current, 2);
  // Four pages are the wizard without its optional steps; zoom and iris add one each, which gives
  // the six seen in the cancel test.
  EXPECT_EQ(setup::lens_wizard_window()->page_count(), 4);
  EXPECT_EQ(setup::lens_wizard_window()->text(), "Lens Calibration Wizard (Step 2)");

  // The right button stores the focus axis's position (internal units).
  ui::Window* half = control(ids::kHalfFocus);
  ASSERT_NO_FATAL_FAILURE(click(half, ui::MouseButton::Right));
  EXPECT_EQ(half->text(), "0.000000");
  ASSERT_NO_FATAL_FAILURE(step2());
  // The focus axis's new scaling and the close focus as its maximum limit;
  // the model gives the two targets back.
  const Axisdata focus = engine_record(kFocusAxis);
  EXPECT_FLOAT_EQ(focus.min_limit, 0.0f);
  // The model takes the focus scale as a ratio to the default 0.005 that step 1 sent. A new
  // internal_scale of 0.01, for example, would give r = 2.
  const double r = focus.internal_scale / 0.005;
  // Taken now, after step 2, because the factor sent to the engine is compared further down with
  // the one Finish writes to the file.
  const Lensdata sent_lens = link::lens_setup_state().copy[0].data;
  EXPECT_NEAR(setup::follow_focus_distance(0.01, r, 50.0f, sent_lens.lens_factor), 2.0, 1e-3);
  EXPECT_NEAR(setup::follow_focus_distance(0.02, r, 50.0f, sent_lens.lens_factor), 1.0, 1e-3);

  // 0.125, like the 0.25 and -0.0625 typed later, is exact in binary, so the values read back from
  // the file can be compared with plain equality.
  ASSERT_NO_FATAL_FAILURE(type_into(ids::kMeasureOffset, "0.125"));
  ASSERT_NO_FATAL_FAILURE(press(ui::kWizardNextId));
  ASSERT_EQ(setup::lens_wizard_step(), 4);
  // Without the optional steps step 4 is the last.
  EXPECT_EQ(setup::lens_wizard_window()->wizard_buttons(), ui::kWizardBack | ui::kWizardFinish);
  ASSERT_NO_FATAL_FAILURE(type_into(ids::kXNodal, "0.25"));
  ASSERT_NO_FATAL_FAILURE(type_into(ids::kZNodal, "-0.0625"));
  ASSERT_NO_FATAL_FAILURE(press(ui::kWizardFinishId));
  EXPECT_EQ(setup::lens_wizard_window(), nullptr) << (boxes_.empty() ? "" : boxes_.back());

  const std::string lens_after = file("lens.dbf");
  const std::size_t at = 3 * kEntry;  // lens 2
  // The file's first word is the current lens number, which Finish has to bring to 2 along with
  // the entry itself.
  EXPECT_EQ(word_at<std::int16_t>(lens_after, 0), 2);
  // Read by fixed offsets and not through the decoder, so that a mistake made alike in encoding
  // and decoding would still show. The name starts 4 bytes into the entry, at 12724, and ends at
  // its zero byte; the focal length is at 44 and the lens factor at 60.
  EXPECT_EQ(std::string(lens_after.data() + at + 4), "Wizard lens");
  EXPECT_EQ(word_at<float>(lens_after, at + 44), 50.0f);
  EXPECT_EQ(word_at<float>(lens_after, at + 60), sent_lens.lens_factor);
  const Lensdata written = entry_of(lens_after, 2);
  EXPECT_EQ(written.measure_offset, 0.125f);
  EXPECT_EQ(written.x_nodal_offset, 0.25f);
  EXPECT_EQ(written.z_nodal_offset, -0.0625f);
  EXPECT_EQ(written.lens_moves, 1);
  // The other lenses are as they were.
  EXPECT_EQ(lens_after.substr(kEntry, 2 * kEntry), lens_before.substr(kEntry, 2 * kEntry));
  EXPECT_EQ(lens_after.substr(4 * kEntry), lens_before.substr(4 * kEntry));
  Axisdata on_disk{};
  ASSERT_EQ(setup::read_axis_dbf(&on_disk, kFocusAxis), 1);
  EXPECT_FLOAT_EQ(on_disk.internal_scale, focus.internal_scale);
  EXPECT_FLOAT_EQ(on_disk.max_limit, focus.max_limit);
  EXPECT_EQ(shell::lens_table().names[2], "Wizard lens");
}

TEST_P(LensWizardWindow, FinishOnALensFileThatMayNotBeWrittenStaysAndWritesNothing) {
  const std::string lens_before = file("lens.dbf");
  const std::string axis_before = file("axis.dbf");
  // Leaves the owner read access alone, so Finish cannot write the file while the test can still
  // read it for the comparisons.
  std::filesystem::permissions(dir_.file("lens.dbf"), std::filesystem::perms::owner_read);
  ASSERT_NO_FATAL_FAILURE(step1(2, false, false));
  ASSERT_NO_FATAL_FAILURE(step2());
  ASSERT_NO_FATAL_FAILURE(press(ui::kWizardNextId));
  ASSERT_NO_FATAL_FAILURE(press(ui::kWizardFinishId));
  EXPECT_EQ(setup::lens_wizard_step(), 4);
  EXPECT_NE(error_text(), "");
  EXPECT_EQ(file("lens.dbf"), lens_before);
  // axis.dbf must be unchanged too: a refused lens file may not leave the new focus axis saved
  // without the lens that belongs to it.
  EXPECT_EQ(file("axis.dbf"), axis_before);
  // Once the file may be written, Finish writes both.
  std::filesystem::permissions(dir_.file("lens.dbf"),
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The same wizard is still open with its values, so pressing Finish again is enough and nothing
  // is typed anew.
  ASSERT_NO_FATAL_FAILURE(press(ui::kWizardFinishId));
  EXPECT_EQ(setup::lens_wizard_window(), nullptr);
  EXPECT_NE(file("lens.dbf"), lens_before);
  EXPECT_NE(file("axis.dbf"), axis_before);
}

TEST_P(LensWizardWindow, CancelPutsBackTheAxisRecordsAndTheCurrentLensAndWritesNothing) {
  const std::string lens_before = file("lens.dbf");
  const std::string axis_before = file("axis.dbf");
  std::vector<std::array<std::uint8_t, Axisdata::kSize>> records_before;
  // Whole records are kept as bytes, so the comparison after Cancel covers every field, including
  // those the wizard is not known to touch.
  for (int axis : {kFocusAxis, kZoomAxis, kIrisAxis}) records_before.push_back(record_bytes(engine_record(axis)));
  const Lensdata engine_lens_before = link::lens_setup_state().copy[0].data;

  ASSERT_NO_FATAL_FAILURE(step1(3, true, true));
  EXPECT_EQ(setup::lens_wizard_window()->page_count(), 6);
  // Direct Zero where the focus axis stands at 3.5.
  float at = 0.0f;
  // The axis is moved off zero first, since a Direct Zero at 0 would change nothing. It goes from
  // 3.5 to 0 here and has to read 3.5 again after Cancel.
  ASSERT_EQ(link::ctl_set_axis_position(kFocusAxis, 3.5f), 0);
  ASSERT_NO_FATAL_FAILURE(click(control(ids::kDirectZero)));
  ASSERT_EQ(link::ctl_get_axis_position(1, kFocusAxis, &at), 0);
  EXPECT_NEAR(at, 0.0f, 1e-3f);
  ASSERT_NO_FATAL_FAILURE(step2());
  ASSERT_NO_FATAL_FAILURE(press(ui::kWizardNextId));
  ASSERT_EQ(setup::lens_wizard_step(), 4);
  // With zoom and iris enabled step 4 is not the last, so the sheet offers Next where the
  // focus-only wizard offers Finish.
  EXPECT_EQ(setup::lens_wizard_window()->wizard_buttons(), ui::kWizardBack | ui::kWizardNext);
  ASSERT_NO_FATAL_FAILURE(press(ui::kWizardNextId));
  ASSERT_EQ(setup::lens_wizard_step(), 5);
  // The zoom axis took its defaults; the engine has the wizard's lens.
  EXPECT_FLOAT_EQ(engine_record(kZoomAxis).max_limit, 9999.0f);
  // Makes sure the engine's lens really differs by now; otherwise finding the old factor after
  // Cancel would prove nothing.
  EXPECT_NE(link::lens_setup_state().copy[0].data.lens_factor, engine_lens_before.lens_factor);
  EXPECT_EQ(shell::lens_table().current, 3);

  ASSERT_NO_FATAL_FAILURE(press(ui::kWizardCancelId));
  EXPECT_EQ(setup::lens_wizard_window(), nullptr);
  EXPECT_EQ(file("lens.dbf"), lens_before);
  EXPECT_EQ(file("axis.dbf"), axis_before);
  std::size_t i = 0;
  for (int axis : {kFocusAxis, kZoomAxis, kIrisAxis}) {
    EXPECT_EQ(record_bytes(engine_record(axis)), records_before[i++]) << "axis " << axis;
  }
  EXPECT_EQ(shell::lens_table().current, 1);
  const Lensdata engine_lens = link::lens_setup_state().copy[0].data;
  EXPECT_EQ(engine_lens.lens_factor, engine_lens_before.lens_factor);
  EXPECT_EQ(engine_lens.focal_length, engine_lens_before.focal_length);
  EXPECT_EQ(engine_lens.lens_name, engine_lens_before.lens_name);
  ASSERT_EQ(link::ctl_get_axis_position(1, kFocusAxis, &at), 0);
  EXPECT_NEAR(at, 3.5f, 1e-3f) << "the Direct Zero is undone";
}

TEST_P(LensWizardWindow, ZoomAndIrisStepsBlankTheUnusedRowsAndSetTheAxisLimits) {
  ASSERT_NO_FATAL_FAILURE(step1(1, true, true));
  ASSERT_NO_FATAL_FAILURE(step2());
  ASSERT_NO_FATAL_FAILURE(press(ui::kWizardNextId));
  ASSERT_NO_FATAL_FAILURE(press(ui::kWizardNextId));
  ASSERT_EQ(setup::lens_wizard_step(), 5);
  // Rows 3 to 12 wait for a number of positions.
  EXPECT_TRUE(control(ids::kZoomPositions[1])->enabled());
  EXPECT_FALSE(control(ids::kZoomPositions[2])->enabled());
  ASSERT_NO_FATAL_FAILURE(choose(ids::kPositionCount, 2));  // "4"
  EXPECT_TRUE(control(ids::kZoomPositions[3])->enabled());
  EXPECT_FALSE(control(ids::kZoomPositions[4])->enabled());
  const float zoom[4] = {0, 1, 2, 3};
  const char* focal[4] = {"25", "50", "75", "100"};
  for (int k = 0; k < 4; ++k) {
    ASSERT_NO_FATAL_FAILURE(type_into(ids::kZoomPositions[k], std::to_string(zoom[k])));
    ASSERT_NO_FATAL_FAILURE(type_into(ids::kZoomFocals[k], focal[k]));
  }
  ASSERT_NO_FATAL_FAILURE(press(ui::kWizardNextId));
  ASSERT_EQ(setup::lens_wizard_step(), 6) << (boxes_.empty() ? "" : boxes_.back());
  EXPECT_EQ(setup::lens_wizard_window()->wizard_buttons(), ui::kWizardBack | ui::kWizardFinish);

  // An f-stop table that does not rise is refused; a good one finishes.
  ASSERT_NO_FATAL_FAILURE(choose(ids::kPositionCount, 1));  // "3"
  // The second and third stops are equal, so the table does not rise strictly. The positions 0, 2
  // and 4 are good, which leaves the stops as the reason for the refusal.
  const char* stops[3] = {"2.8", "4", "4"};
  for (int k = 0; k < 3; ++k) {
    ASSERT_NO_FATAL_FAILURE(type_into(ids::kIrisPositions[k], std::to_string(k * 2)));
    ASSERT_NO_FATAL_FAILURE(type_into(ids::kIrisStops[k], stops[k]));
  }
  boxes_.clear();
  ASSERT_NO_FATAL_FAILURE(press(ui::kWizardFinishId));
  ASSERT_EQ(setup::lens_wizard_step(), 6);
  EXPECT_EQ(boxes_.back(), "Invalid Iris input values.");
  // Correcting the one bad row is enough, because a refused Finish keeps the other rows as typed.
  ASSERT_NO_FATAL_FAILURE(type_into(ids::kIrisStops[2], "5.6"));
  ASSERT_NO_FATAL_FAILURE(press(ui::kWizardFinishId));
  EXPECT_EQ(setup::lens_wizard_window(), nullptr) << (boxes_.empty() ? "" : boxes_.back());

  const Lensdata written = entry_of(file("lens.dbf"), 1);
  for (std::size_t k = 0; k < 12; ++k) {
    // Four positions were given, so rows 0 to 3 hold values and rows 4 to 11 must be blank, not
    // zero, as zero is itself a valid position. The zoom fields were never typed and are blank in
    // all twelve rows.
    EXPECT_EQ(is_blank_value(written.zoom_positions[k]), k >= 4) << k;
    EXPECT_TRUE(is_blank_value(written.zoom_fields[k])) << k;
  }
  EXPECT_EQ(written.zoom_focal_lengths[3], 100.0f);
  EXPECT_EQ(written.iris_fstops[2], 5.6f);
  EXPECT_TRUE(is_blank_value(written.iris_positions[3]));
  Axisdata z{}, ir{};
  ASSERT_EQ(setup::read_axis_dbf(&z, kZoomAxis), 1);
  ASSERT_EQ(setup::read_axis_dbf(&ir, kIrisAxis), 1);
  // The limits come from the first and last positions of the table: 0 and 3 for zoom, and 4 for
  // the iris, whose last position is 2 * 2.
  EXPECT_FLOAT_EQ(z.min_limit, 0.0f);
  EXPECT_FLOAT_EQ(z.max_limit, 3.0f);  // display and internal scales both 10
  EXPECT_FLOAT_EQ(ir.max_limit, 4.0f);
  EXPECT_FLOAT_EQ(engine_record(kZoomAxis).max_limit, 3.0f);
}

TEST_P(LensWizardWindow, RefusalsKeepTheStepAndEnterMovesToTheNextField) {
  setup::show_lens_wizard();
  ui::process_events();
  ui::WizardSheet* s = setup::lens_wizard_window();
  ASSERT_NE(s, nullptr);
  // Nothing to go on with until a lens is chosen.
  EXPECT_EQ(s->wizard_buttons(), 0u);
  EXPECT_FALSE(s->button(ui::kWizardNextId)->enabled());
  ASSERT_NO_FATAL_FAILURE(choose(ids::kLensSlot, 0));
  EXPECT_EQ(control(ids::kLensName)->text(), shell::lens_table().names[0]);
  // Enter moves on to the next field.
  ui::Window* name = control(ids::kLensName);
  ASSERT_TRUE(tavix::testing::give_focus(*name));
  tavix::testing::key_click(*name, ui::kKeyReturn);
  ui::process_events();
  EXPECT_EQ(ui::Window::focused_window(), control(ids::kFocalLength));
  EXPECT_EQ(setup::lens_wizard_step(), 1);

  // The zoom step asks for a zoom axis; without one Next stays.
  link::axis_table_state().zoom[0] = -1;
  // With head 0's zoom axis set to -1, ticking the zoom box is still allowed; the refusal comes
  // when Next is pressed. The second click further down clears the box again so that the test can
  // go on.
  ASSERT_NO_FATAL_FAILURE(click(control(ids::kEnableZoom)));
  ASSERT_NO_FATAL_FAILURE(press(ui::kWizardNextId));
  EXPECT_EQ(setup::lens_wizard_step(), 1);
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back(),
            "Zoom axis must be assigned in order to calibrate the zoom. \nGo into the Zoom axis setup and assign it to "
            "'Zoom' type");
  ASSERT_NO_FATAL_FAILURE(click(control(ids::kEnableZoom)));
  auto* moves = dynamic_cast<ui::CheckBox*>(control(ids::kLensMoves));
  if (!moves->checked()) {
      ASSERT_NO_FATAL_FAILURE(click(moves));
    }
  ASSERT_NO_FATAL_FAILURE(press(ui::kWizardNextId));
  ASSERT_EQ(setup::lens_wizard_step(), 2);
  // Choosing the job's entry calibrates lens 0.
  EXPECT_EQ(shell::lens_table().current, 0);

  struct Case {
    const char *half, *half_target, *close, *close_target;
    const char* box;
  };
  // One fault at a time: focus values that fall, targets that rise, and a target that is not a
  // number. The last gets its own message, so it is caught before the order of the values is
  // judged.
  const Case cases[] = {
      {"0.02", "2", "0.01", "1",
       "Invalid Focus or Target input values. \nFocus values must be positive and increasing \nTarget values must "
       "decrease."},
      {"0.01", "1", "0.02", "2",
       "Invalid Focus or Target input values. \nFocus values must be positive and increasing \nTarget values must "
       "decrease."},
      {"0.01", "x", "0.02", "1", "Please enter a number."},
  };
  for (const Case& c : cases) {
    boxes_.clear();
    // All four fields are typed for every case, because a refusal leaves the previous case's
    // values standing.
    ASSERT_NO_FATAL_FAILURE(type_into(ids::kHalfFocus, c.half));
    ASSERT_NO_FATAL_FAILURE(type_into(ids::kHalfTarget, c.half_target));
    ASSERT_NO_FATAL_FAILURE(type_into(ids::kCloseFocus, c.close));
    ASSERT_NO_FATAL_FAILURE(type_into(ids::kCloseTarget, c.close_target));
    ASSERT_NO_FATAL_FAILURE(press(ui::kWizardNextId));
    EXPECT_EQ(setup::lens_wizard_step(), 2) << c.half;
    ASSERT_FALSE(boxes_.empty()) << c.half;
    EXPECT_EQ(boxes_.back(), c.box);
  }

  // A negative close focus reverses the focus axis and negates the fields.
  const int direction = engine_record(kFocusAxis).direction;
  ASSERT_NO_FATAL_FAILURE(type_into(ids::kHalfFocus, "-0.01"));
  ASSERT_NO_FATAL_FAILURE(type_into(ids::kHalfTarget, "2"));
  ASSERT_NO_FATAL_FAILURE(type_into(ids::kCloseFocus, "-0.02"));
  ASSERT_NO_FATAL_FAILURE(type_into(ids::kCloseTarget, "1"));
  ASSERT_NO_FATAL_FAILURE(press(ui::kWizardNextId));
  // This Next turns the axis round and corrects the fields but does not go on, so the operator
  // sees the new values first. -0.01 becomes 0.010000, and the second Next accepts the now
  // positive, rising pair.
  EXPECT_EQ(setup::lens_wizard_step(), 2);
  EXPECT_NE(engine_record(kFocusAxis).direction, direction);
  EXPECT_EQ(control(ids::kHalfFocus)->text(), "0.010000");
  EXPECT_EQ(control(ids::kCloseFocus)->text(), "0.020000");
  EXPECT_EQ(boxes_.back(),
            "The focus axis position is negative when it should be positive.  The focus axis direction has been "
            "reversed to correct this.");
  ASSERT_NO_FATAL_FAILURE(press(ui::kWizardNextId));
  EXPECT_EQ(setup::lens_wizard_step(), 3);
  // Back goes back a step.
  ASSERT_NO_FATAL_FAILURE(press(ui::kWizardBackId));
  EXPECT_EQ(setup::lens_wizard_step(), 2);
}

INSTANTIATE_TEST_SUITE_P(Roads, LensWizardWindow, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         road_name);

// Without a focus axis the wizard cannot start calibrating.
class LensWizardNoAxes : public WizardFixture, public ::testing::Test {
 protected:
  // Runs on the built-in core alone and leaves the axis types as the fresh settings have them, so
  // the wizard finds no focus axis.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(set_up(Road::BuiltInCore, false)); }
  void TearDown() override { tear_down(); }
};

TEST_F(LensWizardNoAxes, NextIsRefusedWithoutAFocusAxisAndNothingIsSent) {
  const Axisdata before = engine_record(kFocusAxis);
  setup::show_lens_wizard();
  ui::process_events();
  ASSERT_NO_FATAL_FAILURE(choose(ids::kLensSlot, 1));
  ASSERT_NO_FATAL_FAILURE(press(ui::kWizardNextId));
  EXPECT_EQ(setup::lens_wizard_step(), 1);
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back(),
            "Focus axis must be assigned in order to calibrate a lens. \nGo into the Focus axis setup and assign it to "
            "'Focus' type");
  // On the normal way Next sends focus defaults to this axis. Equal bytes show that the refusal
  // came before anything was sent.
  EXPECT_EQ(record_bytes(engine_record(kFocusAxis)), record_bytes(before));
  EXPECT_EQ(shell::lens_table().current, 1);
}

// Every step's texts fit their controls (the suite runs again at 120 dpi).
class LensWizardFit : public WizardFixture, public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(set_up(Road::BuiltInCore, true)); }
  void TearDown() override { tear_down(); }
  // Checks the page now showing, which must be the given step. Events are run first so that the
  // layout has settled before texts and rectangles are measured.
  void expect_fits(int step) {
    ui::WizardSheet* s = setup::lens_wizard_window();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(setup::lens_wizard_step(), step);
    ui::process_events();
    const auto clipped = ui::clipped_texts(*s);
    EXPECT_TRUE(clipped.empty()) << "step " << step << " at " << ui::screen_dpi_y() << " dpi:\n"
                                 << ui::describe(clipped);
    // Every control lies inside the page.
    const ui::Rect page = s->page_rect();
    for (ui::Window* c : s->active_page()->children()) {
      // A control's rectangle is compared with the page's width and height, not with the page's
      // place in the sheet, so the children's coordinates count from the page's own corner.
      const ui::Rect r = c->rect();
      EXPECT_LE(r.right, page.width()) << "step " << step << ": " << c->text();
      EXPECT_LE(r.bottom, page.height()) << "step " << step << ": " << c->text();
    }
    // Pictures are saved when this variable names a directory; unset or empty saves none. The step
    // and the dpi are part of the name, as in wizard_step2_96.png, so runs at different dpi do not
    // overwrite each other.
    if (const char* dir = std::getenv("TAVIX_WIZARD_GRABS"); dir != nullptr && *dir != '\0') {
      (void)s->grab_png(std::string(dir) + "/wizard_step" + std::to_string(step) + "_" +
                        std::to_string(ui::screen_dpi_y()) + ".png");
    }
  }
};

TEST_F(LensWizardFit, EveryStepFitsItsTexts) {
  // Set before step1 opens the wizard, so that the pages are built with this unit.
  storage::main_settings().MeasureType = 2;  // the longest unit label
  ASSERT_NO_FATAL_FAILURE(step1(1, true, true));
  // step1 ends on step 2, so Back is needed to measure the first page, now with its fields filled
  // in.
  ASSERT_NO_FATAL_FAILURE(press(ui::kWizardBackId));
  ASSERT_NO_FATAL_FAILURE(expect_fits(1));
  ASSERT_NO_FATAL_FAILURE(press(ui::kWizardNextId));
  ASSERT_NO_FATAL_FAILURE(expect_fits(2));
  ASSERT_NO_FATAL_FAILURE(click(control(ids::kOptional)));
  ASSERT_NO_FATAL_FAILURE(step2());
  ASSERT_NO_FATAL_FAILURE(expect_fits(3));
  ASSERT_NO_FATAL_FAILURE(press(ui::kWizardNextId));
  ASSERT_NO_FATAL_FAILURE(expect_fits(4));
  ASSERT_NO_FATAL_FAILURE(press(ui::kWizardNextId));
  ASSERT_NO_FATAL_FAILURE(expect_fits(5));
  ASSERT_NO_FATAL_FAILURE(type_into(ids::kZoomPositions[0], "0"));
  // Row 3 is disabled until the count is chosen, so this has to come before anything is typed into
  // index 2. The first two rows are open either way.
  ASSERT_NO_FATAL_FAILURE(choose(ids::kPositionCount, 1));  // "3"
  ASSERT_NO_FATAL_FAILURE(type_into(ids::kZoomPositions[1], "1"));
  ASSERT_NO_FATAL_FAILURE(type_into(ids::kZoomFocals[0], "20"));
  ASSERT_NO_FATAL_FAILURE(type_into(ids::kZoomFocals[1], "40"));
  ASSERT_NO_FATAL_FAILURE(type_into(ids::kZoomPositions[2], "2"));
  ASSERT_NO_FATAL_FAILURE(type_into(ids::kZoomFocals[2], "60"));
  // Three complete, rising rows are there to get past the zoom step's own checks. The wizard is
  // not finished afterwards; tear_down closes it on step 6.
  ASSERT_NO_FATAL_FAILURE(press(ui::kWizardNextId));
  ASSERT_NO_FATAL_FAILURE(expect_fits(6));
}

}  // namespace
}  // namespace tavix
