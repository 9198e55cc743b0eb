#pragma once
// The program's end of the serial link to the move archiver: command frames
// with their checksum, paced output, the device's short replies, and the
// transfer state machine that reads the recorded data, sends a session,
// erases the device, reads and writes raw blocks and waits for the
// acknowledgement.
//
// Nothing from the device is trusted: a length past the buffers is refused,
// a reply with a bad checksum loses its first byte, and a data block whose
// checksum fails is marked failed, never good.
//
// Worker thread of the archiver dialog; one operation at a time, no locks
// (the window thread reads only the pending count, an atomic).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "operator/exchange/archiver/qrd_port.h"

namespace tavix::exchange::archiver {

// Entries of each queue and of the received buffer.
inline constexpr std::int32_t kQrdCapacity = 1 << 20;
static_assert(kQrdCapacity == 1048576, "the device's largest block fits the buffers");
// Ports listed by the port scan.
inline constexpr int kQrdPortList = 20;
inline constexpr int kQrdChannels = 6;

// A fixed-capacity first-in first-out queue of byte values.
class QrdRing {
 public:
  QrdRing() : storage_(static_cast<std::size_t>(kQrdCapacity)) {}
  bool put(std::int32_t v);
  bool take(std::int32_t& v);
  void clear() { count_ = write_ = read_ = 0; }
  std::int32_t count() const { return count_; }
  // Entry i from the read end, without taking it.
  std::int32_t peek(std::int32_t i) const;

 private:
  std::int32_t count_ = 0, write_ = 0, read_ = 0;
  std::vector<std::int32_t> storage_;
};

enum QrdTransferState : std::int32_t {
  kQrdIdle = 0,
  kQrdReadRequested = 1,
  kQrdSendRequested = 2,
  kQrdWaitLength = 3,
  kQrdWaitReadMap = 4,
  kQrdCollectBlock = 5,
  kQrdBlockComplete = 6,
  kQrdWaitSent = 7,
  kQrdEraseRequested = 8,
  kQrdWaitEraseMap = 9,
  kQrdWaitAck = 10,
  kQrdBlockReadRequested = 11,
  kQrdWaitReadCommand = 12,
  kQrdCollectRawBlock = 13,
  kQrdRawBlockComplete = 14,
  kQrdBlockWriteRequested = 15,
  kQrdWaitWriteCommand = 16,
  kQrdWaitBlockSent = 17,
};

// The frame checksum: NOT of the XOR of the bytes, low 8 bits.
std::uint8_t qrd_checksum(const std::uint8_t* bytes, std::size_t n);
// The receiving side's rule, for short replies and whole blocks alike: the
// XOR of every byte, its checksum included, is 0xFF.
bool qrd_reply_good(const std::int32_t* bytes, std::size_t n);

class CQrdLink {
 public:
  explicit CQrdLink(std::unique_ptr<QrdPort> port);
  ~CQrdLink();
  CQrdLink(const CQrdLink&) = delete;
  CQrdLink& operator=(const CQrdLink&) = delete;

  // Port.
  bool OpenPort(int port, const std::string& mode);
  void Open(int port);
  bool ClosePort();
  bool IsOpen() const { return open_; }
  QrdPort& port() { return *port_; }
  void FindPorts();
  int GetPort(int index) const;
  bool HasPort(int port) const;
  bool FlushInput();
  void Poll();

  // Transfers (each accepted only while idle).
  void RequestRead();
  void RequestSend();
  void SetSessionHeader(std::int32_t size_words, std::int16_t moves);
  bool IsHeaderQueued() const { return header_queued_; }
  void ClearHeaderQueued() { header_queued_ = false; }
  void RequestErase();
  bool IsAxisMapReceived() const { return map_received_; }
  void ClearAxisMapReceived() { map_received_ = false; }
  void RequestWaitAck();
  bool GetAck(bool& good) const;
  void ResetTransfer();
  void SetBlock(std::int32_t address, std::int32_t size);
  void RequestBlockRead();
  void RequestBlockWrite();
  bool IsBlockCommandSent() const { return block_command_written_; }
  void ClearBlockCommandSent() { block_command_written_ = false; }
  void Step();
  void SendSettingsDone();

  // Results.
  bool IsBlockGood() const { return block_good_; }
  bool IsBlockFailed() const { return block_failed_; }
  bool GetLength(std::int32_t& length) const;
  std::int32_t GetReceivedCount() const { return received_count_; }
  std::int32_t GetPendingCount() const { return pending_.load(); }
  std::int32_t state() const { return state_; }
  std::uint16_t GetWord(std::int32_t i) const;
  void GetWords(std::uint16_t* dest, std::int32_t first_byte, std::int32_t count) const;
  void GetAxisMap(std::int16_t* dest) const;
  // Byte i of the received buffer (0 past its end).
  std::uint8_t received_byte(std::int32_t i) const;
  // The received buffer itself, GetReceivedCount() entries, for decoding
  // in place.
  const std::int32_t* received_data() const { return received_.data(); }
  int bad_checksums() const { return bad_checksums_; }
  int unknown_bytes() const { return unknown_bytes_; }
  // Bytes read from the port and not yet in the received buffer.
  std::int32_t GetQueuedInput() const { return rx_.count(); }

  // A flag that, once set (the window closing), ends every wait of the
  // operation under way: reading stops and the bounded loops give up.
  void set_cancel(const std::atomic<bool>* flag) { cancel_ = flag; }
  bool cancelled() const { return cancel_ != nullptr && cancel_->load(); }

  // Queueing data.
  void QueueWords(const std::uint16_t* words, std::int32_t& byte_counter, std::int32_t count);
  void QueueChecksum();
  void QueueByte(std::uint8_t b);
  void QueueWord(std::uint16_t w);  // high byte first

  // The debug dump of each completed block goes into this file, only when
  // it already exists (empty: no dump).
  void set_dump_file(std::filesystem::path p) { dump_file_ = std::move(p); }

 private:
  void SendCommand(std::uint8_t command);
  void ParseReplies(std::int32_t n);
  void MoveReceived(std::int32_t n);
  void RemoveFront(std::int32_t n);
  bool BlockChecksumGood(std::int32_t bytes) const;
  void FinishBlock(std::int32_t bytes);
  void DumpTransfer() const;
  void ResetCounters();

  std::array<std::int16_t, kQrdChannels> axis_map_{};
  std::unique_ptr<QrdPort> port_;
  bool open_ = false;
  QrdRing tx_, rx_;
  std::vector<std::int32_t> received_;
  std::int32_t received_count_ = 0;
  std::atomic<std::int32_t> pending_{0};
  int bad_checksums_ = 0, unknown_bytes_ = 0;
  std::int32_t state_ = kQrdIdle;
  std::int32_t block_length_ = 0;
  bool block_good_ = false, length_known_ = false, block_failed_ = true, map_received_ = false;
  std::int32_t session_size_ = 0;
  std::int16_t session_moves_ = 0;
  bool header_queued_ = false, ack_received_ = false, ack_good_ = false;
  std::int32_t block_address_ = 0, block_size_ = 0;
  bool block_command_written_ = false;
  std::array<int, kQrdPortList> ports_{};
  int port_count_ = 0;
  std::filesystem::path dump_file_;
  const std::atomic<bool>* cancel_ = nullptr;
};

}  // namespace tavix::exchange::archiver
