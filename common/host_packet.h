#pragma once
// The host link's frames, shared byte for byte by the operator program and the
// controller: the request (`HostPacket`), the reply (`HostReply`), the command
// codes (`HostCommand`) and the sub-commands of the command-root command
// (`RunOp`). Every value wider than a byte is little-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/param_kind.h"

namespace tavix {

// Largest parameter or data block of one frame, and the frame's fixed head:
// two length bytes, command, parameter byte (request) or status (reply), and
// the command again (request) or the reply kind (reply).
inline constexpr int kHostMaxData = 8188;
inline constexpr int kHostHeaderBytes = 5;
// Largest value of the length field: command, two header bytes and the data.
inline constexpr int kHostMaxLength = kHostMaxData + 3;
inline constexpr int kHostMaxFrame = kHostMaxData + kHostHeaderBytes;
// A controller log line carried by a reply, with its terminating zero byte.
inline constexpr int kHostMaxLine = 120;
// Mailbox transports carry a frame in pieces of at most this many bytes.
inline constexpr int kHostPieceBytes = 128;

// Offsets inside a frame (request and reply share the buffer on the controller).
inline constexpr int kHostOffLength = 0;
inline constexpr int kHostOffCommand = 2;
inline constexpr int kHostOffParam = 3;   // request: kind | small argument
inline constexpr int kHostOffStatus = 3;  // reply: EngineError
inline constexpr int kHostOffCommand2 = 4;  // request: command again
inline constexpr int kHostOffKind = 4;    // reply: ParamKind, bit 0 = more blocks
inline constexpr int kHostOffData = 5;

// Flag in a block reply's kind byte: more blocks follow.
inline constexpr std::uint8_t kReplyMoreBlocks = 0x01;

enum HostCommand : std::uint8_t {
  CMD_QUIT = 0,
  CMD_GET_AXIS_READINGS = 1,
  CMD_GET_CART_VALUES = 2,
  CMD_SET_AXIS_DATA = 3,
  CMD_SET_LENS_DATA = 4,
  CMD_SET_RIG_DATA = 5,
  CMD_SET_CART_DATA = 6,
  CMD_SET_AXIS_CURVES = 7,
  CMD_SET_CART_CURVES = 8,
  CMD_SET_NOTIONAL_CURVES = 9,
  CMD_START_SYSTEM = 10,
  CMD_PREPARE_RUN = 11,
  CMD_COMMAND_ROOT = 12,
  CMD_GET_RUN_INFO = 13,
  CMD_GET_MOVE_TIME = 14,
  CMD_SET_SERIAL_DEVICE = 15,
  CMD_MOVE_AXIS = 16,
  CMD_GET_STOP_REASON = 17,
  CMD_GET_COMPLETION_CODE = 18,
  CMD_OVERRIDE_LIMITS = 19,
  CMD_GOTO_START = 20,
  CMD_SET_TAKE_UP_LEVEL = 21,
  CMD_SET_CAMERA_AXIS = 22,
  CMD_GET_RUN_STATE = 23,
  CMD_GET_STOP_FRAME2 = 24,
  CMD_READ_POSITIONS = 25,
  CMD_GET_HHB_INPUT = 26,
  CMD_ZERO_STICK = 27,
  CMD_SET_AXIS_MIMIC_STATE = 28,
  CMD_SET_CART_MIMIC_STATE = 29,
  CMD_GET_AXIS_POSITION = 32,
  CMD_SET_AXIS_POSITION = 35,
  CMD_INIT_XYZ = 36,
  CMD_SET_TRIGGER = 37,
  CMD_GET_TRIGGER = 38,
  CMD_GET_INPUT_BITS = 39,
  CMD_SHOW_DISPLAY_TEXT = 40,
  CMD_RUN_CAMERA = 41,
  CMD_SET_SAFETY_PARAM = 42,
  CMD_GET_SAFETY_PARAM = 43,
  CMD_SET_OUTPUT = 44,
  CMD_CLEAR_OUTPUT = 45,
  CMD_SET_GOTO_TARGET = 46,
  CMD_GOTO_POSITIONS = 47,
  CMD_GET_MIMIC_INSERT_INFO = 49,
  CMD_SHOW_HHB_TEXT = 50,
  CMD_ENGAGE = 51,
  CMD_DISENGAGE_OLD = 52,
  CMD_SET_COEFFICIENTS = 53,
  CMD_GET_AXIS_STATE = 54,
  CMD_BROWSE_GOTO = 55,
  CMD_HOME_AXIS = 56,
  CMD_SET_GOTO_FROM = 57,
  CMD_GET_BOARD_LINK_STATS = 58,
  CMD_SET_HHB_SPEED = 59,
  CMD_MAP_UP_BUTTON = 60,
  CMD_MAP_STICK = 61,
  CMD_MAP_FUNCTION_BUTTON = 62,
  CMD_MAP_DOWN_BUTTON = 63,
  CMD_MAP_BUTTON_FUNCTION = 64,
  CMD_MAP_FORCE_STICK = 65,
  CMD_ENABLE_AXIS = 66,
  CMD_DISABLE_AXIS = 67,
  CMD_SET_MOVE_DATA = 68,
  CMD_GET_PREROLL_CURVES = 69,
  CMD_GET_POSTROLL_CURVES = 70,
  CMD_GET_AXIS_MIMIC_CURVES = 71,
  CMD_GET_CART_MIMIC_CURVES = 72,
  CMD_GET_SPARE_CURVES = 73,
  CMD_SET_TRIGGERS = 74,
  CMD_SET_MAP_TABLES = 75,
  CMD_BOOT_PIPE = 76,
  CMD_GET_MEMORY_INFO = 77,
  CMD_GET_MEMORY_LEFT = 78,
  CMD_SET_FLAG = 79,
  CMD_GET_FLAG = 80,
  CMD_INIT_GOTO_XYZ = 81,
  CMD_SET_TEST_BIT = 82,
  CMD_PRINT_TRIGGER = 83,
  CMD_GET_HHB_KEYS = 84,
  CMD_RESET_PIPE = 85,
  CMD_PING_BOARDS = 86,
  CMD_SET_VYQ_BOARDS = 87,
  CMD_GET_VERSION = 88,
  CMD_SET_BEZIER_PATH = 89,
  CMD_BUILD_CURVES = 90,
  CMD_DEBUG_DUMP = 91,
  CMD_GET_AXIS_TABLE = 92,
  CMD_NOP = 94,
  CMD_SET_AXIS_MIMIC_CURVES = 95,
  CMD_SET_CART_MIMIC_CURVES = 96,
  CMD_SET_SPARE_CURVES = 97,
  CMD_GET_STOP_FRAME = 98,
  CMD_GET_HHB_KEY = 99,
  CMD_SET_ACTIVE_AXES = 100,
  CMD_SET_DISPLAY_FIELD = 101,
  CMD_GET_BOARD_VERSION = 102,
  CMD_GET_CAMERA_DATA = 103,
  CMD_SET_CAMERA_DATA = 104,
  CMD_GET_MIMIC_INPUT_RANGE = 105,
  CMD_GET_MIMIC_STATE = 106,
  CMD_GET_CART_SETS = 107,
  CMD_BOOT_PIPE2 = 109,
  CMD_GET_AXIS_GOTO = 110,
  CMD_RESET_VYQ_LINK = 111,
  CMD_SET_AUX_BOARDS = 112,
  CMD_SET_VIDEO_SYNC = 113,
  CMD_GET_RUN_COUNTER = 114,
  CMD_GET_ACTIVE_AXES = 115,
  CMD_GET_AXIS_PREROLL_CURVES = 116,
  CMD_GET_CART_PREROLL_CURVES = 117,
  CMD_GET_ROBOT_DATA = 118,
  CMD_SET_NETWORK_DIRECT = 135,
  CMD_SET_HARDWARE = 136,
  CMD_SET_MAC_ADDRESS = 137,
  CMD_GET_AXIS_DATA = 138,
  CMD_SET_RECORD_BLOCK = 140,
  CMD_BOARD_COMMAND = 141,
  CMD_NWD_USER_PACKET = 142,
  CMD_SET_ROBOT_DEVICE = 143,
  CMD_NWD_SOCK_OUT = 144,
  CMD_NWD_SOCK_BROADCAST = 145,
  CMD_NWD_RESET_NODE = 146,
  CMD_NWD_CLOSE_SOCKETS = 147,
  CMD_NWD_OPEN_SOCKETS = 148,
  CMD_NWD_SOCK_IN = 149,
  CMD_NWD_CONFIG = 150,
  CMD_NWD_GET_STATUS = 151,
  CMD_GENERATE_DSP_POSNS = 152,
  CMD_ROBOT_COMMAND = 153,
  CMD_BOARD_PACKET_K = 154,
  CMD_NWD_SEND_RAW = 155,
  CMD_SET_MISC_VALUE = 156,
  CMD_BOARD_PACKET_L = 157,
  CMD_BOARD_PACKET_M = 158,
};

// Highest command code of the set.
inline constexpr int kHostCommandLast = 158;

// The name of a command code ("CMD_START_SYSTEM"); empty for an unassigned code.
std::string_view host_command_name(int code);

// The int16 sub-command carried by CMD_COMMAND_ROOT.
enum RunOp : std::int16_t {
  RUNOP_DISENGAGE = 2,
  RUNOP_SET_READY = 6,
  RUNOP_EXECUTE = 8,
  RUNOP_STOP = 9,
  RUNOP_POLL = 12,
  RUNOP_HHB_ON = 14,
  RUNOP_HHB_OFF = 15,
  RUNOP_STOP_EOF = 28,
  RUNOP_GET_VERSION = 36,
  RUNOP_MIMIC_GOTO = 55,
  RUNOP_SHUTDOWN = 56,
  RUNOP_DEBUG_CURVES = 70,
  RUNOP_71 = 71,
};

// Little-endian field access on a frame buffer.
inline std::int16_t get_le16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}
inline void put_le16(std::uint8_t* p, std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  p[0] = static_cast<std::uint8_t>(u & 0xFF);
  p[1] = static_cast<std::uint8_t>(u >> 8);
}

// Bytes of the value a parameter or reply kind byte carries (the kind's top
// three bits): 2, 4, 4 or 8 for the value kinds, 0 for every other kind.
int host_value_size(std::uint8_t kind_byte);

// The head of a request as the operator program builds it.
struct HostPacket {
  std::uint8_t command = 0;
  std::uint8_t param = 0;  // ParamKind | small argument (0..31)
};

// Builds a request frame into out (capacity bytes). The value or block is
// `data` (n bytes); n must match a value kind's size or be the block's
// explicit length. Returns the frame's size on the wire (n + 5), or 0 when n
// is above kHostMaxData or the frame would not fit.
std::size_t build_host_packet(const HostPacket& head, const void* data, std::size_t n,
                              std::uint8_t* out, std::size_t capacity);

// A reply frame as read back: its status, kind, value bytes and text line.
struct HostReply {
  std::uint8_t command = 0;
  std::uint8_t status = 0;   // EngineError
  std::uint8_t kind = 0;     // ParamKind, bit 0 = more blocks on a block reply
  const std::uint8_t* value = nullptr;
  std::size_t value_size = 0;
  std::string_view line;     // the controller's log line, without its zero byte
  bool has_line = false;     // the frame carried a line (possibly empty)
};

// Reads a whole reply frame (bytes = length field + 2). Empty when the frame
// is shorter than its head, its length field disagrees with bytes, or its
// value would run past the frame. The reply points into frame.
std::optional<HostReply> parse_host_reply(const std::uint8_t* frame, std::size_t bytes);

}  // namespace tavix
