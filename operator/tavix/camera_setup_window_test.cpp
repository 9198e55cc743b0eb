// The camera setup pages in the program's own windows (offscreen) on a link
// to the controller core built into the program and to a Keldrun process: a value changed by real
// input, saved to its config.dbf section (read back here), applied to the
// controller (its camera axis record and camera record read back); the gain
// sliders send on a step and not while dragged; the Sync Test counts missed
// pulses; the format drawing grabbed to a picture.

#include <gtest/gtest.h>

#include <cstring>

#include "common/axis_types.h"
#include "operator/link/axis_records.h"
#include "operator/link/builtin_road_test_support.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_setup.h"
#include "operator/link/keldrun_process_test_support.h"
#include "operator/link/link_state.h"
#include "operator/link/lens_records.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/setup/camera/camera_axis_page.h"
#include "operator/setup/camera/camera_axis_record.h"
#include "operator/setup/camera/camera_format_page.h"
#include "operator/setup/camera/camera_formats.h"
#include "operator/setup/camera/camera_setup_env.h"
#include "operator/tavix/camera_wiring.h"
#include "operator/setup/camera/external_camera.h"
#include "operator/setup/camera/external_camera_page.h"
#include "operator/setup/common/record_files.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/message_windows.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_config.h"
#include "operator/storage/fresh_settings.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/storage_messages.h"
#include "operator/tavix/link_wiring.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/input.h"
#include "platform/ui/painter.h"
#include "root/core/testing/core_reset_test_support.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix {
namespace {

// Drives the camera setup pages with simulated mouse and keys and follows each value from the
// page's working record to config.dbf on Save and to the controller on Apply. The fixture writes a
// fresh home, installs the link hooks, opens one of two roads to a controller and starts it with
// the soft axes plus the camera, in that order, since each stage uses the one before. The pages,
// settings and link state are shared globals, so the teardown closes the windows while the link is
// still up and then resets everything for the next test.
constexpr int kAxes = 8;       // the soft axes; the camera is axis 8
// Axes count from 0, so 0 to 7 are the soft axes and the camera is the ninth. That is why the
// set-up asks for kAxes + 1 wherever the camera must be included.
constexpr int kCamera = kAxes;

enum class Road { BuiltInCore, KeldrunProcess };
// The text becomes the last part of the test's name, where googletest takes only letters, digits
// and underscores.
std::string road_name(const ::testing::TestParamInfo<Road>& info) {
  return info.param == Road::BuiltInCore ? "BuiltInCore" : "KeldrunProcess";
}

// Each test gets its own temporary home and its own controller, reached by the road given as the
// test parameter. The helpers below act as the operator would, or read back what was stored.
class CameraSetupWindow : public ::testing::TestWithParam<Road> {
 protected:
  void SetUp() override {
    ui::ensure_application();
    link::reset_link_state();
    link::reset_engine_setup_state();
    storage::main_settings() = storage::MainSettings{};
    storage::reset_settings_state();
    // Nine axis records are written, so the loop further down can read one for the camera's number
    // too.
    ASSERT_EQ(storage::write_fresh_settings(dir_.path(), storage::FreshSettingsOptions{kAxes + 1, 1, 2}), "");
    storage::main_settings().SoftAxes = kAxes;
    storage::main_settings().CamInternal = true;
    storage::main_settings().CamExternal = true;
    storage::main_settings().Boards = 4;
    // The directory has to be set before the config.dbf writes that follow, which take no path of
    // their own.
    storage::settings_state().config_dir = dir_.path();
    ASSERT_EQ(storage::config_dbf_io(0, storage::kConfigWrite), 1);
    ASSERT_EQ(storage::config_dbf_io(storage::kAllConfigSections, storage::kConfigWrite), 1);
    shell::compile_goto_positions(kAxes + 1);
    // Message windows are installed before anything is sent, so that an error raised later can be
    // read by error_text().
    shell::install_message_windows(&messages_);
    install_link(wiring_);
    // Supplies the conversion from the camera settings to an ordinary axis record, through which
    // the camera can be sent as an axis.
    link::lens_setup_state().env.make_axis_record = [](const Camaxdat& c, Axisdata& a) {
      return setup::make_camera_axis_record(c, a);
    };
    if (GetParam() == Road::BuiltInCore) {
      // An ASSERT inside the helper only leaves the helper; this wrapper makes its failure stop
      // the set-up as well.
      ASSERT_NO_FATAL_FAILURE(link::testing::open_builtin_road(dir_.path()));
    } else {
      keldrun_ = link::testing::keldrun_process_settings(dir_.path(), KELDRUN_PATH);
      ASSERT_TRUE(link::link_open(keldrun_));
    }
    ASSERT_EQ(link::ctl_start_system(0, kAxes + 1), 0);
    // Every axis, the camera's number included, first gets its record from the axis file. Applying
    // the camera page later puts the camera's own record in place of the last one.
    for (int n = 0; n <= kAxes; ++n) {
      Axisdata r{};
      ASSERT_EQ(setup::read_axis_dbf(&r, n), 1);
      ASSERT_EQ(link::tio_set_axis_record(n, &r, 1), 0) << n;
    }
    // These values are set after config.dbf was written, so they exist only in memory. A test that
    // finds its new value in the file therefore knows that Save put it there.
    Camaxdat& cam = storage::settings_state().config.camera_axis;
    cam.encoder_lines = 500.0f;
    cam.max_fps = 30.0f;
    cam.board = 1;
    cam.port = 1;
    cam.signal_gain = 10.0f;
    cam.tacho_gain = 10.0f;
    cam.integral_gain = 10.0f;
    // Limits of 0 would disable the amplifier's safety: such an axis is never sent.
    cam.temp_limit = 200.0f;
    cam.current_limit = 120.0f;
    cam.trip_limit = 250;
  }
  void TearDown() override {
    // The pages go first, while the controller is still connected, because closing one can still
    // call a hook, as the External Camera page does with NetworkDirect.
    setup::close_camera_axis_setup();
    setup::exit_external_camera_setup();
    setup::close_sync_test();
    if (widgets::CDialogWindow* w = setup::camera_format_setup_window()) w->destroy();
    setup::setup_page_state() = setup::SetupPageState{};
    setup::reset_format_page();
    widgets::widget_state().run_active = 0;
    if (GetParam() == Road::BuiltInCore) {
      link::testing::close_builtin_road();
    } else if (link::link_state().controller != nullptr) {
      // Runs only if a controller is there: a set-up that failed before the link opened has no
      // process to end.
      link::testing::end_keldrun_process(keldrun_);
    }
    root::testing::reset_whole_core();
    uninstall_link();
    link::reset_engine_setup_state();
    storage::reset_storage_messages();
    // The message windows belong to the fixture and die with it, so the shell must not keep the
    // pointer.
    shell::install_message_windows(nullptr);
    // Delivers what the closed windows left in the queue before the link state is reset, so that
    // nothing reaches the next test.
    ui::process_events();
    link::reset_link_state();
    // The camera axis named here, the goto table and the settings stay here.
    link::reset_axis_table();
    shell::reset_axis_tables();
    storage::main_settings() = storage::MainSettings{};
    storage::reset_settings_state();
  }
  // Empty when no error window was made, when it has no text field, or when the text is empty, so
  // comparing with "" means that no error was shown.
  std::string error_text() const {
    widgets::CDialogWindow* w = messages_.window(shell::DialogMessages::kError);
    return w != nullptr && w->child(shell::kMessageTextId) != nullptr ? w->child(shell::kMessageTextId)->text() : "";
  }
  // Finds the button by its command number and clicks its centre, then runs the event queue so the
  // command has been handled on return. Callers wrap it in ASSERT_NO_FATAL_FAILURE, because a
  // missing button ends only this helper.
  static void press(widgets::CDialogWindow* d, int command) {
    ASSERT_NE(d, nullptr);
    ui::Window* b = d->child(command);
    ASSERT_NE(b, nullptr) << command;
    tavix::testing::mouse_click(*b, ui::MouseButton::Left, tavix::testing::centre_of(*b));
    ui::process_events();
  }
  // Ctrl+A selects the old value so that the typed text replaces it instead of being added to it,
  // and Return enters the new one. The field needs the focus first, or the keys would go
  // elsewhere.
  static void type_into(ui::Window* f, const std::string& text) {
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(tavix::testing::give_focus(*f));
    tavix::testing::key_click(*f, 'A', ui::kModControl);
    tavix::testing::type_text(*f, text);
    tavix::testing::key_click(*f, ui::kKeyReturn);
    ui::process_events();
  }
  // The next entry of a choice list, chosen as the operator chooses it.
  static void next_choice(ui::Window* list) {
    auto* choice = dynamic_cast<widgets::CMultiSelect*>(list);
    ASSERT_NE(choice, nullptr);
    // Counts from the present entry, so the list must have one after it.
    choice->SelectAndApply(choice->current_index() + 1);
    ui::process_events();
  }
  // The section's bytes of config.dbf as the file holds them.
  std::string config_section(std::uint32_t bit) const {
    const std::string file = tavix::testing::read_file(dir_.file("config.dbf"));
    for (const storage::ConfigSection& s : storage::config_sections()) {
      // A section that would reach past the end of the file is not cut short but gives an empty
      // string, which the callers catch by checking the size.
      if (s.bit == bit && s.offset + s.size <= file.size()) return file.substr(s.offset, s.size);
    }
    return {};
  }
  // Copies the bytes instead of casting the pointer, since the offset need not be aligned for T.
  // An offset too near the end gives a zero value.
  template <typename T>
  static T word_at(const std::string& bytes, std::size_t offset) {
    T v{};
    if (offset + sizeof v <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
  }

  // Declared first and so destroyed last: the directory outlives the other members.
  tavix::testing::TempDir dir_;
  shell::DialogMessages messages_;
  LinkWiring wiring_;
  link::LinkSettings keldrun_;
};

// With EasySelect the wiring numbers are lists: the configured boards, four
// ports, and the controllers of the mimic boards, each kept as its value.
TEST_P(CameraSetupWindow, EasySelectListsBindTheBoardPortAndController) {
  // Set before the page is shown, because the page picks lists or plain number fields when it is
  // built.
  storage::main_settings().EasySelect = 1;
  storage::main_settings().Boards = 3;
  storage::main_settings().VYQMimicBoards = 1;
  setup::show_camera_axis_setup();
  ASSERT_NE(setup::camera_axis_setup_window(), nullptr);
  auto* board = dynamic_cast<widgets::CMultiSelect*>(setup::camera_axis_control("Board:  "));
  auto* port = dynamic_cast<widgets::CMultiSelect*>(setup::camera_axis_control("Port:  "));
  auto* controller = dynamic_cast<widgets::CMultiSelect*>(setup::camera_axis_control("Controller:  "));
  ASSERT_TRUE(board && port && controller);
  // The plain field must be gone, not merely joined by the list.
  EXPECT_EQ(setup::camera_axis_control("Board Number"), nullptr);
  EXPECT_EQ(board->count(), 3);
  EXPECT_EQ(port->count(), 4);
  // One entry for -1 and five for the controllers 0 to 4.
  ASSERT_EQ(controller->count(), 6);
  EXPECT_EQ(controller->item(5), "Mimic 4");
  // Boards and ports count from 1, so entry 2 is board 3 and entry 3 is port 4. The controller's
  // value is its entry less 1: entry 0 gives -1 and entry 3 gives 2.
  board->SelectAndApply(2);
  port->SelectAndApply(3);
  controller->SelectAndApply(0);
  ui::process_events();
  EXPECT_EQ(setup::camaxdat_work().board, 3);
  EXPECT_EQ(setup::camaxdat_work().port, 4);
  EXPECT_EQ(setup::camaxdat_work().mimic_controller, -1);
  controller->SelectAndApply(3);
  EXPECT_EQ(setup::camaxdat_work().mimic_controller, 2);
}

// With network-direct nodes the controller hears of the External Camera
// page while it is open, also when its close box ends it.
TEST_P(CameraSetupWindow, TheNetworkDirectBlockHearsOfTheExternalCameraPage) {
  std::vector<int> flags;
  // Clears the hook also when an ASSERT leaves the test early. It is declared after the list and
  // so destroyed before it, which keeps the hook from writing to a list that is gone.
  struct Unhook {
    ~Unhook() { setup::camera_setup_env().nwd_external_camera_page = nullptr; }
  } unhook;
  setup::camera_setup_env().nwd_external_camera_page = [&](int open) { flags.push_back(open); };
  setup::show_external_camera_setup();
  setup::exit_external_camera_setup();
  EXPECT_TRUE(flags.empty());  // without NetworkDirect there is nothing to tell
  storage::main_settings().NetworkDirect = 1;
  setup::show_external_camera_setup();
  ASSERT_NE(setup::external_camera_setup_window(), nullptr);
  // Destroys the window directly instead of calling the page's exit function, so the closing call
  // must come from the window's own end.
  setup::external_camera_setup_window()->destroy();
  ui::process_events();
  // One call for opening and one for closing; a second 0 from the same close would fail here.
  EXPECT_EQ(flags, (std::vector<int>{1, 0}));
}

TEST_P(CameraSetupWindow, TheProgramsHookSetsByte856OfTheNetworkDirectBlock) {
  struct Unhook {
    ~Unhook() {
      setup::camera_setup_env().nwd_external_camera_page = nullptr;
      link::link_state().nwd_dat.fill(0);
    }
  } unhook;
  setup::camera_setup_env().nwd_external_camera_page = app::nwd_external_camera_page;
  storage::main_settings().NetworkDirect = 1;
  // A neighbouring byte with a value of its own shows whether the hook writes more than byte 856.
  link::link_state().nwd_dat[855] = 7;
  setup::show_external_camera_setup();
  ASSERT_NE(setup::external_camera_setup_window(), nullptr);
  EXPECT_EQ(link::link_state().nwd_dat[856], 1);
  setup::exit_external_camera_setup();
  EXPECT_EQ(link::link_state().nwd_dat[856], 0);
  EXPECT_EQ(link::link_state().nwd_dat[855], 7);  // the rest of the block is kept
}

TEST_P(CameraSetupWindow, CameraAxisSavedToItsSectionAndAppliedAsTheCameraAxis) {
  setup::show_camera_axis_setup();
  widgets::CDialogWindow* d = setup::camera_axis_setup_window();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->text(), "Camera as Axis Setup");
  ASSERT_NO_FATAL_FAILURE(type_into(setup::camera_axis_control("Maximum Speed"), "48"));
  ASSERT_NO_FATAL_FAILURE(type_into(setup::camera_axis_control("Virtual Shutter"), "172.5"));
  // The working record already holds the value before Save; the checks below follow it onward.
  EXPECT_EQ(setup::camaxdat_work().max_fps, 48.0f);

  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdSave));
  const std::string section = config_section(storage::kSectionCameraAxis);
  ASSERT_EQ(section.size(), Camaxdat::kSize);
  // Read at fixed byte offsets, 4 for the maximum speed and 200 for the shutter, so a shifted
  // record layout fails here even if the program could still read its own file.
  EXPECT_EQ(word_at<float>(section, 4), 48.0f);
  EXPECT_EQ(word_at<float>(section, 200), 172.5f);

  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdApply));
  EXPECT_EQ(error_text(), "");
  Axisdata held{};
  ASSERT_EQ(link::ctl_get_axis_data(kCamera, &held), 0);
  // A reference into the operator's table, not a copy: later comparisons see whatever the table
  // holds at that moment.
  const Axisdata& sent = link::axis_table_state().table[kCamera];
  // Only the low 16 bits are compared with the axis number.
  EXPECT_EQ(held.axis_number & 0xffff, kCamera);
  EXPECT_EQ(held.type, sent.type);
  EXPECT_EQ(held.max_velocity, 48.0f);
  EXPECT_EQ(held.camera_ramp[1], 172.5f);
  EXPECT_EQ(held.display_scale, sent.display_scale);
  EXPECT_EQ(held.internal_scale, sent.internal_scale);
  EXPECT_EQ(held.board, sent.board);
  EXPECT_EQ(held.port, sent.port);
  EXPECT_EQ(held.coeffdata, sent.coeffdata);
  EXPECT_EQ(link::axis_table_state().named_camera, kCamera);
  // The camera keeps the camera's type, not a shutter's.
  Axisdata back{};
  (void)link::tio_download_axis(kCamera, &back);
  EXPECT_EQ(back.type, kTypeCamera);

  // A step of a gain slider sends the gains; a drag sends nothing until released.
  ui::Window* signal = setup::camera_gain_slider(0);
  ASSERT_NE(signal, nullptr);
  ASSERT_TRUE(tavix::testing::give_focus(*signal));
  tavix::testing::key_click(*signal, ui::kKeyRight);
  ui::process_events();
  // The gain was set to 10, and one key press moves it by 1.
  EXPECT_EQ(setup::camaxdat_work().signal_gain, 11.0f);
  ASSERT_EQ(link::ctl_get_axis_data(kCamera, &held), 0);
  const float stepped = held.coeffdata[0];
  EXPECT_NE(stepped, sent.coeffdata[0]);
  const ui::Rect r = signal->rect();
  const int y = (r.bottom - r.top) / 2;
  // Turns a gain into a place on the slider, with 1 at the left edge and 100 at the right. On a
  // slider 198 pixels wide, gain 11 lies at 198 * 10 / 99 = 20 and gain 60 at 118.
  const auto thumb = [&](float gain) {
    return ui::Point{static_cast<int>(static_cast<float>(r.right - r.left) * (gain - 1.0f) / 99.0f), y};
  };
  // The press lands where the thumb stands after the key step, so the movement that follows is a
  // drag from gain 11.
  tavix::testing::mouse_press(*signal, ui::MouseButton::Left, thumb(11.0f));
  tavix::testing::mouse_drag(*signal, ui::MouseButton::Left, thumb(60.0f));
  ui::process_events();
  ASSERT_EQ(link::ctl_get_axis_data(kCamera, &held), 0);
  // The thumb is at 60 by now, but the controller still holds the gain of the key step.
  EXPECT_EQ(held.coeffdata[0], stepped);
  tavix::testing::mouse_release(*signal, ui::MouseButton::Left, thumb(60.0f));
  ui::process_events();
  ASSERT_EQ(link::ctl_get_axis_data(kCamera, &held), 0);
  EXPECT_NE(held.coeffdata[0], stepped);
}

TEST_P(CameraSetupWindow, ExternalCameraSavedAndAppliedToTheControllersCameraRecord) {
  Cameradata& stored = storage::settings_state().config.camera;
  // Both phases are stored as 1, yet the page opens with 0.25 and 0.75 in its working record, and
  // it is this 0.25 that the controller must hold after Apply.
  stored.on_phase = stored.off_phase = 1.0f;
  stored.arri_start_angle = 180.0f;
  stored.output_board = 2;
  stored.output_port = 3;
  stored.sync_type = 0;
  setup::show_external_camera_setup();
  widgets::CDialogWindow* d = setup::external_camera_setup_window();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(setup::cameradata_work().on_phase, 0.25f);
  EXPECT_EQ(setup::cameradata_work().off_phase, 0.75f);
  ASSERT_NO_FATAL_FAILURE(next_choice(setup::external_camera_control("Synch Input:  ")));
  EXPECT_EQ(setup::cameradata_work().sync_type, 1);
  ASSERT_NO_FATAL_FAILURE(type_into(setup::external_camera_control("Ramp Frames"), "12"));

  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdSave));
  const std::string section = config_section(storage::kSectionCamera);
  ASSERT_EQ(section.size(), Cameradata::kSize);
  // Byte 12 holds the ramp frames and byte 32 the sync type, which the list moved from 0 to 1.
  EXPECT_EQ(word_at<std::int32_t>(section, 12), 12);
  EXPECT_EQ(word_at<std::int32_t>(section, 32), 1);

  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdApply));
  Cameradata held{};
  ASSERT_EQ(link::ctl_get_camera_data(&held), 0);
  EXPECT_EQ(held.ramp_frames, 12);
  EXPECT_EQ(held.sync_type, 1);
  EXPECT_EQ(held.output_port, 2);  // sent from 0
  // The board is not sent as stored: 2 goes through the same conversion as here before it reaches
  // the controller.
  EXPECT_EQ(held.output_board, link::board_to_controller(2, 8, 0));
  EXPECT_EQ(held.on_phase, 0.25f);

  // The Sync Test: no pulse from the simulated boards, at 1 fps "No Sync Pulse" after 5 polls.
  setup::camera_setup_env().camera_fps = [] { return 1.0f; };
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdCalc));
  ASSERT_NE(setup::sync_test_window(), nullptr);
  // A minimum starts very high so that the first real measurement replaces it; here no pulse has
  // come.
  EXPECT_EQ(setup::sync_field_text("Min Hz"), "1000000.000");
  // Makes four polls, which must leave the status alone; the separate call below is the fifth and
  // turns it.
  for (int poll = 1; poll < 5; ++poll) setup::show_sync_status();
  EXPECT_EQ(setup::sync_status_text(), "Sync Pulse");
  setup::show_sync_status();
  EXPECT_EQ(setup::sync_status_text(), "No Sync Pulse");
  setup::camera_setup_env() = setup::CameraSetupEnv{};
}

// A new home's camera axis is one the controller takes: limits it accepts
// and encoder lines, so a start with the internal camera shows no error.
TEST_P(CameraSetupWindow, AFreshHomesCameraAxisIsTakenByTheController) {
  tavix::testing::TempDir fresh;
  ASSERT_EQ(storage::write_fresh_settings(fresh.path(), storage::FreshSettingsOptions{kAxes, 1, 2}), "");
  storage::settings_state().config_dir = fresh.path();
  // Reading the new home replaces the limits and gains the fixture put in memory, so what is sent
  // next comes from the fresh file alone.
  ASSERT_EQ(storage::config_dbf_io(storage::kAllConfigSections, storage::kConfigRead), 1);
  EXPECT_EQ(setup::download_camera_axis(false), 0);
  EXPECT_EQ(error_text(), "");
  Axisdata held{};
  ASSERT_EQ(link::ctl_get_axis_data(kCamera, &held), 0);
  EXPECT_GT(held.trip_limit, 0);
  EXPECT_GT(held.temp_limit, 0.0f);
}

TEST_P(CameraSetupWindow, TheFormatDrawingShowsTheApertureOrTheSafeArea) {
  setup::show_camera_format_setup();
  ASSERT_NE(setup::camera_format_setup_window(), nullptr);
  struct Case {
    int medium, type, format;
    bool red;
  };
  // The first choice draws a red safe area, the second an aperture and no red at all.
  for (const Case& c : {Case{1, 3, 2, true}, Case{0, 1, 3, false}}) {
    // The lambda gives the ASSERT inside it something to return from, and the wrapper then ends
    // the test if a list is missing.
    ASSERT_NO_FATAL_FAILURE([&] {
      auto* medium = dynamic_cast<widgets::CMultiSelect*>(setup::camera_format_control("Medium:  "));
      auto* type = dynamic_cast<widgets::CMultiSelect*>(setup::camera_format_control("Type:  "));
      auto* format = dynamic_cast<widgets::CMultiSelect*>(setup::camera_format_control("Format:  "));
      ASSERT_TRUE(medium && type && format);
      medium->SelectAndApply(c.medium);
      type->SelectAndApply(c.type);
      format->SelectAndApply(c.format);
    }());
    ui::process_events();
    setup::CAperture* view = setup::camera_format_drawing();
    ASSERT_NE(view, nullptr);
    // The drawing is saved and loaded again because the pixels are read from an image, not from
    // the window.
    ASSERT_TRUE(view->grab_png(dir_.file(c.red ? "phantom.png" : "film.png").string()));
    const ui::Image image = ui::Image::load(dir_.file(c.red ? "phantom.png" : "film.png").string());
    ASSERT_GT(image.width(), 100);
    const int w = image.width();
    const int cx = w / 2;
    const int cy = image.height() / 2;
    // Along the row a little below the centre: where the outlines cross it.
    std::vector<int> red_x, black_x;
    // Goes from left to right, so both lists are in ascending order. Each outline is one pixel
    // wide in this row, so a crossing adds one entry.
    for (int x = 0; x < w; ++x) {
      const ui::Colour p = image.pixel(x, cy + 10);
      if (p == setup::kSafeAreaRed) red_x.push_back(x);
      if (p == ui::rgb(0, 0, 0)) black_x.push_back(x);
    }
    if (c.red) {
      // 90 % of the 24 mm sensor drawn 0.96 of the width wide.
      const int half = static_cast<int>(0.48f * static_cast<float>(w) * 0.9f);
      ASSERT_EQ(red_x.size(), 2u);
      // For an image 500 pixels wide, half is 240 * 0.9 = 216, which puts the sides at 34 and 466.
      EXPECT_NEAR(red_x[0], cx - half, 1);
      EXPECT_NEAR(red_x[1], cx + half, 1);
    } else {
      EXPECT_TRUE(red_x.empty());
      // The sensor's two sides and the aperture's, no inner lines.
      ASSERT_EQ(black_x.size(), 4u);
      const int half = static_cast<int>(0.48f * static_cast<float>(w) * 0.945f / 0.981f);
      // Entry 0 is the sensor's left side and entry 1 the aperture's. At a width of 500, half is
      // 240 * 0.945 / 0.981, cut to 231, so the aperture starts at 19. One pixel of tolerance
      // covers rounding.
      EXPECT_NEAR(black_x[1], cx - half, 1);
    }
  }
}

// Runs every test above once on each road, so both must give the same results.
INSTANTIATE_TEST_SUITE_P(Roads, CameraSetupWindow, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         road_name);

}  // namespace
}  // namespace tavix
