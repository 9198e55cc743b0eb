// Wrappers that send and fetch the controller's records and tables.

#include <algorithm>
#include <cstring>

#include "common/host_packet.h"
#include "operator/link/ctl_send.h"
#include "operator/link/ctl_wrappers.h"

namespace tavix::link {

using K = ParamKind;

u16 ctl_send_axis_data(int axis, const Axisdata* r) {
  return ctl_send(CMD_SET_AXIS_DATA, K::Block, axis, r, nullptr, 0, sizeof *r);
}
u16 ctl_get_axis_data(int axis, Axisdata* r) {
  return ctl_send(CMD_GET_AXIS_DATA, K::None, axis, nullptr, r, sizeof *r);
}
u16 ctl_send_lens_data(int arg, const Lensdata* r) {
  return ctl_send(CMD_SET_LENS_DATA, K::Block, arg, r, nullptr, 0, sizeof *r);
}
u16 ctl_send_rig_data(const Rigdata* r) { return ctl_send(CMD_SET_RIG_DATA, K::Block, 0, r, nullptr, 0, sizeof *r); }
u16 ctl_send_cart_data(int cart, const Cartdata* r) {
  return ctl_send(CMD_SET_CART_DATA, K::Block, cart, r, nullptr, 0, sizeof *r);
}

u16 ctl_send_camera_data(Cameradata* r) {
  r->sync_window = std::clamp(r->sync_window, 0, 25);
  r->one_shot_syncing = std::clamp(r->one_shot_syncing, 0, 1);
  // A phase that is no number would pass a clamp unchanged: take it as 0.
  const auto unit = [](float v) { return v >= 0.0f ? std::min(v, 1.0f) : 0.0f; };
  r->on_phase = unit(r->on_phase);
  r->off_phase = unit(r->off_phase);
  return ctl_send(CMD_SET_CAMERA_DATA, K::Block, 0, r, nullptr, 0, sizeof *r);
}
u16 ctl_get_camera_data(Cameradata* r) { return ctl_send(CMD_GET_CAMERA_DATA, K::None, 0, nullptr, r, sizeof *r); }

u16 ctl_send_move_data(Movedata* r) {
  // The controller answers with its own copy of the record, written back here.
  return ctl_send(CMD_SET_MOVE_DATA, K::Block, 0, r, r, sizeof *r, sizeof *r);
}

u16 ctl_send_coefficients(int axis, const void* block) {
  return ctl_send(CMD_SET_COEFFICIENTS, K::Block, axis, block, nullptr, 0, kCoefficientBytes);
}
u16 ctl_send_record_block(int count, const void* block) {
  return ctl_send(CMD_SET_RECORD_BLOCK, K::Block, count, block, nullptr, 0, kRecordBlockBytes);
}
u16 ctl_send_triggers(int trigger, const float* table) {
  return ctl_send(CMD_SET_TRIGGERS, K::Block, trigger, table, nullptr, 0, kTriggerTableFloats * sizeof(float));
}
u16 ctl_send_map_tables(const void* tables) {
  return ctl_send(CMD_SET_MAP_TABLES, K::Block, 0, tables, nullptr, 0, kMapTableBytes);
}

u16 ctl_set_serial_device(int slot, Serialdata* r) {
  // The slot fixes the direction (read, write or both); the link kind is the
  // operator's choice and travels as the page set it.
  r->function = slot;
  r->direction = serial_direction_for(slot);
  return ctl_send(CMD_SET_SERIAL_DEVICE, K::Block, slot, r, nullptr, 0, sizeof *r);
}

u16 ctl_set_active_axes(int count, const i16* flags) {
  // The axis count less one rides in the parameter byte (none for no axes).
  return ctl_send(CMD_SET_ACTIVE_AXES, K::Block, count > 0 ? count - 1 : 0, flags, nullptr, 0,
                  count > 0 ? static_cast<std::size_t>(count) * sizeof(i16) : 0);
}
u16 ctl_get_active_axes(i16* flags, std::size_t count) {
  return ctl_send(CMD_GET_ACTIVE_AXES, K::None, 0, nullptr, flags, count * sizeof(i16));
}
u16 ctl_get_axis_table(int arg, i32* table, std::size_t count) {
  return ctl_send(CMD_GET_AXIS_TABLE, K::None, arg, nullptr, table, count * sizeof(i32));
}

u16 ctl_get_axis_readings(void* buffer, std::size_t capacity) {
  return ctl_send(CMD_GET_AXIS_READINGS, K::None, 0, nullptr, buffer, capacity);
}
u16 ctl_get_cart_values(void* buffer, std::size_t capacity) {
  return ctl_send(CMD_GET_CART_VALUES, K::None, 0, nullptr, buffer, capacity);
}
u16 ctl_get_cart_sets(void* buffer, std::size_t capacity) {
  return ctl_send(CMD_GET_CART_SETS, K::None, 0, nullptr, buffer, capacity);
}
u16 ctl_get_run_info(void* out) { return ctl_send(CMD_GET_RUN_INFO, K::None, 0, nullptr, out, kRunInfoBytes); }

u16 ctl_get_mimic_insert_info(void* buffer) {
  return ctl_send(CMD_GET_MIMIC_INSERT_INFO, K::None, 0, nullptr, buffer, kMimicInsertBytes);
}
u16 ctl_get_mimic_input_range(int flag, void* buffer) {
  return ctl_send(CMD_GET_MIMIC_INPUT_RANGE, K::None, flag, nullptr, buffer, kMimicRangeBytes);
}

}  // namespace tavix::link
