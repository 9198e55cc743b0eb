#include "root/core/compose/seam_list.h"

#include "root/core/commands/curve_transfer.h"
#include "root/core/commands/device_commands.h"
#include "root/core/commands/downloads.h"
#include "root/core/commands/downloads_commands.h"
#include "root/core/commands/mimic_commands.h"
#include "root/core/commands/run_commands.h"
#include "root/core/plan/core_planner.h"

namespace tavix::root {

namespace {

void add(seam::SeamList& out, const CommandSeams& s) {
  out.add("CommandSeams", "board_link_type", s.board_link_type);
  out.add("CommandSeams", "clear_node_checks", s.clear_node_checks);
  out.add("CommandSeams", "hhb_raw", s.hhb_raw);
  out.add("CommandSeams", "axis_fault", s.axis_fault);
  out.add("CommandSeams", "node_state", s.node_state);
  out.add("CommandSeams", "board_identity", s.board_identity);
  out.add("CommandSeams", "link_stats", s.link_stats);
  out.add("CommandSeams", "robot_data", s.robot_data);
  out.add("CommandSeams", "frame_counter", s.frame_counter);
  out.add("CommandSeams", "sleep_ms", s.sleep_ms);
}

void add(seam::SeamList& out, const DeviceSeams& s) {
  out.add("DeviceSeams", "serial_port_set", s.serial_port_set);
  out.add("DeviceSeams", "socket_set", s.socket_set);
}

void add(seam::SeamList& out, const MimicSeams& s) {
  out.add("MimicSeams", "realtime_input", s.realtime_input);
}

void add(seam::SeamList& out, const DownloadSeams& s) {
  out.add("DownloadSeams", "post_axis_message", s.post_axis_message);
  out.add("DownloadSeams", "rig10points", s.rig10points);
  out.add("DownloadSeams", "setmasters", s.setmasters);
  out.add("DownloadSeams", "robot_mount", s.robot_mount);
  out.add("DownloadSeams", "timecode_frame", s.timecode_frame);
  out.add("DownloadSeams", "ticks_to_sync", s.ticks_to_sync);
  out.add("DownloadSeams", "sync_lock_state", s.sync_lock_state);
  out.add("DownloadSeams", "mimic_insert_values", s.mimic_insert_values);
  out.add("DownloadSeams", "rtdata_received", s.rtdata_received);
  out.add("DownloadSeams", "trigger_entries", s.trigger_entries);
  out.add("DownloadSeams", "lens_gate", s.lens_gate);
  out.add("DownloadSeams", "goto_field_size", s.goto_field_size);
}

void add(seam::SeamList& out, const PathCurveBuilders& s) {
  out.add("PathCurveBuilders", "bez2cseg", s.bez2cseg);
  out.add("PathCurveBuilders", "buildcurvecseg", s.buildcurvecseg);
  out.add("PathCurveBuilders", "reset_cart_recorder", s.reset_cart_recorder);
}

}  // namespace

void list_core_seams(seam::SeamList& out) {
  add(out, command_seams());
  add(out, device_seams());
  add(out, mimic_seams());
  add(out, installed_download_seams());
  add(out, path_curve_builders());
  // The interfaces the tick and the command handlers reach through a pointer.
  const PlanningSeams& planning = planning_seams();
  out.add_pointer("PlanningSeams", "services", planning.services);
  out.add_pointer("RunSeams", "planning", planning.run.planning);
  out.add_pointer("RunSeams", "evals", planning.run.evals);
  out.add_pointer("RunSeams", "devices", planning.run.devices);
  out.add_pointer("RunSeams", "live", planning.run.live);
  out.add_pointer("RunSeams", "film_camera", planning.run.film_camera);
  out.add_pointer("RunSeams", "ext_camera", planning.run.ext_camera);
  out.add_pointer("RunSeams", "timecode", planning.run.timecode);
  out.add_pointer("RunSeams", "robot", planning.run.robot);
  out.add_pointer("RunSeams", "display", planning.run.display);
  out.add_pointer("RunSeams", "vtrs", planning.run.vtrs);
  out.add_pointer("RunSeams", "triggers", planning.run.triggers);
  const CommandSeams& commands = command_seams();
  out.add_pointer("CommandSeams", "post", commands.post);
  out.add_pointer("CommandSeams", "tick", commands.tick);
  out.add_pointer("CommandSeams", "planner", commands.planner);
}

}  // namespace tavix::root
