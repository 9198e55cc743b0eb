/*
 * Builds request frames, takes reply frames apart and names command codes for the host link. A
 * request goes through build_host_packet into a buffer of the caller, and the bytes of a reply go
 * through parse_host_reply, which uses host_value_size to find where the value ends and the text
 * line begins. In both directions the length field counts everything after its own two bytes, so
 * it is the frame size less 2. The functions keep no state, and a parsed reply refers to the
 * caller's frame instead of holding a copy.
 */
#include "common/host_packet.h"

#include <algorithm>
#include <cstring>

#include "common/vtr_request.h"

namespace tavix {

namespace {

// The code is a plain int, so the lookup can be asked about any number, including ones that do not
// fit the command byte.
struct CommandName {
  int code;
  std::string_view name;
};

// A new command needs a row here as well as its constant, and the row count asserted below has to
// grow with it. That count is 159 codes from 0 to 158 less the 23 gaps, which makes 136. It checks
// only how many rows there are, so a wrong number or a wrong name in a row still compiles.
// CMD_VTR_REQUEST is not in the HostCommand list.
constexpr auto kCommandNames = std::to_array<CommandName>({
    CommandName{0, "CMD_QUIT"},
    CommandName{1, "CMD_GET_AXIS_READINGS"},
    CommandName{2, "CMD_GET_CART_VALUES"},
    CommandName{3, "CMD_SET_AXIS_DATA"},
    CommandName{4, "CMD_SET_LENS_DATA"},
    CommandName{5, "CMD_SET_RIG_DATA"},
    CommandName{6, "CMD_SET_CART_DATA"},
    CommandName{7, "CMD_SET_AXIS_CURVES"},
    CommandName{8, "CMD_SET_CART_CURVES"},
    CommandName{9, "CMD_SET_NOTIONAL_CURVES"},
    CommandName{10, "CMD_START_SYSTEM"},
    CommandName{11, "CMD_PREPARE_RUN"},
    CommandName{12, "CMD_COMMAND_ROOT"},
    CommandName{13, "CMD_GET_RUN_INFO"},
    CommandName{14, "CMD_GET_MOVE_TIME"},
    CommandName{15, "CMD_SET_SERIAL_DEVICE"},
    CommandName{16, "CMD_MOVE_AXIS"},
    CommandName{17, "CMD_GET_STOP_REASON"},
    CommandName{18, "CMD_GET_COMPLETION_CODE"},
    CommandName{19, "CMD_OVERRIDE_LIMITS"},
    CommandName{20, "CMD_GOTO_START"},
    CommandName{21, "CMD_SET_TAKE_UP_LEVEL"},
    CommandName{22, "CMD_SET_CAMERA_AXIS"},
    CommandName{23, "CMD_GET_RUN_STATE"},
    CommandName{24, "CMD_GET_STOP_FRAME2"},
    CommandName{25, "CMD_READ_POSITIONS"},
    CommandName{26, "CMD_GET_HHB_INPUT"},
    CommandName{27, "CMD_ZERO_STICK"},
    CommandName{28, "CMD_SET_AXIS_MIMIC_STATE"},
    CommandName{29, "CMD_SET_CART_MIMIC_STATE"},
    CommandName{32, "CMD_GET_AXIS_POSITION"},
    CommandName{35, "CMD_SET_AXIS_POSITION"},
    CommandName{36, "CMD_INIT_XYZ"},
    CommandName{37, "CMD_SET_TRIGGER"},
    CommandName{38, "CMD_GET_TRIGGER"},
    CommandName{39, "CMD_GET_INPUT_BITS"},
    CommandName{40, "CMD_SHOW_DISPLAY_TEXT"},
    CommandName{41, "CMD_RUN_CAMERA"},
    CommandName{42, "CMD_SET_SAFETY_PARAM"},
    CommandName{43, "CMD_GET_SAFETY_PARAM"},
    CommandName{44, "CMD_SET_OUTPUT"},
    CommandName{45, "CMD_CLEAR_OUTPUT"},
    CommandName{46, "CMD_SET_GOTO_TARGET"},
    CommandName{47, "CMD_GOTO_POSITIONS"},
    CommandName{49, "CMD_GET_MIMIC_INSERT_INFO"},
    CommandName{50, "CMD_SHOW_HHB_TEXT"},
    CommandName{51, "CMD_ENGAGE"},
    CommandName{52, "CMD_DISENGAGE_OLD"},
    CommandName{53, "CMD_SET_COEFFICIENTS"},
    CommandName{54, "CMD_GET_AXIS_STATE"},
    CommandName{55, "CMD_BROWSE_GOTO"},
    CommandName{56, "CMD_HOME_AXIS"},
    CommandName{57, "CMD_SET_GOTO_FROM"},
    CommandName{58, "CMD_GET_BOARD_LINK_STATS"},
    CommandName{59, "CMD_SET_HHB_SPEED"},
    CommandName{60, "CMD_MAP_UP_BUTTON"},
    CommandName{61, "CMD_MAP_STICK"},
    CommandName{62, "CMD_MAP_FUNCTION_BUTTON"},
    CommandName{63, "CMD_MAP_DOWN_BUTTON"},
    CommandName{64, "CMD_MAP_BUTTON_FUNCTION"},
    CommandName{65, "CMD_MAP_FORCE_STICK"},
    CommandName{66, "CMD_ENABLE_AXIS"},
    CommandName{67, "CMD_DISABLE_AXIS"},
    CommandName{68, "CMD_SET_MOVE_DATA"},
    CommandName{69, "CMD_GET_PREROLL_CURVES"},
    CommandName{70, "CMD_GET_POSTROLL_CURVES"},
    CommandName{71, "CMD_GET_AXIS_MIMIC_CURVES"},
    CommandName{72, "CMD_GET_CART_MIMIC_CURVES"},
    CommandName{73, "CMD_GET_SPARE_CURVES"},
    CommandName{74, "CMD_SET_TRIGGERS"},
    CommandName{75, "CMD_SET_MAP_TABLES"},
    CommandName{76, "CMD_BOOT_PIPE"},
    CommandName{77, "CMD_GET_MEMORY_INFO"},
    CommandName{78, "CMD_GET_MEMORY_LEFT"},
    CommandName{79, "CMD_SET_FLAG"},
    CommandName{80, "CMD_GET_FLAG"},
    CommandName{81, "CMD_INIT_GOTO_XYZ"},
    CommandName{82, "CMD_SET_TEST_BIT"},
    CommandName{83, "CMD_PRINT_TRIGGER"},
    CommandName{84, "CMD_GET_HHB_KEYS"},
    CommandName{85, "CMD_RESET_PIPE"},
    CommandName{86, "CMD_PING_BOARDS"},
    CommandName{87, "CMD_SET_VYQ_BOARDS"},
    CommandName{88, "CMD_GET_VERSION"},
    CommandName{89, "CMD_SET_BEZIER_PATH"},
    CommandName{90, "CMD_BUILD_CURVES"},
    CommandName{91, "CMD_DEBUG_DUMP"},
    CommandName{92, "CMD_GET_AXIS_TABLE"},
    CommandName{94, "CMD_NOP"},
    CommandName{95, "CMD_SET_AXIS_MIMIC_CURVES"},
    CommandName{96, "CMD_SET_CART_MIMIC_CURVES"},
    CommandName{97, "CMD_SET_SPARE_CURVES"},
    CommandName{98, "CMD_GET_STOP_FRAME"},
    CommandName{99, "CMD_GET_HHB_KEY"},
    CommandName{100, "CMD_SET_ACTIVE_AXES"},
    CommandName{101, "CMD_SET_DISPLAY_FIELD"},
    CommandName{102, "CMD_GET_BOARD_VERSION"},
    CommandName{103, "CMD_GET_CAMERA_DATA"},
    CommandName{104, "CMD_SET_CAMERA_DATA"},
    CommandName{105, "CMD_GET_MIMIC_INPUT_RANGE"},
    CommandName{106, "CMD_GET_MIMIC_STATE"},
    CommandName{107, "CMD_GET_CART_SETS"},
    CommandName{109, "CMD_BOOT_PIPE2"},
    CommandName{110, "CMD_GET_AXIS_GOTO"},
    CommandName{111, "CMD_RESET_VYQ_LINK"},
    CommandName{112, "CMD_SET_AUX_BOARDS"},
    CommandName{113, "CMD_SET_VIDEO_SYNC"},
    CommandName{114, "CMD_GET_RUN_COUNTER"},
    CommandName{115, "CMD_GET_ACTIVE_AXES"},
    CommandName{116, "CMD_GET_AXIS_PREROLL_CURVES"},
    CommandName{117, "CMD_GET_CART_PREROLL_CURVES"},
    CommandName{118, "CMD_GET_ROBOT_DATA"},
    CommandName{CMD_VTR_REQUEST, "CMD_VTR_REQUEST"},
    CommandName{135, "CMD_SET_NETWORK_DIRECT"},
    CommandName{136, "CMD_SET_HARDWARE"},
    CommandName{137, "CMD_SET_MAC_ADDRESS"},
    CommandName{138, "CMD_GET_AXIS_DATA"},
    CommandName{140, "CMD_SET_RECORD_BLOCK"},
    CommandName{141, "CMD_BOARD_COMMAND"},
    CommandName{142, "CMD_NWD_USER_PACKET"},
    CommandName{143, "CMD_SET_ROBOT_DEVICE"},
    CommandName{144, "CMD_NWD_SOCK_OUT"},
    CommandName{145, "CMD_NWD_SOCK_BROADCAST"},
    CommandName{146, "CMD_NWD_RESET_NODE"},
    CommandName{147, "CMD_NWD_CLOSE_SOCKETS"},
    CommandName{148, "CMD_NWD_OPEN_SOCKETS"},
    CommandName{149, "CMD_NWD_SOCK_IN"},
    CommandName{150, "CMD_NWD_CONFIG"},
    CommandName{151, "CMD_NWD_GET_STATUS"},
    CommandName{152, "CMD_GENERATE_DSP_POSNS"},
    CommandName{153, "CMD_ROBOT_COMMAND"},
    CommandName{154, "CMD_BOARD_PACKET_K"},
    CommandName{155, "CMD_NWD_SEND_RAW"},
    CommandName{156, "CMD_SET_MISC_VALUE"},
    CommandName{157, "CMD_BOARD_PACKET_L"},
    CommandName{158, "CMD_BOARD_PACKET_M"},
});
// Every assigned code 0..158 except the 23 unassigned ones.
static_assert(kCommandNames.size() == 136);

}  // namespace

// Searches by stored code because the gaps rule out indexing. The returned view refers to a string
// literal, so it may be kept for as long as the program runs.
std::string_view host_command_name(int code) {
  for (const auto& c : kCommandNames) {
    if (c.code == code) return c.name;
  }
  return {};
}

// The low five bits are masked off first, as they carry a small argument in a request or the
// more-blocks flag in a reply: 0x43 counts as 0x40 and gives 2. A block (0xE0) also lands in the
// default case and gives 0, because its size follows from the frame length, so callers must treat
// blocks separately.
int host_value_size(std::uint8_t kind_byte) {
  switch (kind_byte & kParamKindMask) {
    case 0x40: return 2;
    case 0x60: return 4;
    case 0x80: return 4;
    case 0xA0: return 8;
    default: return 0;
  }
}

// For n = 2 the length field holds 5 and the function returns 7, the two length bytes included. n
// is not compared with the kind in head.param, so keeping the two in step is up to the caller.
// When 0 is returned, out has not been touched.
std::size_t build_host_packet(const HostPacket& head, const void* data, std::size_t n,
                              std::uint8_t* out, std::size_t capacity) {
  // Tested before the header is added, so the sum below cannot wrap for a huge n. It also keeps
  // the length field within int16, at most 8188 + 3 = 8191.
  if (n > static_cast<std::size_t>(kHostMaxData)) return 0;
  const std::size_t total = n + kHostHeaderBytes;
  if (total > capacity) return 0;
  put_le16(out + kHostOffLength, static_cast<std::int16_t>(n + 3));
  out[kHostOffCommand] = head.command;
  out[kHostOffParam] = head.param;
  // The command is sent a second time in the byte where a reply has its kind.
  out[kHostOffCommand2] = head.command;
  // The bytes are copied in the order they have in memory, so a wider value must already be
  // little-endian. With a null data and n above 0, whatever out holds from offset 5 on stays there
  // and is counted in the returned size.
  if (n > 0 && data != nullptr) std::memcpy(out + kHostOffData, data, n);
  return total;
}

// Only the shape of the frame is judged: a nonzero status still gives a reply, and the command is
// not compared with any request. The value pointer and the line both refer to frame, which must
// outlive the result.
std::optional<HostReply> parse_host_reply(const std::uint8_t* frame, std::size_t bytes) {
  // Must come first, since the reads below touch offsets 0 to 4.
  if (bytes < static_cast<std::size_t>(kHostHeaderBytes)) return std::nullopt;
  const int m = get_le16(frame + kHostOffLength);
  // The length is signed, so values below 3, negatives among them, are refused before the cast to
  // size_t could turn them into huge numbers. This also keeps the subtraction of 3 below from
  // wrapping.
  if (m < 3 || static_cast<std::size_t>(m) + 2 != bytes) return std::nullopt;
  HostReply r;
  r.command = frame[kHostOffCommand];
  r.status = frame[kHostOffStatus];
  r.kind = frame[kHostOffKind];
  const std::size_t rest = static_cast<std::size_t>(m) - 3;
  std::size_t s = 0;
  // A block takes all the remaining bytes as its value, so it never carries a text line. The mask
  // lets 0xE1, a block with more to follow, pass as well.
  if ((r.kind & kParamKindMask) == 0xE0) {
    s = rest;
  } else {
    s = static_cast<std::size_t>(host_value_size(r.kind));
    // Without this test value_size could reach past the frame, and rest - s further down would
    // wrap.
    if (s > rest) return std::nullopt;
  }
  // Set even when the value is empty. In a bare 5-byte frame it points just past the end, so
  // value_size has to be checked before reading.
  r.value = frame + kHostOffData;
  r.value_size = s;
  // Bytes left after the value are the line. With kind 0x60 and m = 11, rest is 8 and s is 4, so
  // the last four bytes are text, and 'a', 'b', 'c', 0 gives "abc". A single zero byte gives an
  // empty line with has_line set, which differs from no line at all.
  if (rest > s) {
    const char* text = reinterpret_cast<const char*>(frame + kHostOffData + s);
    const std::size_t avail = rest - s;
    // The search stops at the end of the frame, so a line without its zero byte is taken whole.
    // Anything after the first zero byte is dropped.
    const void* nul = std::memchr(text, 0, avail);
    r.line = std::string_view(text, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : avail);
    r.has_line = true;
  }
  return r;
}

}  // namespace tavix
