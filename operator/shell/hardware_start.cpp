#include "operator/shell/hardware_start.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/log.h"
#include "common/seam.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/controller_calls.h"
#include "operator/shell/messages.h"
#include "operator/shell/positions_log.h"
#include "operator/shell/startup.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"

namespace tavix::shell {

namespace {

using storage::MainSettings;

void pause_ms(int ms) {
  if (hardware_services().sleep_ms) {
    hardware_services().sleep_ms(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

[[noreturn]] void end_program(int code) {
  seam::run(hardware_services().end_program, "HardwareServices::end_program", code);
  std::exit(code);
}

// OK on a run-without question: the built-in core takes over.
void run_without_or_end(const char* question) {
  if (ask_ok_cancel("Tavix", question)) {
    storage::main_settings().Hardware = 0;
  } else {
    end_program(1);
  }
}

std::array<std::int32_t*, 4> mimic_boards(MainSettings& s) {
  return {&s.MimicBoard1, &s.MimicBoard2, &s.MimicBoard3, &s.MimicBoard4};
}
std::array<std::int32_t*, 2> aux_mimic_boards(MainSettings& s) { return {&s.AuxMimicBoard1, &s.AuxMimicBoard2}; }

int configured(std::span<std::int32_t* const> boards) {
  return static_cast<int>(std::count_if(boards.begin(), boards.end(), [](const std::int32_t* b) { return *b > -1; }));
}

// Hands axis `a`'s record from the engine to the controller.
void download_axis(int a) {
  Axisdata record{};
  ControllerCalls& ctl = controller();
  (void)ctl.download_axis(a, record);
  (void)ctl.set_axis_record(a, record, true);
}

// Checks a positions or transport log before its question is asked; true
// when the question is to be asked.
bool restore_log_usable(const StoredPositions& log, int soft_axes, const char* open_error) {
  if (!log.opened) {
    error_box(open_error, log.open_error);
    return false;
  }
  if (!log.count || static_cast<int>(log.positions.size()) < *log.count) {
    // A log cut short is not a record of where the rig stood.
    log_error("Could not read positions from file even though it exists\n");
    return false;
  }
  const int n = *log.count;
  if (n != soft_axes) {
    log_error("Did not read file as it has %d axes and I have %d axes\n", n, soft_axes);
  } else {
    last_positions().assign(log.positions.begin(), log.positions.end());
  }
  return true;
}

}  // namespace

HardwareServices& hardware_services() {
  static HardwareServices s;
  return s;
}
void reset_hardware_services() {
  hardware_services() = HardwareServices{};
  last_positions().clear();
}

std::vector<float>& last_positions() {
  static std::vector<float> v;
  return v;
}

BoardWords board_words() {
  MainSettings& s = storage::main_settings();
  const int mimic = configured(mimic_boards(s));
  const int aux = configured(aux_mimic_boards(s));
  BoardWords w;
  w.boards = (s.VYQMimicBoards & 0xFF) | ((s.VYQStepperBoards & 0xFF) << 8) | ((s.VYQServoBoards & 0xFF) << 16) |
             ((mimic & 0xFF) << 24);
  w.aux_link = (s.LastMainBoard != 0 ? ((s.LastMainBoard + mimic) & 0xFF) : 0) | ((aux & 0xFF) << 8);
  return w;
}

void limit_boards() {
  MainSettings& s = storage::main_settings();
  for (std::int32_t* v : {&s.VYQMimicBoards, &s.VYQServoBoards, &s.VYQStepperBoards}) *v = std::max(*v, 0);
  if (s.VYQStepperBoards > 4) {
    log_error("Cannot have more than 4 vyq stepper boards %d  set to 4\n", s.VYQStepperBoards);
    s.VYQStepperBoards = 4;
  }
  if (s.VYQMimicBoards > 2) {
    log_error("Cannot have more than 2 vyq mimic boards %d  set to 4\n", s.VYQMimicBoards);
    s.VYQMimicBoards = 4;
  }
  if (s.VYQServoBoards > 2) {
    log_error("Cannot have more than 2 vyq servo boards %d  set to 4\n", s.VYQServoBoards);
    s.VYQServoBoards = 4;
  }
  const auto mimic = mimic_boards(s);
  const auto aux = aux_mimic_boards(s);
  int count = 0;
  for (std::size_t i = 0; i < mimic.size(); ++i) {
    if (count >= 4) {
      if (*mimic[i] != -1) {
        message_box("Tavix", "Too Many Mimic boards in system, more than 4 disallowed\n");
        log_info("Setting MimicBoard %d disallowed already have 4\n", static_cast<int>(i));
        *mimic[i] = -1;
      }
      continue;
    }
    if (*mimic[i] > -1) ++count;
    if (i < aux.size() && *aux[i] > -1) ++count;
  }
}

void progress_wait(const std::string& text, int total_ms) {
  const HardwareServices& s = hardware_services();
  seam::run(s.progress_start, "HardwareServices::progress_start", text, 100);
  for (int i = 0; i < 100; ++i) {
    seam::run(s.progress_step, "HardwareServices::progress_step", i);
    pause_ms(total_ms / 100);
  }
  seam::run(s.progress_end, "HardwareServices::progress_end");
}

bool start_hardware() {
  MainSettings& s = storage::main_settings();
  HotBootFlags& hb = startup_state().hot_boot;
  ControllerCalls& ctl = controller();
  const HardwareServices& svc = hardware_services();

  // The controller box's USB converters are opened in user space (libftdi):
  // there is no driver service to start first.
  if (s.Hardware != 4) s.VyqHardware = 0;
  log_info("Start HW - see if we are/can hotboot.. Try %d is %d ndtry %d ndis %d\n", hb.hotboot_try, hb.hotboot_is,
           hb.nd_hotboot_try, hb.nd_hotboot_is);
  hb.hotboot_try = 0;
  const auto started = std::chrono::steady_clock::now();

  if (s.Hardware == 1 || s.Hardware == 2 || s.Hardware == 4 || s.Hardware == 3) {
    bool ok = true;
    if (s.Hardware != 3 && ctl.controller_boot() != 0) {
      ok = false;
      if (s.RootCode.empty()) {
        log_error("Major hardware error, could not Start Hardware - FATAL\n");
        end_program(1);
      }
      run_without_or_end("Could not start Hardware, Run without?");
    }
    if (ok) {
      const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      log_info("Starting the hardware took %4.3f seconds\n", secs);
      log_level(5, "Started the Hardware OK!\n");
      inform_box("Hardware started - initialising axes");
    }
  }
  log_info("Started HW -Hotboot flags Try %d is %d ndtry %d ndis %d\n", hb.hotboot_try, hb.hotboot_is,
           hb.nd_hotboot_try, hb.nd_hotboot_is);

  if (hb.hotboot_is == 0) {
    if (s.VyqHardware == 2) progress_wait("Waiting for the VYQ Ethernet to come to life", 5000);
    const int status = ctl.check_version();
    if (status == 0) {
      log_level(4, "Boot end OK\n");
    } else if (status == 10) {
      inform_box("Already running - hotbooting");
      s.HotBoot = true;
      hb.hotboot_is = 1;
    } else {
      log_error("Failed to signify that booting has ended %d\n", status);
      // Without hardware the question could only end the program: the
      // built-in core already answers, so the failure is logged and start-up goes on.
      if (s.Hardware != 0) {
        run_without_or_end("Failed to signify that booting has ended \n Could not start Hardware, Run without?");
      }
    }
  }

  if (hb.hotboot_is != 0 && s.Hardware != 0) {
    (void)ctl.stop();
    // Up to 100 looks at the run state, with a pause between them so the
    // controller gets the time to stop.
    for (int i = 0; i < 100; ++i) {
      std::int16_t state = 0;
      if (ctl.get_run_state(&state) == 0 && state == 1) break;
      pause_ms(10);
    }
  }

  const int axes = startup_state().derived.hard_axis_count;
  ctl.set_engine_axis_count(axes);
  if (!(hb.hotboot_is != 0 && s.Hardware != 0)) (void)ctl.start_system(s.Boards, axes);

  if (s.NetworkDirect != 0 && (s.LoadBoards != 0 || s.VYQNWDBoard)) {
    if (!svc.nwd_boot_nodes) {
      seam::not_built("Hardware start: the network-direct node start");
    } else {
      std::string missing;
      const int result = svc.nwd_boot_nodes(missing);
      // The file a node could not load: a node's own program may stand in
      // for the shared one.
      if (missing.empty()) missing = result == 5 ? s.Tcode : s.Acode;
      switch (result) {
        case 1:
          log_error("Failed to start network direct sockets, fatal for NWDirect code %d\n", 1);
          warning_box("Unable to Start Ethernet Communications\n Windows socket process not started %d", 1);
          break;
        case 2:
          log_error("Unable to Open axis file %s\n", missing.c_str());
          error_box("Unable to Open axis file %s", missing.c_str());
          break;
        case 5:
          log_error("Unable to Open Vyq file %s\n", missing.c_str());
          error_box("Unable to Open Vyq file %s", missing.c_str());
          break;
        default: break;
      }
    }
    // Reflash mode: the nodes now run the reflash utility.
    if (s.ReflashEther) seam::run(svc.nwd_reflash_dialog, "HardwareServices::nwd_reflash_dialog");
  }
  if (s.RemoteRobot == 1) seam::run(svc.robot_data_request, "Hardware start: the robot link");
  pause_ms(100);
  return true;
}

void engage_axes() {
  MainSettings& s = storage::main_settings();
  const HotBootFlags& hb = startup_state().hot_boot;
  ControllerCalls& ctl = controller();
  const HardwareServices& svc = hardware_services();
  AxisTables& t = axis_tables();
  pause_ms(100);

  // 1-3. Rig I/O boards.
  limit_boards();
  BoardWords words = board_words();

  // 4. The rig I/O board of the real-time controller.
  if (s.Hardware == 4) {
    bool daughter = false;
    const int answer = ctl.set_vyq_boards(0);
    if (answer == 66) {
      daughter = true;
    } else if (answer == 67) {
      log_error("This version of Tavix requires a later version of the VYQ.btl software\n Please contact Zolt for "
                "this update");
      message_box("Tavix", "This version of Tavix may require a later version of the VYQ.btl software\n Please "
                           "contact Zolt for this update");
    }
    if (daughter) log_info("VYQ Daughter Board detected\n");
    const bool servo_or_stepper = s.VYQServoBoards != 0 || s.VYQStepperBoards != 0;
    if (servo_or_stepper && !daughter) {
      log_error("Tried to set vyq servo to %d or vyq stepper to %d, but no Daughter Board detected\n",
                s.VYQServoBoards, s.VYQStepperBoards);
      message_box("Tavix", "Tried to set vyq servo or vyq stepper boards, but no Daughter Board detected, Contact "
                           "Zolt to resolve this issue");
      s.VYQServoBoards = 0;
      s.VYQStepperBoards = 0;
      // The word goes out as the counts now stand, not as configured.
      words.boards = board_words().boards;
    }
    (void)ctl.set_vyq_boards(words.boards);
    if ((s.VYQServoBoards != 0 || s.VYQStepperBoards != 0) && words.aux_link != 0) {
      message_box("Tavix", "VYQ Servo or Stepper Boards cannot be used with the Auxiliary Link.  Aux Link is being "
                           "disabled\n");
      words.aux_link = 0;
    }
    if (words.aux_link != 0 && daughter) {
      log_level(0, "Second link and VYQ daughter Board are mutually exclusive, Daughter Board is being disabled\n");
    }
    (void)ctl.set_aux_boards(words.aux_link);
  }

  // 5. Mimic axes, four per configured board.
  if (t.first_mimic_axis >= 0) {
    const int boards = configured(mimic_boards(s)) + configured(aux_mimic_boards(s));
    for (int a = t.first_mimic_axis; a < t.first_mimic_axis + 4 * boards; ++a) download_axis(a);
  }

  // 6. Network-direct start positions.
  if (s.HeadSelection || hb.nd_hotboot_is != 0) {
    if (s.NetworkDirect != 0) seam::run(svc.nwd_fetch_start_positions, "Hardware start: the network-direct start positions");
  }

  // 7. Every axis: downloaded (soft axes) or inactive, then positioned or read back.
  const int axes = startup_state().derived.hard_axis_count;
  AxisReadings readings;
  for (int a = 0; a < axes; ++a) {
    const auto i = static_cast<std::size_t>(a);
    if (a < s.SoftAxes) {
      download_axis(a);
    } else {
      (void)ctl.set_axis_active(a, 0);
    }
    const Axisdata* record = i < t.records.size() ? &t.records[i] : nullptr;
    bool node_running = false;
    if (s.HeadSelection) {
      node_running = record != nullptr && seam::ask(svc.node_running, "HardwareServices::node_running", false, record->board);
    } else {
      node_running = hb.nd_hotboot_is != 0;
    }
    const float zero_at = record != nullptr ? record->zero_at : 0.0f;
    const float position =
        node_running && i < last_positions().size() ? last_positions()[i] : zero_at;
    if (hb.hotboot_is == 0) {
      const int status = ctl.set_axis_position(a, position);
      log_level(8, "Position axis %d at %6.3f returned %d\n", a, position, status);
    } else {
      // The rig kept its positions: take each axis' engaged state from the controller.
      readings.resize(axes);
      std::vector<std::int16_t> active(static_cast<std::size_t>(axes), 0);
      (void)ctl.get_axis_readings(readings, axes);
      (void)ctl.get_active_axes(active);
      for (int k = 0; k < axes; ++k) {
        const bool engaged = (readings.status1[static_cast<std::size_t>(k)] & 1) != 0;
        seam::run(svc.set_axis_engaged, "HardwareServices::set_axis_engaged", k, engaged);
      }
      if (!svc.set_axis_engaged) seam::not_built("Hardware start: the axes' engaged state");
    }
  }

  // 8. The take-up axis.
  if (t.take_up_axis >= 0) download_axis(t.take_up_axis);

  // 9-12. Kinematics, lens and hand-held box, cameras, triggers.
  log_level(5, "Init the kinematics data\n");
  seam::run(svc.init_kinematics_carts, "Hardware start: the kinematics download");
  seam::run(svc.download_lens, "Hardware start: the lens download");
  seam::run(svc.download_hhb_setup, "Hardware start: the hand held box download");
  seam::run(svc.download_cameras, "Hardware start: the camera download");
  seam::run(svc.download_input_triggers, "Hardware start: the input trigger download");
  seam::run(svc.download_trigger_table, "Hardware start: the trigger download");

  // 13. Job flags: the run-time ones cleared, 0..34 given to the engine,
  // which passes on to the controller those it takes at once.
  auto& flags = storage::settings_state().config.jobflags.flags;
  {
    for (int f : {2, 5, 6, 8, 9, 11, 14, 17, 18, 19, 20, 21, 23, 25, 26, 27, 30, 31}) flags[static_cast<std::size_t>(f)] = 0;
    if (flags[10] == 1) flags[10] = 0;
    const int kine_class = seam::ask(svc.kinematic_model_class, "HardwareServices::kinematic_model_class", -1);
    if (kine_class != 1 && kine_class != 6 && kine_class != 8) flags[28] = 0;
    for (int f = 0; f <= 34; ++f) (void)ctl.set_flag(f, flags[static_cast<std::size_t>(f)]);
  }

  // 14-15. Fairings and exponentials, safety.
  seam::run(svc.send_fairings_and_exponentials, "Hardware start: the fairing download");
  seam::run(svc.download_safety, "Hardware start: the safety download");

  // 16-17. Move record settings, then the box speed.
  {
    MoveStartSettings m;
    if (s.BigJoysticks) {
      log_info("Using large range joysticks\n");
      m.large_joysticks = true;
    }
    m.post_check = s.PostCheck;
    if (s.MiniLCD) {
      log_info("Using Mini LCD\n");
      m.mini_lcd = true;
    }
    m.auto_short_goto = s.AutoShortGoto;
    m.crane_tracking = s.CraneTracking ? std::clamp(static_cast<int>(flags[12]), 0, 2) : 0;
    if (s.RTOutputAxes != 10) {
      log_info("Setting the real time axes out to %d other than the standard 10\n", s.RTOutputAxes);
    }
    m.rt_output_axes = s.RTOutputAxes;
    if (s.RTInputAxes != 9) log_info("Setting the real time axes IN to %d other than the standard 9\n", s.RTInputAxes);
    m.rt_input_axes = s.RTInputAxes;
    m.mimic_granularity = s.MimicGranularity;
    if (svc.send_move_settings) {
      svc.send_move_settings(m);
    } else {
      seam::not_built("Hardware start: the move record settings");
    }
    (void)ctl.set_hhb_speed(0.35f);
  }

  // 18. Soft axes beyond the shown ones are inactive unless the rig is multi-head.
  const int model = seam::ask(svc.kinematic_model_class, "HardwareServices::kinematic_model_class", -1);
  for (int a = 0; a < s.SoftAxes; ++a) (void)ctl.set_axis_active(a, a >= s.ShownAxes && model != 9 ? 1 : 0);

  // 19. VTRs.
  if (s.VTRs != 0) seam::run(svc.download_vtr_setup, "Hardware start: the VTR set-up");

  // 20. Engage.
  if (const int status = ctl.engage_axes(); status == 0) {
    log_level(1, "Engaged the axes successfully\n");
  } else {
    error_box("Failed to engage the axes - code %d\n", status);
  }

  // 21-22. Serial devices and display fields.
  if (s.Hardware != 1 || !s.Scode.empty()) seam::run(svc.download_serial_devices, "Hardware start: the serial devices");
  if (s.FrameOut != 0 || s.TCReader == 2) seam::run(svc.download_display_fields, "Hardware start: the display fields");

  // 23. Restore offers.
  if (hb.hotboot_is == 0) offer_restore_positions();
}

namespace {

// Offers to set the axes at the positions one log holds, when the log is
// usable; `open_error` is the note for a log that cannot be read.
void offer_logged_positions(PositionsLog which, int soft_axes, const char* open_error, const char* question,
                            const char* done) {
  StoredPositions log = read_positions_log(which);
  if (!restore_log_usable(log, soft_axes, open_error)) return;
  const int covered = std::min(*log.count, soft_axes);
  std::vector<float> positions(log.positions.begin(), log.positions.begin() + covered);
  confirm_box(
      [positions, done] {
        for (std::size_t a = 0; a < positions.size(); ++a) {
          (void)controller().set_axis_position(static_cast<int>(a), positions[a]);
          pause_ms(5);
        }
        inform_box("%s", done);
      },
      question);
}

}  // namespace

void offer_restore_positions() {
  const MainSettings& s = storage::main_settings();
  const bool hardware = s.Hardware != 0;
  namespace fs = std::filesystem;
  std::error_code ec;
  if (hardware && fs::exists(positions_log_path(PositionsLog::Positions), ec)) {
    offer_logged_positions(PositionsLog::Positions, s.SoftAxes, "Could not open the posns log file; errno %d",
                           "The system was not shut down properly.\n\nDo you wish to zero the rig at the last\n"
                           "recorded positions?",
                           "Axes have now been positioned at their last recorded location");
    (void)delete_positions_log(PositionsLog::Transport);
    return;
  }
  if ((hardware || s.NetworkDirect != 0) && fs::exists(positions_log_path(PositionsLog::Transport), ec)) {
    offer_logged_positions(PositionsLog::Transport, s.SoftAxes, "Could not open the transport log file; errno %d",
                           "The system was moved to a transport position.\n\nDo you wish to zero the rig at the "
                           "transport positions?",
                           "Axes have now been positioned at their transport position");
    (void)delete_positions_log(PositionsLog::Transport);
  }
}

}  // namespace tavix::shell
