/*
 * Declares the calls through which the operator program drives the controller, from starting the
 * system and loading records to runs, go-tos, mimic and the hand-held box. A u16 result is a
 * status with 0 for success, while get_axis_mimic_state returns the state itself. Results come
 * back through pointers, and some of these also carry the request's input and must be set first.
 * Block buffers are often plain void pointers, so the sizes below are what caller and wrapper have
 * to agree on.
 */
#pragma once
// One wrapper per controller command. Each sends its command over the link,
// or with "Hardware" None calls the built-in core's handler with the same
// arguments; keeps the status as the last status and returns it; and, where
// it has an error text, logs it with the decoded status on failure. Reply
// values are copied only as far as the caller's buffer reaches.
//
// Every wrapper runs on the operator program's window thread.

#include <cstddef>
#include <cstdint>

#include "common/axisdata.h"
#include "common/cameradata.h"
#include "common/cartdata.h"
#include "common/lensdata.h"
#include "common/movedata.h"
#include "common/rigdata.h"
#include "common/serialdata.h"

namespace tavix::link {

using u16 = std::uint16_t;
using i16 = std::int16_t;
using i32 = std::int32_t;

// Sizes of the fixed blocks the wrappers move.
inline constexpr std::size_t kRunInfoBytes = 52;
// Also the stride between axes in ctl_get_goto_records: axis 3 is written at byte 48, and the
// caller's buffer needs 16 bytes for each axis asked for.
inline constexpr std::size_t kGotoRecordBytes = 16;
// ctl_nwd_config asserts at compile time that LinkState::nwd_dat and nwd::kBytes have this size,
// so the three must change together.
inline constexpr std::size_t kNwdConfigBytes = 863;
inline constexpr std::size_t kNwdUserPacketBytes = 80;
inline constexpr std::size_t kRecordBlockBytes = 1024;
inline constexpr std::size_t kCoefficientBytes = 92;
inline constexpr std::size_t kMapTableBytes = 192;
inline constexpr std::size_t kTriggerTableFloats = 32;
inline constexpr std::size_t kBoardLinkStatsBytes = 288;
// Reply capacity of both ctl_get_robot_data and ctl_nwd_get_status; raising it means larger
// buffers for the callers of both.
inline constexpr std::size_t kStatusBlockBytes = 160;
inline constexpr std::size_t kMimicInsertBytes = 24;
inline constexpr std::size_t kMimicRangeBytes = 192;

// ---- System, hardware and boards ----
u16 ctl_start_system(int boards, i32 axes);
u16 ctl_set_hardware(int selector, i16 value);
u16 ctl_set_network_direct(int arg, i32 value);
// The text is sent without its terminating null, with the length strlen finds, so it must be a
// valid terminated string.
u16 ctl_set_mac_address(const char* text);
u16 ctl_reset_axis_pipe(int pipe);
// Returns 0 whatever happened; the outcome of the reset is found only in the last status.
u16 ctl_reset_vyq_link(int value);
// Fetches controller messages three times after the command, then keeps the command's status
// again, since each fetch over the link replaces it. ctl_set_aux_boards does the same.
u16 ctl_set_vyq_boards(i32 mask);
u16 ctl_set_aux_boards(i32 mask);
// value is sent as the request's 32-bit word and then receives the reply, so it must be set before
// the call.
u16 ctl_get_board_version(int board, i32* value);
u16 ctl_get_board_link_stats(void* buffer288);
u16 ctl_board_command(int board, i16 value);
u16 ctl_board_packet_k(i16 value);
u16 ctl_board_packet_l(i16 value);
u16 ctl_board_packet_m(i16 value);
u16 ctl_set_video_sync(i16 mode);
u16 ctl_set_misc_value(int selector, float value);
u16 ctl_get_memory_info(int selector, i32* out);
u16 ctl_get_memory_left(i32* out);
u16 ctl_get_version();
// Clears the last status first and sends the same command as ctl_get_version. With the built-in
// core nothing is sent and the result is 0.
u16 ctl_check_version();
// Over the link the text is dropped without a message, and the status kept is 0 on both roads.
u16 ctl_print_local(const char* text);
u16 generate_dsp_posns(i32 value, i32* out);

// ---- Robots ----
u16 ctl_robot_command(int arg, i32 value);
u16 ctl_set_robot_device(const Serialdata* record);
u16 ctl_get_robot_data(int code, void* buffer160);

// ---- Network-direct boards ----
u16 ctl_nwd_user_packet(const void* block, std::size_t length);
// Nodes 0..8 and 31 pass unchanged and others are redirected to node 9, so node 12 or -1 is not
// refused but sent to 9.
u16 ctl_nwd_sock_out(int node, const void* data, std::size_t length);
u16 ctl_nwd_sock_broadcast(const void* data, std::size_t length);
u16 ctl_nwd_send_raw(const void* data, std::size_t length);
// With the ignore_reset setting on, it returns 0 without sending, and the last status stays as it
// was.
u16 ctl_nwd_reset_node(int node, i32 flag);
u16 ctl_nwd_close_sockets();
u16 ctl_nwd_open_sockets(int count);
// The reply starts with a 4-byte length, and the data follows it. *out_length gets that length, or
// 0 on failure, but data is copied only when the length is positive and fits both buffer_size and
// the bytes received: a reply of 24 bytes can deliver at most 20.
u16 ctl_nwd_sock_in(i32 buffer_size, void* buffer, i32* out_length);
// Without flag 2 the record is only sent. With it, the reply is written back only if record points
// at the program's own nwd_dat; a different pointer is logged and its record left alone. The
// operator's own fields are copied into the reply first, so a fetch does not overwrite them.
u16 ctl_nwd_config(int flags, void* record863);
u16 ctl_nwd_get_status(void* buffer160);

// ---- Records ----
u16 ctl_send_axis_data(int axis, const Axisdata* record);
u16 ctl_get_axis_data(int axis, Axisdata* record);
u16 ctl_send_lens_data(int arg, const Lensdata* record);
u16 ctl_send_rig_data(const Rigdata* record);
u16 ctl_send_cart_data(int cart, const Cartdata* record);
u16 ctl_send_camera_data(Cameradata* record);
u16 ctl_get_camera_data(Cameradata* record);
u16 ctl_send_move_data(Movedata* record);
u16 ctl_send_coefficients(int axis, const void* block92);
u16 ctl_send_record_block(int count, const void* block1024);
u16 ctl_send_triggers(int trigger, const float* table32);
u16 ctl_send_map_tables(const void* tables192);
u16 ctl_set_serial_device(int slot, Serialdata* record);
u16 ctl_set_active_axes(int count, const i16* flags);
u16 ctl_get_active_axes(i16* flags, std::size_t count);
u16 ctl_get_axis_table(int arg, i32* table, std::size_t count);

// ---- Run ----
u16 ctl_prepare_run(int mode);
u16 ctl_build_curves();
u16 ctl_execute();
u16 ctl_stop();
u16 ctl_stop_eof();
u16 ctl_shutdown();
u16 ctl_quit();
u16 ctl_fetch_message();
u16 ctl_request_curve_dump();
u16 ctl_request_debug_dump(int selector, float value);
u16 ctl_engage_axes(float tick_ms);
u16 ctl_disengage_axes();
u16 ctl_get_run_state(i16* out);
u16 ctl_get_run_info(void* out52);
u16 ctl_get_move_time(float* out);
u16 ctl_get_stop_frame(int flag, float* out);
u16 ctl_get_stop_reason(i16* out);
u16 ctl_get_completion_code(i16* out);
u16 ctl_get_run_counter(int selector, float* out);
u16 ctl_set_camera_axis(i16 value);
u16 ctl_run_camera(int recorder, i32 frames);
u16 ctl_set_take_up_level(float percent);

// ---- Go-to and positions ----
u16 ctl_goto_start(int arg);
u16 ctl_goto_start_unchecked();
u16 ctl_browse_goto();
u16 ctl_goto_positions(int mode);
u16 ctl_set_goto_target(int axis, float value);
u16 ctl_set_goto_from(int axis, float value);
u16 ctl_get_goto_records(void* records, int axes);
u16 ctl_read_positions(i16 type);
u16 ctl_get_axis_position(int type, int axis, float* out);
u16 ctl_set_axis_position(int axis, float value);
u16 ctl_get_axis_state(int flag, int axis, i16* out);
u16 ctl_move_axis(int axis, float value);
u16 ctl_move_axis_mode(int mode, int axis, float value);
u16 ctl_override_limits(int axis);
u16 ctl_restore_limits(int axis);
u16 ctl_enable_axis(int axis);
u16 ctl_disable_axis(int axis);
u16 ctl_home_axis(int axis);
u16 ctl_init_xyz(int arg);
u16 ctl_init_goto_xyz(int arg, i16 value);
u16 ctl_get_axis_readings(void* buffer, std::size_t capacity);
u16 ctl_get_cart_values(void* buffer, std::size_t capacity);
u16 ctl_get_cart_sets(void* buffer, std::size_t capacity);

// ---- Mimic ----
u16 ctl_set_axis_mimic_state(int axis, i16 state);
u16 set_axis_mimic_state_v(int axis, i16 state);
u16 ctl_set_cart_mimic_state(int cart, i16 state);
u16 ctl_get_mimic_state(int kind, i16* index);
u16 ctl_get_mimic_insert_info(void* buffer24);
u16 ctl_get_mimic_input_range(int flag, void* buffer192);
// Answered from the host's stored copy: no command is sent and the last status does not change.
// The value is the one last stored by a successful set, not a fresh reading from the controller.
i16 get_axis_mimic_state(int axis);
u16 read_axis_mimic_state(int axis, i16* out);
u16 read_cart_mimic_state(int cart, i16* out);

// ---- Safety, triggers, outputs, flags ----
u16 ctl_set_safety_param(int index, float value);
u16 ctl_get_safety_param(int index, float* out);
u16 ctl_set_trigger(int trigger, i16 value);
u16 ctl_get_trigger(int trigger, i16* out);
u16 ctl_print_trigger(i16 trigger);
u16 ctl_set_output(int board, i16 port);
u16 ctl_clear_output(int board, i16 port);
u16 ctl_get_input_bits(i16* out);
u16 ctl_set_flag(int flag, int state);
// The flag number rides in the small argument here, so reading is limited to flags 0..31, while
// ctl_set_flag packs its flag into the value word.
u16 ctl_get_flag(int flag, i16* out);
u16 ctl_set_test_bit(int bit, i16 value);

// ---- Hand-held box and displays ----
u16 ctl_hhb_on();
u16 ctl_hhb_off();
u16 ctl_get_hhb_key(int index, i16* out);
u16 ctl_get_hhb_keys(int index, void* buffer, std::size_t capacity);
u16 ctl_get_hhb_input(int input, i16* value);
u16 ctl_zero_stick(i16 stick);
u16 ctl_set_hhb_speed(float speed);
u16 ctl_map_up_button(int axis, i16 button);
u16 ctl_map_down_button(int axis, i16 button);
u16 ctl_map_stick(int axis, i16 stick);
u16 ctl_map_force_stick(int axis, i16 stick);
u16 ctl_map_function_button(int function, i16 button);
u16 ctl_map_button_function(int function, i16 button);
u16 ctl_show_hhb_text(const char* text);
u16 ctl_show_display_text(const char* text);
u16 ctl_set_display_field(int first, int second, int field);

}  // namespace tavix::link
