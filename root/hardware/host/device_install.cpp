#include "root/hardware/host/hardware_install.h"

#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "root/core/commands/device_commands.h"
#include "root/core/commands/downloads.h"
#include "root/core/commands/downloads_commands.h"
#include "root/core/commands/mimic_commands.h"
#include "root/core/plan/core_planner.h"
#include "root/core/state/controller_log.h"
#include "root/hardware/devices/device_ports.h"
#include "root/hardware/devices/host_name.h"
#include "root/hardware/devices/vtr_host.h"
#include "root/hardware/host/board_host.h"
#include "root/hardware/host/device_run.h"
#include "root/hardware/live/spacemouse.h"

namespace tavix::hw {

void install_device_ports(DeviceProcess process) {
  DevicePorts& p = device_ports();
  HwRunDevices& devices = hw_run_devices();
  devices.set_process(process);
  p.set_host_report(process == DeviceProcess::Keldrun);
  // Only the core built into the operator program is a NatNet client.
  p.set_natnet_client(process != DeviceProcess::Keldrun);
  root::RunSeams& run = root::planning_seams().run;
  run.timecode = &devices;
  run.vtrs = &devices;
  // The camera's speed over the move stays with the curves that answered it.
  if (run.film_camera != &devices.camera) devices.camera.set_curves(&root::DeviceRoles(run).film_camera);
  run.film_camera = &devices.camera;
  run.display = &devices.display;
  // The external camera's run line on its board's output, through the
  // process's boards (none in a core without a board link).
  run.ext_camera = &devices.extcam;
  devices.extcam.set_output([](int board, int port, bool set) {
    if (BoardSet* b = installed_board_set()) {
      (void)(set ? b->boards.outputset_bd(b->s, board, port) : b->boards.outputclear_bd(b->s, board, port));
    }
  });
  // The all-in-one device role: the tick's real-time data step.
  run.devices = &devices.rt;
  // A synced run that loses sync while it waits for it is stopped.
  devices.sync.stop_move = [] {
    if (root::RunPlanning* planning = root::planning_seams().run.planning) planning->stopmove(root::core_state().timing.engaged);
  };
  if (BoardSet* boards = installed_board_set()) {
    boards->boards.video_sync = &devices.sync;
    boards->boards.position_set_hook = [](const root::CoreState& s, int axis, std::int32_t position) {
      hw_run_devices().rt.in.position_set(s, axis, position);
    };
    static DeviceTickOps* device_ops = new DeviceTickOps(devices.vtr, devices.display);
    boards->ops.set_next(device_ops);
  }
  root::DownloadSeams& figures = root::installable_download_seams();
  figures.timecode_frame = [] { return hw_run_devices().timecode.currtc(); };
  figures.sync_lock_state = [] { return hw_run_devices().sync.report(); };
  figures.ticks_to_sync = [] { return hw_run_devices().sync.ticks_to_sync(); };
  set_rtdata_input(&devices.rt.in);
  devices.rt.in.stop_move = devices.sync.stop_move;
  devices.rt.in.moves = &root::command_state().move_by_command;
  figures.rtdata_received = [](float out[24]) {
    const RtIncoming in = rtdata_incoming();
    for (std::size_t i = 0; i < 24; ++i) out[i] = i < in.incoming.size() ? in.incoming[i] : 0.0f;
  };
  root::mimic_seams().realtime_input = [](root::RealTimeInput& out) {
    const RtIncoming in = rtdata_incoming();
    if (in.mode == 0) return false;  // no input configured
    out.converted = {};
    std::copy(in.scaled.begin(), in.scaled.end(), out.converted.begin());
    out.missed = in.missed;
    return true;
  };
  if (const char* text = std::getenv("TAVIX_SERIAL_PORTS"); text && *text) p.set_port_paths(text);
  if (const char* text = std::getenv("TAVIX_TRACAB_PORT"); text && *text) {
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    if (end != nullptr && *end == '\0' && port > 0 && port <= 65535) {
      p.set_tracab_port(static_cast<std::uint16_t>(port));
    } else {
      root::logmsg("Z: TAVIX_TRACAB_PORT \"%s\" is no port: TRACAB stays on port %d\n", text, kTracabPort);
    }
  }
  devices.rt.in.tracab_keepalive = [] {
    const std::uint8_t alive = 0x01;
    return device_ports().tracab_send(&alive, 1);
  };
  root::DeviceSeams& seams = root::device_seams();
  seams.serial_port_set = [](int slot, Serialdata& rec) {
    const std::int16_t status = device_ports().serial_port_set(slot, rec);
    // A VTR slot that opens identifies its recorder and switches it on (a
    // recorder that does not answer stays off); a closed one is off.
    if (status == 0 && (slot == 0 || slot == 1)) (void)hw_run_devices().vtr.vtr_init(slot, rec.mode != 0);
    return status;
  };
  seams.socket_set = [](int slot, Serialdata& rec) { return device_ports().socket_set(slot, rec); };
  install_vtr_commands(&devices.vtr);
  seams.spacemouse_reader = &spacemouse_reader;
  root::set_serial_ports([](int slot, const std::uint8_t* data, int n) { return device_ports().port_write(slot, data, n); },
                         [](int slot, std::uint8_t* data, int n) { return device_ports().port_read(slot, data, n); });
}

}  // namespace tavix::hw
