/*
 * Loads new firmware into the device over the serial port in one fixed sequence. The re-flash
 * program goes out first at 19,200 baud; the port is then reopened at 38,400 for the prompts, the
 * erase and two passes over the firmware file. Files go byte by byte, each byte waiting for its
 * echo, and the count of confirmed bytes decides whether a pass was complete. All exits from the
 * sequence meet in one cleanup that closes the file and restores the port mode and the progress
 * display.
 */
#include "operator/exchange/archiver/qrd_reflash.h"

#include <cstdio>

namespace tavix::exchange::archiver {

namespace {

// Retries come on top of the first attempt, so a byte is tried up to 101 times.
constexpr int kWriteRetries = 100;
// Each read waits up to kReadWaitMs, so a missing echo costs about 1.1 seconds before the byte is
// given up.
constexpr int kEchoReads = 10;
constexpr int kEraseBytes = 10;

std::string printf_text(const char* fmt, const std::string& path, unsigned a, unsigned b) {
  char buf[1024];
  // The format must take the path first and then the two counts as unsigned; text past 1023
  // characters is cut off.
  std::snprintf(buf, sizeof buf, fmt, path.c_str(), a, b);
  return buf;
}

}  // namespace

bool CQrdReflash::WriteByte(std::uint8_t b) { return port_->write(&b, 1) == 1; }

bool CQrdReflash::ReadByte(std::uint8_t& b) { return port_->read_byte(b); }

bool CQrdReflash::ReadWithin(std::uint8_t& b) {
  const auto end = std::chrono::steady_clock::now() + limit_;
  // The read comes before the limit is checked, so one attempt is made even with a limit of zero.
  // The wait can overrun the limit by about one read.
  do {
    if (ReadByte(b)) return true;
  } while (std::chrono::steady_clock::now() < end && !cancelled());
  return false;
}

std::uint32_t CQrdReflash::CountFile(const std::filesystem::path& p) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(p, ec);
  std::FILE* f = ec ? nullptr : std::fopen(p.c_str(), "rb");
  if (f == nullptr) {
    file_count_ = 0;
    return 0;
  }
  std::fclose(f);
  // One is added for the 0xFF that SendNextByte sends after the end: a file of 1000 bytes is
  // announced as 1001.
  file_count_ = static_cast<std::uint32_t>(size + 1);
  return file_count_;
}

bool CQrdReflash::OpenFile(const std::filesystem::path& p) {
  // Closing first keeps an earlier file from leaking. Clearing the padding mark lets each opened
  // file send its own closing 0xFF.
  CloseFile();
  file_ = std::fopen(p.c_str(), "rb");
  padded_ = false;
  return file_ != nullptr;
}

void CQrdReflash::CloseFile() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

bool CQrdReflash::SendNextByte(std::uint32_t& sent) {
  if (file_ == nullptr || cancelled()) return false;
  std::uint8_t b = 0;
  const int c = std::fgetc(file_);
  if (c == EOF) {
    // The announced count is one more than the file: one 0xFF makes it up,
    // then the transfer ends.
    if (padded_) return false;
    padded_ = true;
    b = 0xFF;
  } else {
    b = static_cast<std::uint8_t>(c);
  }
  bool written = false;
  for (int i = 0; i <= kWriteRetries && !written; ++i) written = WriteByte(b);
  if (!written) return false;
  for (int i = 0; i < kEchoReads; ++i) {
    std::uint8_t echo = 0;
    if (ReadByte(echo)) {
      // A wrong echo ends the transfer without sending the byte again. The caller's loop stops on
      // false and judges the result by the count alone.
      if (echo != b) return false;
      ++sent;
      return true;
    }
  }
  return false;
}

// The letter is sent back even when the device prompted with a different byte; only silence
// returns without an answer.
int CQrdReflash::Handshake(char letter) {
  std::uint8_t got = 0;
  if (!ReadWithin(got)) return 1;
  if (got == 0xB1 && letter == 'b') got = 'b';
  (void)WriteByte(static_cast<std::uint8_t>(letter));
  return got == static_cast<std::uint8_t>(letter) ? 0 : 1;
}

void CQrdReflash::WriteCount(std::uint32_t count) {
  // A count of 1001 goes out as 0x00, 0x00, 0x03, 0xE9.
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(count >> 24), static_cast<std::uint8_t>(count >> 16),
                                 static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
  for (std::uint8_t b : bytes) (void)WriteByte(b);
}

int CQrdReflash::WaitBytes(int n, const std::function<void(int)>& progress) {
  int got = 0;
  while (got < n) {
    std::uint8_t b = 0;
    // The first wait that runs out ends the whole count, so a silent device costs one limit and
    // not n of them.
    if (!ReadWithin(b)) break;
    ++got;
    if (progress) progress(got);
  }
  return got;
}

bool reflash_device(QrdPort& port, int port_number, const std::filesystem::path& reflash_program, const ReflashUi& ui,
                    std::chrono::milliseconds wait_limit) {
  CQrdReflash r(port);
  r.set_wait_limit(wait_limit);
  r.set_cancel(ui.cancel);
  const auto reopen = [&](const char* mode) {
    port.close();
    (void)port.open(port_number, mode);
    ui.mode_shown(mode);
  };
  bool ok = false;
  // The sequence is a lambda called on the spot, so that each early return still reaches the
  // cleanup below it.
  [&] {
    reopen("19200,n,8,1");
    const std::uint32_t program_count = r.CountFile(reflash_program);
    ui.progress_range(static_cast<int>(program_count));
    if (!port.is_open()) {
      ui.box("QRD-20 Communication Failed", "Error");
      return;
    }
    if (program_count == 0) {
      ui.box("Reflash file not found or could not be opened \n " + reflash_program.string(), "Information");
      return;
    }
    const std::filesystem::path firmware = ui.choose_firmware();
    if (firmware.empty()) return;
    if (!ui.ask("Re-Flash QRD? - Remembering to connect to the \n Serial Port A not the normal Archiver Port B\n And "
                "power on with the boot mode switch in its lowest position",
                "Information")) {
      return;
    }
    if (!r.OpenFile(reflash_program)) {
      ui.box("Error accessing Re-Flash file", "Information");
      return;
    }
    ui.status(" Transferring re-flash program...");
    {
      // Stale input is drained until one read finds nothing. Otherwise an old byte would be taken
      // for the echo of the first one sent.
      std::uint8_t junk = 0;
      while (port.read_byte(junk)) {
      }
    }
    std::uint32_t sent = 0;
    while (r.SendNextByte(sent)) ui.progress(static_cast<int>(sent));
    reopen("38400,n,8,1");
    r.CloseFile();
    if (!reflash_complete(sent, program_count)) {
      ui.status(" Error transferring re-flash program");
      ui.box("Error transferring re-flash program", "Information");
      ui.error_box(printf_text("Error Transferring reflash.btl -%s- %u bytes of %u sent", reflash_program.string(), sent,
                               program_count));
      return;
    }
    // Returns nothing, so a failed step can report and leave the sequence in a single statement.
    const auto failed = [&] { ui.box("Re-Flash Failed", "Information"); };
    ui.status(" Transferring complete");
    if (r.Handshake('a') != 0) return failed();
    ui.status(" Erasing...");
    ui.progress_range(kEraseBytes);
    if (r.WaitBytes(kEraseBytes, ui.progress) < kEraseBytes) return failed();
    if (r.Handshake('b') != 0) return failed();
    ui.status(" Erase complete");
    if (r.Handshake('c') != 0) return failed();
    ui.status(" Programming...");
    const std::uint32_t n = r.CountFile(firmware);
    r.WriteCount(n);
    ui.progress_range(static_cast<int>(n));
    if (!r.OpenFile(firmware)) {
      ui.box("btl file to be used not found", "Information");
      return;
    }
    // The count starts again for each file, since completeness is judged against that file's own
    // announced count.
    sent = 0;
    while (r.SendNextByte(sent)) ui.progress(static_cast<int>(sent));
    r.CloseFile();
    if (!reflash_complete(sent, n)) {
      ui.status(" Error transferring QRD program");
      ui.error_box(
          printf_text("Error Transferring QRD20 Program -%s- %u bytes of %u sent", firmware.string(), sent, n));
      return;
    }
    ui.status(" Programming complete");
    if (r.Handshake('d') != 0) return failed();
    ui.status(" Verifying...");
    const std::uint32_t n2 = r.CountFile(firmware);
    r.WriteCount(n2);
    ui.progress_range(static_cast<int>(n2));
    if (r.OpenFile(firmware)) {
      sent = 0;
      while (r.SendNextByte(sent)) ui.progress(static_cast<int>(sent));
      r.CloseFile();
      if (!reflash_complete(sent, n2)) {
        ui.status(" Error verifying QRD program");
        ui.error_box(
            printf_text("Error Transferring QRD20 Program -%s- %u bytes of %u verified", firmware.string(), sent, n2));
        return;
      }
    }
    ui.status(" Verify complete");
    if (r.Handshake('e') != 0) return failed();
    ui.status(" Programming complete");
    ui.box("Re-Flash Succeeded", "Information");
    ok = true;
  }();
  r.CloseFile();
  // The normal archiver mode is restored on success, failure and cancellation alike.
  reopen("38400,n,8,1");
  ui.progress_range(0);
  ui.status(" ");
  return ok;
}

}  // namespace tavix::exchange::archiver
