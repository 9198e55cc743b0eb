/*
 * Connects sound playback to a run by placing callbacks in the shared preparation hooks,
 * run-operation services and monitor services, plus one main-menu command that opens the sound
 * dialog. The callbacks capture no job data, so the in-step calculation reads the job afresh on
 * each call. Uninstalling clears the same slots, then closes the dialog and stops playback.
 */
#include "operator/tavix/sound_wiring.h"

#include "operator/jobs/job_state.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_operations.h"
#include "operator/runcontrol/move_sound.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_job.h"
#include "operator/shell/command_map.h"
#include "operator/widgets/dialog_window.h"

namespace tavix::app {

namespace {

constexpr int kPlaySoundCommand = 1413;

float frames_per_second() {
  const float fps = jobs::job_state().job.f32(runcontrol::jobf::kMoveSpeed);
  // A zero, negative or NaN speed falls back to 25, so the divisions by this result stay finite.
  return fps > 0.0f ? fps : 25.0f;
}

}  // namespace

void install_move_sound() {
  runcontrol::PrepHooks& h = runcontrol::prep_state().hooks;
  h.load_sound = [] { return runcontrol::load_sound_for_run(); };
  h.set_sound_start = [](float seconds) { runcontrol::set_sound_start(seconds); };
  link::RunOpsServices& ops = link::run_ops_services();
  ops.stop_sound = [] { runcontrol::stop_sound(); };
  ops.play_sound = [](const std::string& file) {
    if (runcontrol::sound_load(file)) runcontrol::sound_play();
  };
  // Where in the file the move is now: the job's sound offset is in frames
  // from the move's start.
  link::monitor_services().sound_in_step = [](float frame) {
    const jobs::JobRecord& job = jobs::job_state().job;
    const float fps = frames_per_second();
    // With 25 fps, move start 100 and offset 25, frame 150 gives (150 - 100 + 25) / 25 = 3 s,
    // passed on with one frame's length, 0.04 s.
    const float into_file =
        (frame - job.f32(runcontrol::jobf::kMoveStart) + static_cast<float>(job.i32(runcontrol::jobf::kSoundOffset))) /
        fps;
    (void)runcontrol::sound_in_step(into_file, 1.0f / fps);
  };
  shell::main_commands().add(kPlaySoundCommand, [](int) { runcontrol::show_sound_dialog(); });
}

void uninstall_move_sound() {
  shell::main_commands().remove(kPlaySoundCommand);
  link::monitor_services().sound_in_step = nullptr;
  link::RunOpsServices& ops = link::run_ops_services();
  ops.stop_sound = nullptr;
  ops.play_sound = nullptr;
  runcontrol::PrepHooks& h = runcontrol::prep_state().hooks;
  h.load_sound = nullptr;
  h.set_sound_start = nullptr;
  if (widgets::CDialogWindow* d = runcontrol::sound_dialog()) d->destroy();
  runcontrol::stop_sound();
}

}  // namespace tavix::app
