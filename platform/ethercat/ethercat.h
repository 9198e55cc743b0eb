#pragma once
// The EtherCAT master as the controller uses it: a driver that is opened,
// boards with channels, a channel's cyclic I/O areas (the process images),
// its mailbox (put a request packet, get its confirmation), its bus state,
// and the text of an error number. Results are the driver's 32-bit codes:
// 0 for success, the codes below otherwise.
//
// The one master built here is simulated (udp_master.h): its bus runs over
// UDP to a set of drives (sim_drives.h), so the robot code runs unchanged on
// a machine without an EtherCAT card.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tavix::ecat {

// Result codes.
inline constexpr std::uint32_t kOk = 0;
inline constexpr std::uint32_t kErrDriverNotOpen = 0x800A0001;
inline constexpr std::uint32_t kErrBufferTooShort = 0x800A0007;
inline constexpr std::uint32_t kErrInvalidPacket = 0x800A0009;
inline constexpr std::uint32_t kErrNoMoreChannels = 0x800A0014;
inline constexpr std::uint32_t kErrNoMoreBoards = 0x800A0015;
inline constexpr std::uint32_t kErrInvalidHandle = 0x800A0016;
inline constexpr std::uint32_t kErrChannelNotOpen = 0x800C0011;
inline constexpr std::uint32_t kErrGetPacket = 0x800C0018;  // a packet came that was not the one waited for
inline constexpr std::uint32_t kErrNoPacket = 0x800C0019;
inline constexpr std::uint32_t kErrIoTimeout = 0x800C0020;
inline constexpr std::uint32_t kErrSendFailed = 0x800C0021;
inline constexpr std::uint32_t kErrObjectUnknown = 0x80230001;  // a drive has no such object

// The text of a result code ("Unknown error" for one not listed).
const char* error_text(std::uint32_t code);

// A mailbox packet: its header and up to kPacketData bytes of data (1596
// bytes in all).
inline constexpr std::size_t kPacketHeader = 40;
inline constexpr std::size_t kPacketMax = 1596;
inline constexpr std::size_t kPacketData = kPacketMax - kPacketHeader;
inline constexpr std::uint32_t kChannelMailbox = 0x20;  // the destination of a channel's requests

struct Packet {
  std::uint32_t dest = 0;
  std::uint32_t src = 0;
  std::uint32_t dest_id = 0;
  std::uint32_t src_id = 0;
  std::uint32_t len = 0;  // data bytes used
  std::uint32_t id = 0;   // packet identifier
  std::uint32_t state = 0;
  std::uint32_t cmd = 0;
  std::uint32_t ext = 0;
  std::uint32_t rout = 0;
  std::array<std::uint8_t, kPacketData> data{};
};

// The packet as bytes (header, then len data bytes); its length.
std::size_t encode_packet(const Packet& p, std::span<std::uint8_t> out);
// Reads a packet; false when the bytes are too short for the header or for
// the data length the header gives, or that length passes kPacketData.
bool decode_packet(std::span<const std::uint8_t> in, Packet& p);

// A slave-handles confirmation holds one 32-bit handle after another. A
// slave-diagnosis confirmation (the request holds the slave's handle) is
// 108 bytes: these offsets, the name zero-terminated in its 80 bytes.
inline constexpr std::size_t kSlaveDiagHandle = 0;
inline constexpr std::size_t kSlaveDiagStation = 4;
inline constexpr std::size_t kSlaveDiagAutoInc = 8;
inline constexpr std::size_t kSlaveDiagState = 12;
inline constexpr std::size_t kSlaveDiagLastError = 16;
inline constexpr std::size_t kSlaveDiagName = 20;
inline constexpr std::size_t kSlaveDiagNameBytes = 80;
inline constexpr std::size_t kSlaveDiagEmergency = 100;
inline constexpr std::size_t kSlaveDiagSize = 108;

// What the driver says of itself.
struct DriverInfo {
  std::array<char, 32> version{};
  std::uint32_t boards = 0;
};

// A channel handle; 0 is none.
using Channel = std::uint32_t;

// Bus state requests and states.
inline constexpr std::uint32_t kBusStateGet = 0;
inline constexpr std::uint32_t kBusOff = 0;
inline constexpr std::uint32_t kBusOn = 1;

class Master {
 public:
  virtual ~Master() = default;
  virtual std::uint32_t driver_open() = 0;
  virtual void driver_close() = 0;
  virtual std::uint32_t driver_information(DriverInfo& out) = 0;
  // The name of board `board`; kErrNoMoreBoards past the last one.
  virtual std::uint32_t enum_board(std::uint32_t board, std::string& name) = 0;
  // kOk for each channel of the board; kErrNoMoreChannels past the last one.
  virtual std::uint32_t enum_channel(std::uint32_t board, std::uint32_t channel) = 0;
  virtual std::uint32_t channel_open(const std::string& board, std::uint32_t channel, Channel& out) = 0;
  virtual void channel_close(Channel ch) = 0;
  // Reads the newest input image the bus brought since the last read, from
  // `offset` of area `area`; kErrIoTimeout when none came within timeout_ms.
  virtual std::uint32_t io_read(Channel ch, std::uint32_t area, std::uint32_t offset, std::span<std::uint8_t> data,
                                std::uint32_t timeout_ms) = 0;
  // Writes the output image the next bus cycles carry.
  virtual std::uint32_t io_write(Channel ch, std::uint32_t area, std::uint32_t offset,
                                 std::span<const std::uint8_t> data, std::uint32_t timeout_ms) = 0;
  virtual std::uint32_t put_packet(Channel ch, const Packet& p, std::uint32_t timeout_ms) = 0;
  virtual std::uint32_t get_packet(Channel ch, Packet& p, std::uint32_t timeout_ms) = 0;
  virtual std::uint32_t bus_state(Channel ch, std::uint32_t request, std::uint32_t& state,
                                  std::uint32_t timeout_ms) = 0;
};

}  // namespace tavix::ecat
