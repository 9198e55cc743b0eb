/*
 * Exchanges cyclic data with a six-joint robot through an EtherCAT master board and sends single
 * requests through the board's mailbox. The alarm thread reads input images into in_ and releases
 * sem_; rtc_loop runs run_cycles, which waits on sem_, picks the cycle's targets and calls
 * ReadWriteIOData to write outputs and, on cycle 0 of a tick, decode inputs. On the tick thread,
 * staubli_tick copies the decoded positions to the controller's axes and computes the next tick's
 * cycle targets. The mutex m_ guards the arrays these threads share, while requests and link state
 * are atomics. start() must succeed before any cycle runs.
 */
#include "root/hardware/robots/staubli_robot.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/engine_error.h"
#include "common/le_bytes.h"
#include "common/movedata.h"
#include "platform/rtk/catalogue.h"
#include "platform/rtk/thread.h"
#include "root/core/commands/downloads_commands.h"
#include "root/core/commands/run_commands.h"
#include "root/core/plan/core_planner.h"
#include "root/core/process/serial_threads.h"
#include "root/core/process/shell.h"
#include "root/core/state/controller_log.h"
#include "root/curves/cseg.h"
#include "root/curves/mimic_state.h"
#include "root/hardware/robots/kuka_robot.h"

namespace tavix::hw {

namespace {

constexpr int kAlarmPriority = 0;
constexpr std::size_t kAlarmStack = 2048;
constexpr const char* kAlarmThread = "Alarm Thread";
constexpr std::uint32_t kIoTimeoutMs = 1;
// A failed robot_io_read makes up to ten tries, each with a 1 ms timeout and then a pause of 3
// kernel ticks.
constexpr int kIoTries = 10;
constexpr std::uint64_t kIoRetryPause = 3;   // kernel ticks
constexpr std::uint64_t kAlarmPause = 5;     // kernel ticks
// When no answer comes, SendRecv sleeps 25 ticks once and 20 ticks nine times, 205 ticks in all,
// on top of the time spent in get_packet.
constexpr std::uint64_t kMailboxFirstPause = 25;
constexpr std::uint64_t kMailboxPause = 20;
constexpr int kMailboxTries = 10;
constexpr std::uint32_t kPutTimeoutMs = 2;
constexpr std::uint32_t kStartCommand = 0x2F34;
constexpr std::uint32_t kSlaveHandlesCommand = 0x2F08;
constexpr std::uint32_t kSlaveDiagCommand = 0x2F0A;
constexpr std::uint32_t kSlaveDiagTimeoutMs = 5000;
constexpr std::uint32_t kBusStateTimeoutMs = 1000;
// The tests are strictly greater, so level 5 is the first that writes the extra lines.
constexpr int kDebugLevel = 4;  // lines kept for levels above this
constexpr std::uint32_t kSdoUpload = 0x650006;
constexpr std::uint32_t kSdoDownload = 0x650008;
constexpr std::uint32_t kScalingObject = 0x608F;
constexpr std::uint32_t kDiagObject = 0x10F3;
constexpr std::size_t kDiagHead = 26;
constexpr std::size_t kDiagText = 256;

// An entry is a 4-byte little-endian slot, so the 160 bytes hold entries 0 to 39; the index is not
// checked here.
void put_i32(std::span<std::uint8_t, 160> out, std::size_t entry, std::int32_t v) {
  store_u32le(out.data() + 4 * entry, static_cast<std::uint32_t>(v));
}
void put_f32(std::span<std::uint8_t, 160> out, std::size_t entry, float v) {
  store_f32le(out.data() + 4 * entry, v);
}

}  // namespace

int robot_cycles_per_tick(float tick_ms, bool log) {
  // The fraction is cut off, so a tick of 10.5 ms counts as 10 and is logged, because 10.0 differs
  // from 10.5.
  const int whole = static_cast<int>(tick_ms);
  if (log && (static_cast<float>(whole) != tick_ms || whole % kRobotCycleMs != 0)) {
    root::logmsg("Error: milliseconds per tick is %4.3f but the robot needs %d milliseconds for each cycle\n",
                 static_cast<double>(tick_ms), kRobotCycleMs);
  }
  // At least one cycle, even for a tick shorter than a robot cycle: with 0 the outer loop in
  // run_cycles would spin without ever waiting on sem_.
  return std::max(1, whole / kRobotCycleMs);
}

// A failed eventfd leaves a negative descriptor. Each use checks for that, and rtc_loop then
// notices a start through its 1000 ms poll timeout instead.
StaubliRobot::StaubliRobot(rtk::Clock& clock) : clock_(clock), wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// The alarm thread works on this object's members, so it is told to stop and joined before
// anything is released. The thread inside rtc_loop is not joined here; its owner must have ended
// it first.
StaubliRobot::~StaubliRobot() {
  stop();
  if (alarm_) alarm_->join();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

// Takes ownership of the master. The pointer is swapped without a lock, so this belongs before
// start(), while no other thread uses master_.
void StaubliRobot::set_master(std::unique_ptr<ecat::Master> master) { master_ = std::move(master); }

// The scale turns a joint position into drive counts; 0 means none has been read yet. The lock is
// needed because robot_data writes the scales while other threads read them. j must be a valid
// joint index.
double StaubliRobot::scale(int j) const {
  std::lock_guard<std::mutex> g(m_);
  return scale_[static_cast<std::size_t>(j)];
}

// Hands the code back so that a caller can log and return in one statement.
std::uint32_t StaubliRobot::io_error(const char* what, std::uint32_t e) {
  root::logmsg("%s", what);
  root::logmsg("Error: 0x%X, <%s>\r\n", e, ecat::error_text(e));
  return e;
}

// Returns 0 only when the channel is open and the start command was answered without error. If
// that command fails, the channel is closed again at the end.
int StaubliRobot::ethercat_init() {
  if (!master_ || master_->driver_open() != ecat::kOk) {
    root::logmsg("Failed to open to driver for the Hilcher Ethercat Board  cifdrv.rta not started?\n");
    return kEthercatFailed;
  }
  ecat::DriverInfo info;
  if (const std::uint32_t e = master_->driver_information(info); e != ecat::kOk) {
    (void)io_error("", e);
    return kEthercatFailed;
  }
  // Forces a terminator, so that %s stops inside the array even when the driver filled it
  // completely.
  info.version.back() = '\0';
  root::logmsg("Driver Version: %s\r\n", info.version.data());
  // The last board found is the one used; each board's channels are listed.
  for (std::uint32_t b = 0;; ++b) {
    std::string name;
    if (master_->enum_board(b, name) != ecat::kOk) break;
    board_ = name;
    for (std::uint32_t c = 0;; ++c) {
      // The first code other than kOk ends the channel list; kErrNoMoreChannels is the normal end
      // and is not logged.
      const std::uint32_t e = master_->enum_channel(b, c);
      if (e == ecat::kOk) continue;
      if (e != ecat::kErrNoMoreChannels) root::logmsg("Error during xDriverEnumChannels(): Channel %u\r\n", c);
      break;
    }
  }
  ecat::Channel ch = 0;
  std::uint32_t e = master_->channel_open(board_, 0, ch);
  if (e == ecat::kOk) {
    // Must come before SendRecv, which takes the channel from channel_ and refuses to send while
    // it is 0.
    channel_.store(ch);
    packet_id_ = 0;
    ecat::Packet p;
    p.cmd = kStartCommand;
    p.len = 20;
    p.data[0] = 5;
    p.data[4] = 4;
    e = SendRecv(p);
  }
  if (e == ecat::kOk) {
    root::logmsg("Inited the Hilscher EtherCat connection successfully\n");
    // The results of these diagnostic calls are dropped on purpose: a failure in them does not
    // fail the start.
    if (log_level_.load() > kDebugLevel) {
      // What the master sees of the bus and of each slave on it.
      (void)test_channel();
      std::vector<std::uint32_t> handles;
      if (slave_handles(handles) == ecat::kOk) {
        for (const std::uint32_t h : handles) (void)getSlaveDiag(h);
      }
    }
    return 0;
  }
  root::logmsg("Failed to init the Hilscher EtherCat connection. Code %x\n", e);
  // The exchange yields the old channel and clears it in one step, so no other thread can go on to
  // use or close it again. It yields 0 when channel_open itself failed, and then there is nothing
  // to close.
  if (const ecat::Channel open = channel_.exchange(0); open != 0) master_->channel_close(open);
  return kEthercatFailed;
}

int StaubliRobot::start(float tick_ms) {
  if (type_.load() == kRobotStaubli) return 0;  // one robot link a run: the running one stays
  const int r = ethercat_init();
  if (r != 0) {
    root::logmsg("Ethercat Init Failed - potentially fatal %d\n", r);
    return kEthercatFailed;
  }
  tick_ms_.store(tick_ms);
  // The link counts as lost until the first exchange on cycle 0 clears this, so staubli_tick lets
  // the demand follow the robot until then.
  lost_.store(1);
  misses_.store(0);
  // Set before started_: rtc_loop clears started_ and tests type_ in one condition, so with the
  // order reversed it could use up the start signal while type_ was not set yet, and the cycles
  // would never run.
  type_.store(kRobotStaubli);
  started_.store(true);
  // Wakes rtc_loop from its poll, which would otherwise notice the start only after up to a
  // second.
  if (wake_fd_ >= 0) {
    const std::uint64_t one = 1;
    (void)::write(wake_fd_, &one, sizeof one);
  }
  return 0;
}

// ---- Mailbox. ----

std::uint32_t StaubliRobot::SendRecv(ecat::Packet& p, std::uint32_t get_timeout_ms, bool* refused) {
  // Lets the caller tell an answer that carries an error state from a failed transfer; both come
  // back as a code other than kOk.
  if (refused != nullptr) *refused = false;
  // Held from the send to the end of the last try, pauses included, so that no other request can
  // take this one's answer. A call can therefore block for a long time; the callers here make it
  // without holding m_, which the cyclic exchange needs.
  std::lock_guard<std::mutex> g(mailbox_);
  const ecat::Channel ch = channel_.load();
  if (!master_ || ch == 0) return ecat::kErrChannelNotOpen;
  p.dest = ecat::kChannelMailbox;
  // A new number for each request lets the check below drop a late answer to an earlier request
  // that had already timed out.
  p.id = ++packet_id_;
  if (const std::uint32_t e = master_->put_packet(ch, p, kPutTimeoutMs); e != ecat::kOk) {
    root::logmsg("ECat xChannelPutPacket failed %8x\n", e);
    return e;
  }
  std::uint32_t result = ecat::kErrNoPacket;
  for (int attempt = 1; attempt <= kMailboxTries; ++attempt) {
    clock_.sleep_ticks(attempt == 1 ? kMailboxFirstPause : kMailboxPause);
    ecat::Packet c;
    const std::uint32_t e = master_->get_packet(ch, c, get_timeout_ms);
    if (e != ecat::kOk) {
      root::logmsg("ECat xChannelGetPacket failed %8x - %s- try #%d\n", e, ecat::error_text(e), attempt);
      // Only an empty mailbox is worth another try; any other error ends the request at once.
      if (e != ecat::kErrNoPacket) return e;
      result = e;
      continue;
    }
    // An answer carries the request's command with the lowest bit set: 0x2F34 is answered by
    // 0x2F35, and masking that bit gives 0x2F34 again. Request commands must therefore be even.
    if ((c.cmd & ~1u) != p.cmd) {
      root::logmsg("SendRecv: Packet error received: state  %8x\n", c.state);
      result = ecat::kErrGetPacket;
      continue;
    }
    if (c.src != p.src || c.src_id != p.src_id || c.id != p.id) {
      root::logmsg("SendRecv: Not my packet %8x\n", c.id);
      result = ecat::kErrGetPacket;
      continue;
    }
    // Looked at only after command, source and id have matched, so the error state of a stray
    // packet is not taken for this request's result.
    if (c.state != ecat::kOk) {
      root::logmsg("Error: 0x%X, <%s>\r\n", c.state, ecat::error_text(c.state));
      root::logmsg("SendRecv: Packet error received: state  %8x\n", c.state);
      if (refused != nullptr) *refused = true;
      return c.state;
    }
    // The answer replaces the request in the caller's packet; on failure the packet still holds
    // the request.
    p = c;
    return ecat::kOk;
  }
  // All tries are used up: the code belongs to the last one, either no packet or a packet that was
  // not the answer.
  return result;
}

// On entry *len is the room in data, on success the number of bytes copied; on failure both stay
// untouched. The request is three little-endian words: station, index and sub-index.
std::uint32_t StaubliRobot::sdo_upload(std::uint32_t station, std::uint32_t index, std::uint32_t sub,
                                       std::uint32_t* len, std::uint8_t* data) {
  ecat::Packet p;
  p.cmd = kSdoUpload;
  p.len = 12;
  store_u32le(p.data.data(), station);
  store_u32le(p.data.data() + 4, index);
  store_u32le(p.data.data() + 8, sub);
  if (const std::uint32_t e = SendRecv(p); e != ecat::kOk) return e;
  // The length stands at byte 52 of the packet, the bytes from byte 56.
  const std::uint32_t n = p.len >= 16 ? load_u32le(p.data.data() + 12) : 0;
  // The length must fit both the caller's room and the bytes that really arrived after the 16-byte
  // head. The min keeps the unsigned subtraction from wrapping: a 10-byte answer gives 10 - 10 =
  // 0, a 20-byte one gives 4.
  if (n > *len || n > p.len - std::min<std::uint32_t>(p.len, 16)) return ecat::kErrBufferTooShort;
  std::memcpy(data, p.data.data() + 16, n);
  *len = n;
  return ecat::kOk;
}

// Same head as the upload, followed by the length and the bytes, so a one-byte write has a packet
// length of 17. With len 0, data is not touched and may be null.
std::uint32_t StaubliRobot::sdo_download(std::uint32_t station, std::uint32_t index, std::uint32_t sub,
                                         std::uint32_t len, const std::uint8_t* data) {
  // Checked before 16 + len is formed, so neither the sum nor the copy below can overflow.
  if (len > ecat::kPacketData - 16) return ecat::kErrBufferTooShort;
  ecat::Packet p;
  p.cmd = kSdoDownload;
  p.len = 16 + len;
  store_u32le(p.data.data(), station);
  store_u32le(p.data.data() + 4, index);
  store_u32le(p.data.data() + 8, sub);
  store_u32le(p.data.data() + 12, len);
  if (len > 0) std::memcpy(p.data.data() + 16, data, len);
  return SendRecv(p);
}

// v changes only when the drive delivers a byte. The log shows codes 32 to 126 as characters and
// others as a dot.
std::uint32_t StaubliRobot::sdo_upload_byte(std::uint32_t station, std::uint32_t index, std::uint32_t sub,
                                            std::uint8_t& v) {
  std::uint32_t n = 1;
  const std::uint32_t e = sdo_upload(station, index, sub, &n, &v);
  if (e == ecat::kOk) {
    root::logmsg("Byte we got was %d %c\n", v, v >= 32 && v < 127 ? v : '.');
  } else if (e == ecat::kErrNoPacket) {
    root::logmsg("ECatMasterDev_SdoUpload Byte failed %8x DevGetNoPacket\n", e);
  } else {
    root::logmsg("ECatMasterDev_SdoUpload Byte failed %8x\n", e);
  }
  return e;
}

std::uint32_t StaubliRobot::sdo_download_byte(std::uint32_t station, std::uint32_t index, std::uint32_t sub,
                                              std::uint8_t v) {
  const std::uint32_t e = sdo_download(station, index, sub, 1, &v);
  if (e == ecat::kOk) {
    root::logmsg("Byte we put was %d %c\n", v, v >= 32 && v < 127 ? v : '.');
  } else if (e == ecat::kErrNoPacket) {
    root::logmsg("ECatMasterDev_SdoDownload Byte failed %8x DevGetNoPacket\n", e);
  } else {
    root::logmsg("ECatMasterDev_SdoDownload Byte failed %8x\n", e);
  }
  return e;
}

// v is written only on success. An object longer than 4 bytes is refused by sdo_upload, because n
// gives the room in b.
std::uint32_t StaubliRobot::sdo_upload_int(std::uint32_t station, std::uint32_t index, std::uint32_t sub,
                                           std::int32_t& v) {
  std::array<std::uint8_t, 4> b{};
  std::uint32_t n = 4;
  const std::uint32_t e = sdo_upload(station, index, sub, &n, b.data());
  if (e != ecat::kOk) {
    root::logmsg("ECatMasterDev_SdoUpload Int failed %8x\n", e);
    return e;
  }
  v = load_i32le(b.data());  // a shorter object reads with zeros above its bytes
  return ecat::kOk;
}

// Returns sub-index 2 divided by sub-index 1 of the joint's scaling object, or 0.0 when there is
// no usable scale. Answers of 4 for sub-index 1 and 1000 for sub-index 2 give 250.
double StaubliRobot::robot_axis_scaling(int joint) {
  // Each joint's objects lie 0x800 above those of the joint before: joint 0 uses 0x608F, joint 2
  // uses 0x708F.
  const std::uint32_t index = kScalingObject + 0x800u * static_cast<std::uint32_t>(joint);
  std::int32_t increments = 0, revolutions = 0;
  if (sdo_upload_int(kStaubliStation, index, 1, increments) != ecat::kOk ||
      sdo_upload_int(kStaubliStation, index, 2, revolutions) != ecat::kOk) {
    root::logmsg("Failed to get scaling\n\n");
    return 0.0;
  }
  if (increments == 0) return 0.0;  // a drive without encoder increments gives no scale
  return static_cast<double>(revolutions) / static_cast<double>(increments);
}

void StaubliRobot::robot_diag_messages(bool only_new) {
  std::uint8_t v = 0;
  if (only_new) {
    if (sdo_upload_byte(kStaubliStation, kDiagObject, 4, v) == ecat::kOk && v == 0) {
      root::logmsg("No new messages\n");
    }
  }
  // The value read here is itself the sub-index under which robot_diag_message fetches the
  // message.
  if (sdo_upload_byte(kStaubliStation, kDiagObject, 2, v) != ecat::kOk) return;
  root::logmsg("New Message: #%d \n", v);
  robot_diag_message(v);
}

// Uploads message n, logs it and then writes n to sub-index 3 of the same object. That write is
// skipped when the upload failed or was shorter than the head.
void StaubliRobot::robot_diag_message(int n) {
  root::logmsg("Read the Diag Message Packet Size %d \n", static_cast<int>(kDiagHead));
  // A drive hands the whole message at once: its head (code, flags with the
  // text size in the low 12 bits, text id, time stamp), then its text.
  std::array<std::uint8_t, kDiagHead + kDiagText + 1> b{};
  // The upload may fill all of b but its last byte, which stays free for the terminator set below.
  std::uint32_t got = kDiagHead + kDiagText;
  if (sdo_upload(kStaubliStation, kDiagObject, static_cast<std::uint32_t>(n), &got, b.data()) != ecat::kOk ||
      got < kDiagHead) {
    root::logmsg("ECatMasterDev_SdoUpload %d data failed %8x\n", n, ecat::kErrBufferTooShort);
    return;
  }
  const std::uint32_t code = load_u32le(b.data());
  const std::uint16_t flags = load_u16le(b.data() + 4);
  const std::uint16_t dev = load_u16le(b.data() + 6);
  // The text size the drive states is capped by the buffer and by what arrived. Flags 0x2010 mean
  // type 2 and 16 bytes of text, so 26 + 16 = 42; if only 30 bytes came, size is 30.
  const std::size_t size = std::min<std::size_t>({kDiagHead + (flags & 0x0FFFu), kDiagHead + kDiagText, got});
  root::logmsg("Message %d is Code %x Diag type %d Message Size %d Dev. %x \n", n, code, flags >> 12,
               static_cast<int>(size), dev);
  b[size] = 0;
  root::logmsg("Msg %d: %s\n", n, reinterpret_cast<const char*>(b.data() + kDiagHead));
  (void)sdo_download_byte(kStaubliStation, kDiagObject, 3, static_cast<std::uint8_t>(n));
}

std::uint32_t StaubliRobot::slave_handles(std::vector<std::uint32_t>& handles, std::size_t max) {
  // Cleared first, so the list is empty after any failure and never holds handles from an earlier
  // call.
  handles.clear();
  ecat::Packet p;
  p.cmd = kSlaveHandlesCommand;
  p.len = 0;
  if (const std::uint32_t e = SendRecv(p); e != ecat::kOk) {
    root::logmsg("Error in transfering packet (Request for Slave Handles) \n");
    return e;
  }
  // The answer is a plain row of 4-byte handles: 12 bytes give three. The bound on p.len keeps the
  // loop below inside the packet.
  if (p.len % 4 != 0 || p.len > p.data.size()) return ecat::kErrInvalidPacket;
  const std::size_t n = p.len / 4;
  if (n > max) return ecat::kErrBufferTooShort;
  for (std::size_t i = 0; i < n; ++i) handles.push_back(load_u32le(p.data.data() + 4 * i));
  return ecat::kOk;
}

std::uint32_t StaubliRobot::getSlaveDiag(std::uint32_t handle) {
  ecat::Packet p;
  p.cmd = kSlaveDiagCommand;
  p.len = 4;
  store_u32le(p.data.data(), handle);
  bool refused = false;
  if (const std::uint32_t e = SendRecv(p, kSlaveDiagTimeoutMs, &refused); e != ecat::kOk) {
    if (refused) root::logmsg("Error during getSlaveDiag(): State : 0x%08X\n", e);
    else root::logmsg("Error in transfering packet (Request for ConnectionInfo) \n");
    return e;
  }
  // The fields below are read at fixed offsets, so only an answer of exactly the expected size is
  // decoded.
  if (p.len != ecat::kSlaveDiagSize) {
    root::logmsg("Error during getSlaveDiag(): unexpected length: %d\n", static_cast<int>(p.len));
    return ecat::kErrInvalidPacket;
  }
  const std::uint8_t* d = p.data.data();
  // One byte longer than the name field and zero-filled, so the text ends even when the name uses
  // the whole field.
  char name[ecat::kSlaveDiagNameBytes + 1] = {};
  std::memcpy(name, d + ecat::kSlaveDiagName, ecat::kSlaveDiagNameBytes);
  root::logmsg("ulHandle:\t\t %d\n", static_cast<int>(load_u32le(d + ecat::kSlaveDiagHandle)));
  root::logmsg("ulStationAddress:\t %d \n", static_cast<int>(load_u32le(d + ecat::kSlaveDiagStation)));
  root::logmsg("ulAutoIncAddress:\t %d \n", static_cast<int>(load_u32le(d + ecat::kSlaveDiagAutoInc)));
  root::logmsg("ulCurrentState:\t\t %d \n", static_cast<int>(load_u32le(d + ecat::kSlaveDiagState)));
  root::logmsg("ulLastError:\t\t %d \n", static_cast<int>(load_u32le(d + ecat::kSlaveDiagLastError)));
  root::logmsg("szSlaveName:\t\t %s \n", name);
  root::logmsg("%s", load_u32le(d + ecat::kSlaveDiagEmergency) != 0 ? "Emergency REPORTED\n" : "no Emergency reported\n");
  return ecat::kOk;
}

std::uint32_t StaubliRobot::test_channel() {
  root::logmsg("\n--- Test Channel Functions ---\r\n");
  root::logmsg("Test xChannelBusState(), CIFX_BUS_STATE_GETSTATE \r\n");
  const ecat::Channel ch = channel_.load();
  std::uint32_t state = 0;
  const std::uint32_t e =
      master_ && ch != 0 ? master_->bus_state(ch, ecat::kBusStateGet, state, kBusStateTimeoutMs) : ecat::kErrChannelNotOpen;
  if (e != ecat::kOk) return io_error("", e);
  // position_dump prints this stored value, not a fresh reading; a failed query keeps the one
  // before.
  bus_state_.store(state);
  root::logmsg("BUS State = 0x%.8X \r\n", state);
  return ecat::kOk;
}

// Copies the shared arrays under m_ and logs after releasing it, so that slow logging does not
// hold up the exchange. It must not be called with m_ held, because the mutex is not recursive.
void StaubliRobot::position_dump() {
  std::array<std::int32_t, kStaubliJoints> f{}, r{};
  std::array<float, kStaubliJoints> back{}, axis{};
  std::array<unsigned, kStaubliJoints> st{};
  {
    std::lock_guard<std::mutex> g(m_);
    f = target_sent_;
    r = actual_read_;
    for (std::size_t j = 0; j < kStaubliJoints; ++j) {
      back[j] = scale_[j] != 0.0 ? static_cast<float>(static_cast<double>(r[j]) / scale_[j]) : 0.0f;
      axis[j] = axis_read_[j];
      st[j] = status_[j] & 0xFFu;
    }
  }
  const auto u = [](std::int32_t v) { return static_cast<unsigned>(v); };
  const auto d = [](float v) { return static_cast<double>(v); };
  root::logmsg("Tavix Pos Int %d %d %d %d %d %d  \n", f[0], f[1], f[2], f[3], f[4], f[5]);
  root::logmsg("Robot Pos Int %d %d %d %d %d %d  \n", r[0], r[1], r[2], r[3], r[4], r[5]);
  root::logmsg("F: %08x %08x %08x %08x %08x %08x\n", u(f[0]), u(f[1]), u(f[2]), u(f[3]), u(f[4]), u(f[5]));
  root::logmsg("R: %08x %08x %08x %08x %08x %08x\n", u(r[0]), u(r[1]), u(r[2]), u(r[3]), u(r[4]), u(r[5]));
  root::logmsg("F %010d %010d %010d %010d %010d %010d\n", f[0], f[1], f[2], f[3], f[4], f[5]);
  root::logmsg("R %010d %010d %010d %010d %010d %010d\n", r[0], r[1], r[2], r[3], r[4], r[5]);
  root::logmsg("Back  Pos %8.4f %8.4f %8.4f %8.4f %8.4f %8.4f  \n", d(back[0]), d(back[1]), d(back[2]), d(back[3]),
               d(back[4]), d(back[5]));
  root::logmsg("Robot Pos %8.4f %8.4f %8.4f %8.4f %8.4f %8.4f  \n", d(axis[0]), d(axis[1]), d(axis[2]), d(axis[3]),
               d(axis[4]), d(axis[5]));
  root::logmsg("St0 %02x St1 %02x St2 %02x St3 %02x St4 %02x St5 %02x -- NWState:0x%02x %d %d\n", st[0], st[1], st[2],
               st[3], st[4], st[5], bus_state_.load() & 0xFFu, misses_.load(), lost_.load());
}

// ---- The robot data command. ----

std::int16_t StaubliRobot::robot_data(int code, std::span<std::uint8_t, 160> out) {
  // Stays 0 except for codes above 7, which give 2. Codes without a case, such as 0 or 4, just
  // fetch the data below.
  std::int16_t status = 0;
  switch (code) {
    // Codes 1 to 3 only leave a request; ReadWriteIOData picks it up on cycle 0 of a tick, so the
    // control words returned below may not show it yet.
    case 1: enable_req_.store(true); break;
    case 2: disable_req_.store(true); break;
    case 3: fault_req_.store(true); break;
    case 5:
      for (int j = 0; j < kStaubliJoints; ++j) {
        // Makes up to two mailbox requests, so it runs before m_ is taken. A joint whose scale
        // cannot be read keeps the one it had.
        const double sc = robot_axis_scaling(j);
        if (sc == 0.0 || !std::isfinite(sc)) continue;
        {
          std::lock_guard<std::mutex> g(m_);
          scale_[static_cast<std::size_t>(j)] = sc;
        }
        root::logmsg("Robot scale axis %d set to %6.3f\n", j, sc);
      }
      break;
    case 6: robot_diag_messages(true); break;
    case 7: robot_diag_messages(false); break;
    default:
      if (code > 7) {
        root::logmsg("Illegal code %d for GetRobot Data\n", code);
        status = 2;
      }
      break;
  }
  std::lock_guard<std::mutex> g(m_);
  // Entries 1 to 6 are status, 7 to 12 control words, 13 to 18 robot-side positions and 19 to 24
  // axis positions. For j = 2 the axis position is entry 21, at byte 84. Entry 0 and those above
  // 24 are not written.
  for (std::size_t j = 0; j < kStaubliJoints; ++j) {
    put_i32(out, 1 + j, status_[j]);
    put_i32(out, 7 + j, cw_[j].load());
    put_f32(out, 13 + j, sent_[j]);
    put_f32(out, 19 + j, axis_read_[j]);
  }
  return status;
}

// The offset applies to joint 0 alone: it is added to the target on the way out and taken off the
// reading on the way in. A change while the robot is driven therefore shifts joint 0's target at
// the next cycle.
void StaubliRobot::set_robot_mount(std::int32_t mount) {
  mount_offset_.store(mount == 1 ? 90.0f : mount == 2 ? -90.0f : 0.0f);
}

// ---- "RTC Timer" and "Alarm Thread". ----

bool StaubliRobot::robot_io_read() {
  const ecat::Channel ch = channel_.load();
  if (!master_ || ch == 0) return false;
  // The board fills a local copy, which goes to in_ under the lock, so m_ is not held while
  // waiting for the board.
  std::array<std::uint8_t, kStaubliInputs> b{};
  for (int k = 1; k <= kIoTries; ++k) {
    const std::uint32_t e = master_->io_read(ch, 0, 0, b, kIoTimeoutMs);
    if (e == ecat::kOk) {
      {
        std::lock_guard<std::mutex> g(m_);
        in_ = b;
      }
      if (link_error_.exchange(false)) root::logmsg("R: Staubli robot inputs back after a silence\n");
      if (log_level_.load() > kDebugLevel) root::logmsg("Good packet after %d counts %d\n", k, static_cast<int>(ch));
      return true;
    }
    // A closed channel will not recover by waiting, so the remaining tries are skipped.
    if (e == ecat::kErrChannelNotOpen) break;
    if (stop_.load()) return false;
    clock_.sleep_ticks(kIoRetryPause);
  }
  // Once a silence, not every 13 ms of it.
  if (!link_error_.exchange(true)) {
    root::logmsg("No Good packet after %d counts Device ID: %d\n", kIoTries, static_cast<int>(ch));
  }
  return false;
}

void StaubliRobot::alarm_loop() {
  while (!stop_.load() && !rtk::stop_requested() && type_.load() == kRobotStaubli) {
    // One release for each image read; this is what paces run_cycles. Without it that loop counts
    // a miss.
    if (robot_io_read()) (void)sem_.release(1);
    if (channel_.load() == 0) clock_.sleep_ticks(10 * kAlarmPause);  // no channel: nothing to read
    clock_.sleep_ticks(kAlarmPause);
  }
}

void StaubliRobot::robot_cycle_targets(int c) {
  std::lock_guard<std::mutex> g(m_);
  // Cycles number from 1. A tick with more than five cycles holds the fifth target: c = 7 gives k
  // = 4, the same as c = 5.
  const auto k = static_cast<std::size_t>(std::clamp(c, 1, 5) - 1);
  for (std::size_t j = 0; j < kStaubliJoints; ++j) {
    // A joint that is not driven keeps its last command instead of taking a stale target.
    if ((driven_ & (1u << j)) != 0) command_[j] = cycle_target_[j][k];
  }
}

void StaubliRobot::miss() {
  const int n = misses_.fetch_add(1) + 1;
  // The exchange reports a loss once, when lost_ turns from 0 to 1. After a start lost_ is already
  // 1, so a robot that never answered is not reported here.
  if (n >= kStaubliLostAfter && lost_.exchange(1) == 0) {
    root::logmsg("R: Staubli robot lost after %d missed cycles\n", n);
    position_dump();
  }
}

void StaubliRobot::ReadWriteIOData(int c) {
  const ecat::Channel ch = channel_.load();
  std::array<std::uint8_t, kStaubliOutputs> out{};
  {
    std::lock_guard<std::mutex> g(m_);
    for (std::size_t j = 0; j < kStaubliJoints; ++j) {
      // Counts up on each write, so that successive output images differ even when the target
      // stands still.
      ++counter_[j];
      const float offset = j == 0 ? mount_offset_.load() : 0.0f;
      // The reading below undoes this in reverse order. Command 10 with gain -1 and offset 90
      // sends 80, and (80 - 90) / -1 gives 10 again.
      sent_[j] = command_[j] * gain_[j] + offset;
      // Computed in double, as float cannot hold large counts exactly. The 2.0e9 bound below lies
      // under the int32 limit of 2147483647, so the conversion cannot overflow.
      const double t = static_cast<double>(sent_[j]) * scale_[j];
      // A joint without scale is not driven; a target outside the drive's
      // counts is not sent.
      const std::int32_t target =
          (scale_[j] != 0.0 && std::isfinite(t) && std::fabs(t) < 2.0e9) ? static_cast<std::int32_t>(std::lround(t)) : 0;
      target_sent_[j] = target;
      // Each joint takes 8 bytes: counter at 0, control word at 2, target at 4. Joint index 3
      // starts at byte 24.
      store_u16le(out.data() + 8 * j, counter_[j]);
      store_u16le(out.data() + 8 * j + 2, cw_[j].load());
      store_i32le(out.data() + 8 * j + 4, target);
    }
  }
  if (!master_ || ch == 0) {
    root::logmsg("Null Ethercat hDevice. Fatal, turning off Remote Robot\n");
    root::logmsg("W: No Ethercat Comms. Fatal, turning off Remote Robot\n Check Hilcher Card is properly installed and running");
    // Any value other than kRobotStaubli ends both run_cycles and alarm_loop; -1 also makes
    // run_cycles log the reason.
    type_.store(-1);
    return;
  }
  if (const std::uint32_t e = master_->io_write(ch, 0, 0, out, kIoTimeoutMs); e != ecat::kOk) {
    root::logmsg("ReadWriteIOData(): Writing OUTPUT data failed, Error: 0x%X\r\n", e);
    root::logmsg("Error: 0x%X, <%s>\r\n", e, ecat::error_text(e));
    link_error_.store(true);
    // A channel the card closed stays closed: the next cycle ends the robot.
    if (e == ecat::kErrChannelNotOpen) channel_.store(0);
  }
  // Requests and readings are handled once a tick; in the other cycles they stay pending.
  if (c != 0) return;
  // All three requests are taken together, so one that loses below is dropped, not postponed:
  // enable wins over disable, and disable over reset.
  const bool enable = enable_req_.exchange(false);
  const bool disable = disable_req_.exchange(false);
  const bool reset = fault_req_.exchange(false);
  std::lock_guard<std::mutex> g(m_);
  for (std::size_t j = 0; j < kStaubliJoints; ++j) {
    std::uint16_t w = cw_[j].load();
    if (enable) {
      w |= 0x0008;
      off_cycles_ = 0;
    } else if (disable) {
      w = 0;
    } else if (reset) {
      // Replaces the whole word. For a joint whose axis is off, the step below clears the two
      // lowest bits and leaves 0x0088.
      w = 0x008B;
    }
    // Switched on with voltage while the joint's axis is on (and the joint
    // has a scale to be driven by).
    if (axis_on_[j].load() == 1 && scale_[j] != 0.0) w |= 0x0003;
    else w &= static_cast<std::uint16_t>(~0x0003u);
    // The output image has already been written, so this word goes out with the next cycle.
    cw_[j].store(w);
  }
  for (std::size_t j = 0; j < kStaubliJoints; ++j) {
    // Each joint takes 11 bytes, with the status at 1 and the position at 3. Joint index 2 starts
    // at byte 22, so its position is at byte 25.
    const std::uint8_t* p = in_.data() + 11 * j;
    status_[j] = load_u16le(p + 1);
    const std::int32_t actual = load_i32le(p + 3);
    actual_read_[j] = actual;
    if (scale_[j] != 0.0) {
      const float offset = j == 0 ? mount_offset_.load() : 0.0f;
      // From here until the next write, sent_ holds the measured position with gain and mount
      // offset still in it; robot_data returns this value.
      sent_[j] = static_cast<float>(static_cast<double>(actual) / scale_[j]);
      axis_read_[j] = gain_[j] != 0.0f ? (sent_[j] - offset) / gain_[j] : 0.0f;
    }
    limit_[j] = (status_[j] & 0x0800) != 0;
    if (axis_on_[j].load() != 1) {
      following_[j] = false;
      // One counter serves all joints, so six axes that are off add 6 in a single pass. An enable
      // request sets it back to 0.
      ++off_cycles_;
    } else {
      following_[j] = (status_[j] & 0x1000) != 0;
    }
  }
  // Looking at joint 0 is enough, because enable and disable requests treat bit 0x0008 alike in
  // all control words.
  if (off_cycles_ > kStaubliOffCycles && (cw_[0].load() & 0x0008) != 0) {
    for (auto& w : cw_) w.store(static_cast<std::uint16_t>(w.load() & ~0x0008u));
  }
  // Tells staubli_tick that axis_read_ holds a new reading, which it uses once.
  fresh_ = true;
  lost_.store(0);
  misses_.store(0);
}

void StaubliRobot::run_cycles() {
  int cycles = 0;
  // Matches no real tick length, so the cycle count is worked out on the first pass; later it is
  // redone only when staubli_tick stores a different length.
  float cycles_for = -1.0f;
  std::string error;
  std::unique_ptr<rtk::RtThread> t =
      rtk::RtThread::create(kAlarmThread, kAlarmPriority, kAlarmStack, [this] { alarm_loop(); }, error);
  if (!t) {
    root::logmsg("Z: Cannot create the robot's %s: %s\n", kAlarmThread, error.c_str());
    type_.store(-1);
    return;
  }
  alarm_ = std::move(t);
  if (root::shell().dir) (void)root::shell().dir->catalog(kAlarmThread, alarm_);
  while (type_.load() == kRobotStaubli && !stop_.load() && !rtk::stop_requested()) {
    const float tick = tick_ms_.load();
    if (tick != cycles_for) {
      cycles = robot_cycles_per_tick(tick, true);
      cycles_for = tick;
      root::logmsg("Created the RTC Timer alarm. Robot runs %d cycles per tick tick is %4.2f ms\n", cycles,
                   static_cast<double>(tick));
    }
    for (int c = 0; c < cycles && type_.load() == kRobotStaubli; ++c) {
      // Set before the wait, so the tick comes due even when this cycle is a miss and the
      // controller keeps ticking without the robot.
      if (c == cycles - 1) tick_due_.store(true);  // the tick loop runs the next tick
      // The bus brings an input image each cycle; two cycles without one
      // are a miss (and no exchange).
      if (!sem_.wait(2 * kRobotCycleMs)) {
        miss();
        continue;
      }
      robot_cycle_targets(c + 1);
      ReadWriteIOData(c);
    }
  }
  if (type_.load() == -1) root::logmsg("Staubli Robot Loop ended - No Ethercat device?\n");
  // Leaves no tick pending from a loop that has ended.
  tick_due_.store(false);
}

void StaubliRobot::rtc_loop() {
  while (!stop_.load() && !rtk::stop_requested()) {
    // The exchange uses up the start signal, so each successful start() leads to at most one run
    // of the cycles.
    if (started_.exchange(false) && type_.load() == kRobotStaubli) {
      run_cycles();
      continue;
    }
    pollfd fds[2] = {{rtk::stop_event_fd(), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    (void)::poll(fds, wake_fd_ >= 0 ? 2 : 1, 1000);
    // The eventfd stays readable until it is read; without this the next poll would return at
    // once, again and again.
    if (wake_fd_ >= 0 && (fds[1].revents & POLLIN) != 0) {
      std::uint64_t v = 0;
      (void)::read(wake_fd_, &v, sizeof v);
    }
  }
}

// Only sets the flag and wakes rtc_loop; it does not wait for any thread to end.
void StaubliRobot::stop() {
  stop_.store(true);
  if (wake_fd_ >= 0) {
    const std::uint64_t one = 1;
    (void)::write(wake_fd_, &one, sizeof one);
  }
}

// ---- Tick thread. ----

void StaubliRobot::staubli_tick(root::CoreState& s) {
  // Both values are stored even while no robot runs, so that ethercat_init already sees the
  // current log level during a start.
  tick_ms_.store(s.timing.tick_ms);
  log_level_.store(s.rec.move.i32(mvd::log_level));
  if (type_.load() != kRobotStaubli) return;
  const std::array<int, kStaubliJoints> axes = robot_joint_axes(s.rec.rig);
  const bool lost = lost_.load() != 0;
  std::lock_guard<std::mutex> g(m_);
  // The robot's positions into the joint axes' readings; while the robot
  // is lost or a joint does not follow, its demand follows too.
  bool drives = false;
  unsigned driven = 0;
  std::array<float, kStaubliJoints> target{};
  for (std::size_t j = 0; j < kStaubliJoints; ++j) {
    const int a = axes[j];
    if (!s.axes.valid_axis(a)) continue;
    const auto i = static_cast<std::size_t>(a);
    const float ds = s.axes.axis[i].display_scale;
    if (ds == 0.0f || !std::isfinite(ds)) continue;
    drives = true;
    if (fresh_ && scale_[j] != 0.0) {
      // Converts the position to axis counts: a reading of 45 with a display scale of 0.001 gives
      // 45000.
      const double counts = std::round(static_cast<double>(axis_read_[j]) / static_cast<double>(ds));
      if (std::isfinite(counts) && std::fabs(counts) < 2.0e9) {
        const auto c = static_cast<std::int32_t>(counts);
        if (lost || !following_[j]) s.axes.cmd(a) = c;
        s.axes.act(a) = c;
      }
    }
    // Only bit 0 changes; the other bits of the state word belong to others and are kept.
    s.axes.state_word[i] = (s.axes.state_word[i] & ~1) | ((following_[j] && !lost) ? 1 : 0);
    s.axes.limit_flags[i] = limit_[j] ? 3 : 0;
    // Taken after the demand may have been set to the reading, so a joint that is not following
    // gets a target where it already stands.
    target[j] = static_cast<float>(s.axes.cmd(a)) * ds;
    if (std::isfinite(target[j])) driven |= 1u << j;
  }
  // Without a new exchange, the next tick leaves the axis positions alone instead of writing the
  // same reading again.
  fresh_ = false;
  // The next tick's cycle targets: a curve through the last three tick
  // targets and the new one (times 0, 5, 10, 15); cycles 1 to 4 take its
  // values at 11 to 14, cycle 5 the new target itself.
  for (std::size_t j = 0; j < kStaubliJoints; ++j) {
    if ((driven & (1u << j)) == 0) continue;
    auto& h = history_[j];
    // A joint that was not driven in the last tick starts with four equal points, so its curve
    // does not come from old positions.
    if (!primed_ || (driven_ & (1u << j)) == 0) h.fill(target[j]);
    // Newest first: the right side is built completely from the old values before it is assigned.
    // The curve below takes the points in reverse, oldest first.
    h = {target[j], h[0], h[1], h[2]};
    const root::CsegChain seg = root::cseg_table(h[3], h[2], h[1], h[0], 0.0f, 15.0f);
    for (int c = 1; c <= 4; ++c) {
      // If no curve could be built, or its value is not finite, the cycle goes straight to the new
      // target.
      const double v = seg ? root::cseg_eval(seg.get(), 10.0 + c) : h[0];
      cycle_target_[j][static_cast<std::size_t>(c - 1)] = std::isfinite(v) ? static_cast<float>(v) : h[0];
    }
    cycle_target_[j][4] = h[0];
  }
  primed_ = driven != 0;
  // Stored only after the loop above, which compares with the previous tick's set to find joints
  // that have just become driven.
  driven_ = driven;
  stop_run_of_lost_robot(s, "Staubli", lost, drives, stop_sent_, stop_move);
}

// A change in axis_on_ reaches the control word only when ReadWriteIOData next runs cycle 0.
int StaubliRobot::robot_axis_switch(const root::CoreState& s, int on, int axis) {
  return switch_robot_joint(s, axis_on_, on, axis);
}

// Returns the object to its state before start(). The alarm thread is joined before the channel
// and driver are closed, because it reads through them.
void StaubliRobot::reset() {
  stop();
  type_.store(0);
  if (alarm_) alarm_->join();
  alarm_.reset();
  if (master_) {
    if (const ecat::Channel ch = channel_.exchange(0); ch != 0) master_->channel_close(ch);
    master_->driver_close();
  }
  channel_.store(0);
  started_.store(false);
  tick_due_.store(false);
  lost_.store(1);
  misses_.store(0);
  link_error_.store(false);
  enable_req_.store(false);
  disable_req_.store(false);
  fault_req_.store(false);
  for (auto& a : axis_on_) a.store(0);
  for (auto& w : cw_) w.store(0);
  mount_offset_.store(0.0f);
  bus_state_.store(0);
  log_level_.store(0);
  // Uses up leftover releases, which the next run would otherwise take for new input images.
  while (sem_.wait(0)) {
  }
  std::lock_guard<std::mutex> g(m_);
  in_ = {};
  // With all scales at 0 no joint is driven after a reset until robot_data has read them again
  // with code 5.
  scale_ = {};
  gain_ = {1, 1, 1, 1, 1, 1};
  command_ = {};
  sent_ = {};
  axis_read_ = {};
  target_sent_ = {};
  actual_read_ = {};
  status_ = {};
  counter_ = {};
  following_ = {};
  limit_ = {};
  fresh_ = false;
  off_cycles_ = 0;
  cycle_target_ = {};
  driven_ = 0;
  history_ = {};
  primed_ = false;
  stop_sent_ = false;
  // Cleared last, so that no loop can start on half-reset state.
  stop_.store(false);
}

// Never destroyed: its threads may still run while the process ends.
StaubliRobot& staubli_robot() {
  static StaubliRobot* r = new StaubliRobot(rtk::system_clock());
  return *r;
}

}  // namespace tavix::hw
