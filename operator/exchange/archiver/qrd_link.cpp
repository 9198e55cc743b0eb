/*
 * Speaks the archiver's serial protocol with the logic kept apart from the port traffic. A request
 * sets the state; Step then queues command frames into tx_ and moves on by at most one state a
 * call, while Poll carries bytes from tx_ to the port and from the port into rx_. Replies and
 * blocks pass on from rx_ to received_, where ParseReplies, FinishBlock and the Get methods read
 * them. An operation therefore needs Poll and Step called in turn until the state is idle again.
 */
#include "operator/exchange/archiver/qrd_link.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/log.h"
#include "operator/storage/atomic_file.h"

namespace tavix::exchange::archiver {

namespace {

// Output leaves in chunks of at most 16 bytes, one every 10 ms: the
// device's receive buffer takes no more.
constexpr int kChunk = 16;
constexpr int kChunkPauseMs = 10;
// Limit for each direction in one Poll, so a long queue takes several calls: 256 bytes are 16
// chunks, with 16 pauses of 10 ms.
constexpr int kPumpBytes = 256;

// The length of the short reply that `first` begins, 0 when none does.
int reply_length(std::int32_t first) {
  // Lengths include the code and the checksum: '.' carries four length bytes (1 + 4 + 1), '/' one
  // byte for each of six channels (1 + 6 + 1), an acknowledgement nothing else (1 + 1).
  switch (first) {
    case '.': return 6;
    case '/': return 8;
    case 0xFF:
    case 0x80: return 2;
    default: return 0;
  }
}

}  // namespace

bool QrdRing::put(std::int32_t v) {
  // count_ tells full from empty, since write_ equals read_ in both cases.
  if (count_ >= kQrdCapacity) return false;
  storage_[static_cast<std::size_t>(write_)] = v;
  write_ = write_ + 1 == kQrdCapacity ? 0 : write_ + 1;
  ++count_;
  return true;
}

bool QrdRing::take(std::int32_t& v) {
  if (count_ == 0) return false;
  v = storage_[static_cast<std::size_t>(read_)];
  read_ = read_ + 1 == kQrdCapacity ? 0 : read_ + 1;
  --count_;
  return true;
}

std::int32_t QrdRing::peek(std::int32_t i) const {
  // i is not checked against count_; the caller keeps it below, because slots past the last entry
  // hold old values.
  return storage_[static_cast<std::size_t>((read_ + i) % kQrdCapacity)];
}

std::uint8_t qrd_checksum(const std::uint8_t* bytes, std::size_t n) {
  std::uint8_t x = 0;
  for (std::size_t i = 0; i < n; ++i) x ^= bytes[i];
  // '(' is 0x28, so its one-byte frame gets the checksum 0xD7, and 0x28 ^ 0xD7 is the 0xFF the
  // receiving side looks for.
  return static_cast<std::uint8_t>(~x);
}

bool qrd_reply_good(const std::int32_t* bytes, std::size_t n) {
  std::uint8_t x = 0;
  for (std::size_t i = 0; i < n; ++i) x ^= static_cast<std::uint8_t>(bytes[i]);
  return x == 0xFF;
}

CQrdLink::CQrdLink(std::unique_ptr<QrdPort> port)
    : port_(std::move(port)), received_(static_cast<std::size_t>(kQrdCapacity)) {
  axis_map_.fill(-1);
  ports_.fill(-1);
  ResetCounters();
  FindPorts();
}

CQrdLink::~CQrdLink() { ClosePort(); }

// Ends any transfer and empties the buffers. block_failed_ starts true, so no block passes for
// good before one has been checked. The axis map values, the port list and open_ are left as they
// are.
void CQrdLink::ResetCounters() {
  tx_.clear();
  rx_.clear();
  received_count_ = 0;
  pending_ = 0;
  bad_checksums_ = unknown_bytes_ = 0;
  state_ = kQrdIdle;
  block_length_ = 0;
  block_good_ = length_known_ = map_received_ = false;
  block_failed_ = true;
  header_queued_ = ack_received_ = ack_good_ = block_command_written_ = false;
  session_size_ = 0;
  session_moves_ = 0;
  block_address_ = block_size_ = 0;
}

bool CQrdLink::OpenPort(int port, const std::string& mode) {
  // Cleared first, so a failed open leaves IsOpen() false.
  open_ = false;
  if (!port_->open(port, mode)) return false;
  open_ = true;
  return true;
}

void CQrdLink::Open(int port) {
  tx_.clear();
  rx_.clear();
  ClosePort();
  (void)OpenPort(port, "38400,n,8,1");
  // The reset leaves open_ alone, so IsOpen() still tells the caller whether the open worked.
  ResetCounters();
}

bool CQrdLink::ClosePort() {
  const bool was = port_->is_open();
  port_->close();
  open_ = false;
  return was;
}

void CQrdLink::FindPorts() {
  // Unused entries stay -1, which is what GetPort then returns for an index past the ports found.
  ports_.fill(-1);
  port_count_ = 0;
  for (int n = 1; n <= kQrdPortList; ++n) {
    if (port_->probe(n)) ports_[static_cast<std::size_t>(port_count_++)] = n;
  }
}

int CQrdLink::GetPort(int index) const {
  if (index < 0 || index >= kQrdPortList) return -1;
  return ports_[static_cast<std::size_t>(index)];
}

bool CQrdLink::HasPort(int port) const {
  return std::find(ports_.begin(), ports_.begin() + port_count_, port) != ports_.begin() + port_count_;
}

// Discards what the port still holds; bytes already in rx_ or received_ stay.
bool CQrdLink::FlushInput() {
  if (!port_->is_open()) return false;
  std::uint8_t b = 0;
  while (port_->read_byte(b)) {
  }
  return true;
}

void CQrdLink::Poll() {
  // Writing, paced.
  int left = kPumpBytes;
  while (left > 0 && tx_.count() > 0) {
    std::array<std::uint8_t, kChunk> chunk{};
    int n = 0;
    std::int32_t v = 0;
    while (n < kChunk && n < left && tx_.take(v)) chunk[static_cast<std::size_t>(n++)] = static_cast<std::uint8_t>(v);
    // Pausing before the write also spaces this call's first chunk from the last one of the call
    // before.
    port_->pause_ms(kChunkPauseMs);
    // With the port closed the chunk is dropped but still counted off, so the states waiting for
    // pending_ to reach 0 move on. Counting after the write means 0 is not seen while a chunk is
    // still being written.
    if (port_->is_open()) (void)port_->write(chunk.data(), static_cast<std::size_t>(n));
    pending_ -= n;
    left -= n;
  }
  // Reading, one byte a call.
  for (int i = 0; i < kPumpBytes && port_->is_open() && !cancelled(); ++i) {
    std::uint8_t b = 0;
    if (!port_->read_byte(b)) break;
    (void)rx_.put(b);
  }
}

void CQrdLink::QueueByte(std::uint8_t b) {
  // Counts just the bytes the queue accepted, so pending_ comes back to 0 when Poll has emptied
  // tx_.
  if (tx_.put(b)) ++pending_;
}

void CQrdLink::QueueWord(std::uint16_t w) {
  QueueByte(static_cast<std::uint8_t>(w >> 8));
  QueueByte(static_cast<std::uint8_t>(w & 0xFF));
}

void CQrdLink::QueueWords(const std::uint16_t* words, std::int32_t& byte_counter, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    QueueWord(words[i]);
    byte_counter += 2;
  }
}

// Covers whatever is in tx_ at this moment. The earlier command must have left already and no Poll
// may run between the first data byte and this call, or the checksum would cover the wrong bytes.
void CQrdLink::QueueChecksum() {
  std::uint8_t x = 0;
  for (std::int32_t i = 0; i < tx_.count(); ++i) x ^= static_cast<std::uint8_t>(tx_.peek(i));
  QueueByte(static_cast<std::uint8_t>(~x));
}

void CQrdLink::SendCommand(std::uint8_t command) {
  // Ten bytes hold the longest frame, '2' or '3': command, two 32-bit values and the checksum.
  std::array<std::uint8_t, 10> f{};
  std::size_t n = 0;
  f[n++] = command;
  // High byte first: 300 goes out as 00 00 01 2C.
  const auto put32 = [&](std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    f[n++] = static_cast<std::uint8_t>(u >> 24);
    f[n++] = static_cast<std::uint8_t>(u >> 16);
    f[n++] = static_cast<std::uint8_t>(u >> 8);
    f[n++] = static_cast<std::uint8_t>(u);
  };
  if (command == ')') {
    put32(session_size_);
    const auto m = static_cast<std::uint16_t>(session_moves_);
    f[n++] = static_cast<std::uint8_t>(m >> 8);
    f[n++] = static_cast<std::uint8_t>(m);
  } else if (command == '2' || command == '3') {
    put32(block_address_);
    put32(block_size_);
  }
  f[n] = qrd_checksum(f.data(), n);
  ++n;
  for (std::size_t i = 0; i < n; ++i) QueueByte(f[i]);
}

void CQrdLink::MoveReceived(std::int32_t n) {
  std::int32_t v = 0;
  // The room check stands before take(), so a byte is not removed from rx_ when received_ is full.
  while (n-- > 0 && received_count_ < kQrdCapacity && rx_.take(v)) {
    received_[static_cast<std::size_t>(received_count_++)] = v;
  }
}

void CQrdLink::RemoveFront(std::int32_t n) {
  n = std::min(n, received_count_);
  std::copy(received_.begin() + n, received_.begin() + received_count_, received_.begin());
  received_count_ -= n;
}

// Handles at most one reply, or drops one byte, per call; the waiting states call it again on each
// Step.
void CQrdLink::ParseReplies(std::int32_t n) {
  MoveReceived(n);
  if (received_count_ == 0) return;
  const std::int32_t first = received_[0];
  const int need = reply_length(first);
  if (need == 0) {
    RemoveFront(1);
    ++unknown_bytes_;
    return;
  }
  if (received_count_ < need) {
    MoveReceived(n);
    // An incomplete reply stays at the front of received_ for the next call.
    if (received_count_ < need) return;
  }
  if (!qrd_reply_good(received_.data(), static_cast<std::size_t>(need))) {
    // Dropping one byte rather than the whole length lets a real reply inside the bad stretch be
    // found: after a stray 0x80, the '.' behind it is tried next.
    RemoveFront(1);
    ++bad_checksums_;
    return;
  }
  const std::int32_t* r = received_.data();
  switch (first) {
    case '.': {
      const std::uint32_t words = (static_cast<std::uint32_t>(r[1] & 0xFF) << 24) |
                                  (static_cast<std::uint32_t>(r[2] & 0xFF) << 16) |
                                  (static_cast<std::uint32_t>(r[3] & 0xFF) << 8) | static_cast<std::uint32_t>(r[4] & 0xFF);
      // The block, its leading byte and its checksum must fit the buffer.
      if (words > static_cast<std::uint32_t>((kQrdCapacity - 2) / 2)) {
        // The limit is 524287 words: 1048574 data bytes and the 2 extra fill received_ exactly. A
        // longer length is discarded with its reply, and kQrdWaitLength goes on waiting.
        ++unknown_bytes_;
        break;
      }
      block_length_ = static_cast<std::int32_t>(words * 2);
      length_known_ = true;
      break;
    }
    case '/':
      for (int c = 0; c < kQrdChannels; ++c) axis_map_[static_cast<std::size_t>(c)] = static_cast<std::int16_t>(r[1 + c]);
      map_received_ = true;
      break;
    default:
      ack_received_ = true;
      ack_good_ = first == 0xFF;
      break;
  }
  // Bytes behind the reply move to the front and are kept, as they can already be the start of the
  // data block.
  RemoveFront(need);
}

bool CQrdLink::BlockChecksumGood(std::int32_t bytes) const {
  // The count is tested first, so old entries past received_count_ never enter the checksum.
  return bytes <= received_count_ && qrd_reply_good(received_.data(), static_cast<std::size_t>(bytes));
}

void CQrdLink::FinishBlock(std::int32_t bytes) {
  if (BlockChecksumGood(bytes)) {
    block_failed_ = false;
    block_good_ = true;
  } else {
    block_failed_ = true;
    block_good_ = false;
    // The device's checksum byte against the one its data gives.
    std::uint8_t x = 0;
    for (std::int32_t i = 0; i + 1 < bytes && i < received_count_; ++i) x ^= received_byte(i);
    log_error("QRD block of %d bytes failed its checksum: the device sent 0x%02X, the data gives 0x%02X\n", bytes,
              received_byte(bytes - 1), static_cast<unsigned>(static_cast<std::uint8_t>(~x)));
  }
  DumpTransfer();
}

void CQrdLink::RequestRead() {
  if (state_ != kQrdIdle) return;
  // Cleared at the request, not in Step, so GetLength cannot report the previous transfer's length
  // meanwhile.
  length_known_ = false;
  state_ = kQrdReadRequested;
}
void CQrdLink::RequestSend() {
  if (state_ == kQrdIdle) state_ = kQrdSendRequested;
}
void CQrdLink::SetSessionHeader(std::int32_t size_words, std::int16_t moves) {
  session_size_ = size_words;
  session_moves_ = moves;
}
void CQrdLink::RequestErase() {
  if (state_ == kQrdIdle) state_ = kQrdEraseRequested;
}
void CQrdLink::RequestWaitAck() {
  // An acknowledgement flag still set from before ends this wait at the next Step; ResetTransfer
  // clears it.
  if (state_ == kQrdIdle) state_ = kQrdWaitAck;
}
bool CQrdLink::GetAck(bool& good) const {
  good = ack_good_;
  return ack_received_;
}
void CQrdLink::ResetTransfer() {
  state_ = kQrdIdle;
  ack_received_ = false;
}
void CQrdLink::SetBlock(std::int32_t address, std::int32_t size) {
  block_address_ = address;
  block_size_ = size;
}
void CQrdLink::RequestBlockRead() {
  if (state_ == kQrdIdle) state_ = kQrdBlockReadRequested;
}
void CQrdLink::RequestBlockWrite() {
  if (state_ == kQrdIdle) state_ = kQrdBlockWriteRequested;
}

void CQrdLink::SendSettingsDone() {
  // Goes around the state machine: the two-byte frame is queued and pumped here, whatever the
  // state.
  SendCommand('4');
  Poll();
}

void CQrdLink::Step() {
  switch (state_) {
    case kQrdReadRequested:
      block_good_ = block_failed_ = map_received_ = false;
      received_count_ = 0;
      SendCommand('(');
      state_ = kQrdWaitLength;
      break;
    case kQrdWaitLength:
      ParseReplies(256);
      if (length_known_) state_ = kQrdWaitReadMap;
      break;
    case kQrdWaitReadMap:
      ParseReplies(256);
      if (map_received_) state_ = kQrdCollectBlock;
      break;
    case kQrdCollectBlock:
      // received_count_ is not reset on entry, since the block may have begun to arrive with the
      // map. For 100 words the wait is for 202 bytes: leading byte, 200 data bytes, checksum.
      if (received_count_ >= block_length_ + 2) {
        state_ = kQrdBlockComplete;
      } else {
        MoveReceived(256);
      }
      break;
    case kQrdBlockComplete:
      FinishBlock(block_length_ + 2);
      state_ = kQrdIdle;
      break;
    case kQrdSendRequested:
      SendCommand(')');
      header_queued_ = true;
      state_ = kQrdWaitSent;
      break;
    case kQrdWaitSent:
    case kQrdWaitBlockSent:
      // Data the caller queues behind the command counts in pending_ too, so the wait covers it.
      if (pending_ == 0) state_ = kQrdIdle;
      break;
    case kQrdEraseRequested:
      SendCommand('/');
      map_received_ = false;
      state_ = kQrdWaitEraseMap;
      break;
    case kQrdWaitEraseMap:
      ParseReplies(256);
      if (map_received_) state_ = kQrdIdle;
      break;
    case kQrdWaitAck:
      ParseReplies(256);
      if (ack_received_) state_ = kQrdIdle;
      break;
    case kQrdBlockReadRequested:
      received_count_ = 0;
      SendCommand('2');
      state_ = kQrdWaitReadCommand;
      break;
    case kQrdWaitReadCommand:
      if (pending_ == 0) {
        block_command_written_ = true;
        block_good_ = block_failed_ = false;
        state_ = kQrdCollectRawBlock;
      }
      break;
    case kQrdCollectRawBlock:
      // A raw block has no leading byte: a size of 256 waits for 257 bytes.
      if (received_count_ >= block_size_ + 1) {
        state_ = kQrdRawBlockComplete;
      } else {
        MoveReceived(256);
      }
      break;
    case kQrdRawBlockComplete:
      FinishBlock(block_size_ + 1);
      state_ = kQrdIdle;
      break;
    case kQrdBlockWriteRequested:
      SendCommand('3');
      state_ = kQrdWaitWriteCommand;
      break;
    case kQrdWaitWriteCommand:
      if (pending_ == 0) {
        // tx_ is empty now, so a checksum queued after the data covers the data alone. The caller
        // queues both before the next Step, which otherwise finds pending_ at 0 and goes idle.
        block_command_written_ = true;
        block_good_ = block_failed_ = false;
        state_ = kQrdWaitBlockSent;
      }
      break;
    default:
      break;
  }
}

bool CQrdLink::GetLength(std::int32_t& length) const {
  length = length_known_ ? block_length_ : 0;
  return length_known_;
}

std::uint8_t CQrdLink::received_byte(std::int32_t i) const {
  if (i < 0 || i >= received_count_) return 0;
  return static_cast<std::uint8_t>(received_[static_cast<std::size_t>(i)]);
}

std::uint16_t CQrdLink::GetWord(std::int32_t i) const {
  // Skips the block's leading byte and takes the low byte first: bytes 1 and 2 holding 0x34 and
  // 0x12 give word 0 as 0x1234.
  return static_cast<std::uint16_t>(received_byte(2 * i + 1) | (received_byte(2 * i + 2) << 8));
}

void CQrdLink::GetWords(std::uint16_t* dest, std::int32_t first_byte, std::int32_t count) const {
  for (std::int32_t k = 0; k < count; ++k) {
    // No leading byte is skipped here; first_byte 1 gives the same words as GetWord from 0. Words
    // past the received data read as 0.
    dest[k] = static_cast<std::uint16_t>(received_byte(first_byte + 2 * k) | (received_byte(first_byte + 2 * k + 1) << 8));
  }
}

void CQrdLink::GetAxisMap(std::int16_t* dest) const {
  for (int c = 0; c < kQrdChannels; ++c) {
    const std::int16_t v = axis_map_[static_cast<std::size_t>(c)];
    // The device's 255 becomes -1, the same value the map holds before any reply.
    dest[c] = v == 255 ? std::int16_t{-1} : v;
  }
}

void CQrdLink::DumpTransfer() const {
  if (dump_file_.empty()) return;
  std::error_code ec;
  // The error_code overload keeps a file system error from throwing; it just means no dump.
  if (!std::filesystem::is_regular_file(dump_file_, ec)) return;
  std::string text;
  char line[32];
  for (std::int32_t i = 0; i < received_count_ / 2; ++i) {
    const char* heading = i == 0     ? "LENGTH--------------"
                          : i == 2   ? "AXISREC--------------"
                          : i == 18  ? "MOVENUM--------------"
                          : i == 20  ? "GOTOS--------------"
                          : i == 256 ? "POSITIONS----------"
                                     : nullptr;
    if (heading != nullptr) (text += heading) += '\n';
    const auto v = static_cast<std::int16_t>(received_byte(2 * i + 1) | (received_byte(2 * i + 2) << 8));
    std::snprintf(line, sizeof line, "%d\n", v);
    text += line;
  }
  // The dump replaces the file whole; a failed write leaves the old one.
  (void)storage::write_file_atomic(dump_file_,
                                   std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace tavix::exchange::archiver
