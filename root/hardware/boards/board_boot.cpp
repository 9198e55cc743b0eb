#include "root/hardware/boards/board_boot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "root/core/state/controller_log.h"

namespace tavix::hw {

namespace fs = std::filesystem;

std::string confine_boot_path(const std::string& folder, const std::string& name) {
  if (name.empty() || name.size() > kBootNameMax) return {};
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) return {};
  const fs::path given(name);
  const fs::path full = fs::weakly_canonical(given.is_absolute() ? given : base / given, ec);
  if (ec) return {};
  // Inside the folder: the folder's own path is a proper prefix of it.
  auto b = base.begin();
  auto f = full.begin();
  for (; b != base.end(); ++b, ++f) {
    if (f == full.end() || *b != *f) return {};
  }
  if (f == full.end()) return {};
  return full.string();
}

void BoardBoot::take_name(const std::uint8_t* data, std::size_t n, bool append) {
  if (!append) name_.clear();
  for (std::size_t i = 0; i < n && name_.size() < kBootNameMax; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\0' || (append && (c == '\n' || c == '#'))) break;
    name_.push_back(c);
  }
}

bool BoardBoot::read_file(const char* what, std::vector<std::uint8_t>& out) {
  const std::string path = confine_boot_path(folder_, name_);
  std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    const int err = path.empty() ? ENOENT : errno;
    root::conprint("I: Failed to open %s boot file %s %d\n", what, name_.c_str(), err);
    return false;
  }
  out.clear();
  std::array<std::uint8_t, 8192> block{};
  for (;;) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), f);
    if (got == 0) break;
    if (out.size() + got > kBootFileMax) {
      root::conprint("I: Failed to open %s boot file %s %d\n", what, name_.c_str(), EFBIG);
      std::fclose(f);
      return false;
    }
    out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
  }
  std::fclose(f);
  return true;
}

int BoardBoot::rtcfileboot() {
  std::vector<std::uint8_t> data;
  if (!read_file("rtc", data)) return 64;
  const bool card = link_.type() == kLinkPc104;
  const std::size_t chunk = card ? 24 : 1024;
  const std::uint64_t gap = card ? 5 : 500;
  std::vector<std::uint8_t> piece(chunk);
  for (std::size_t at = 0; at < data.size(); at += chunk) {
    // The last chunk goes out at full size, filled with zeros past the data.
    std::fill(piece.begin(), piece.end(), std::uint8_t{0});
    std::memcpy(piece.data(), data.data() + at, std::min(chunk, data.size() - at));
    (void)link_.ChanOut(kTopipe, piece.data(), static_cast<int>(chunk));
    link_.clock().sleep_ticks(gap);
  }
  link_.clock().sleep_ticks(10 * 50);
  return 0;
}

int BoardBoot::axisfileboot(int code) {
  std::vector<std::uint8_t> data;
  if (!read_file("axis", data)) return 64;
  root::conprint("I: Buffered axis boot file %s size %d \n", name_.c_str(), static_cast<int>(data.size()));
  const std::uint8_t record_code = code == 35 ? BC_BOOT_AUX : BC_BOOT_MAIN;
  const rtk::KernelTime started = link_.clock().now();
  std::size_t at = 0;
  int records = 0;
  // A board that keeps answering without taking the record would hold the
  // boot for ever: a long run of exchanges that move nothing fails it.
  constexpr int kStallLimit = 10000;
  int stalled = 0;
  while (at < data.size()) {
    BoardPacket p;
    const bool record = boards_ready_;
    if (record) {
      p.set_header(record_code, 63);
      std::array<std::uint8_t, 16> rec{};
      std::memcpy(rec.data(), data.data() + at, std::min<std::size_t>(16, data.size() - at));
      for (std::size_t k = 0; k < 4; ++k) {
        p.w[k + 1] = rec[4 * k] | (rec[4 * k + 1] << 8) | (rec[4 * k + 2] << 16) |
                     (static_cast<std::uint32_t>(rec[4 * k + 3]) << 24);
      }
    } else {
      p.set_header(BC_TICK_DUE, 63);
    }
    BoardPacket r;
    r.set_header(0, 0);
    (void)link_.ChanOut(kTopipe, p);
    (void)link_.ChanIn(kFrompipe, r);
    const unsigned nibble = r.code() & 0xFu;
    bool moved = false;
    if (nibble != 0xA && record) {
      bool same = true;
      for (std::size_t k = 1; k <= 4; ++k) same = same && r.w[k] == p.w[k];
      if (!same) {
        root::conprint("RTC Boot Data Mis-match on packet: %d\n", records);
        root::conprint("8x%x 8x%x 8x%x 8x%x   8x%x\n", p.w[1], p.w[2], p.w[3], p.w[4], p.code());
        root::conprint("8x%x 8x%x 8x%x 8x%x   8x%x\n", r.w[1], r.w[2], r.w[3], r.w[4], r.code());
        root::conprint("I: Failed loading file %s\n", name_.c_str());
        return 64;
      }
      at += 16;
      ++records;
      moved = true;
    }
    if (nibble == 0xE) boards_ready_ = false;
    else if (nibble != 0xA) boards_ready_ = true;
    stalled = moved ? 0 : stalled + 1;
    if (stalled > kStallLimit) {
      root::conprint("I: Failed loading file %s\n", name_.c_str());
      return 64;
    }
  }
  root::conprint("I: Total Boot Packets %d\n", records);
  root::conprint("I: Axis loaded, took %ldms\n",
                 static_cast<long>((link_.clock().now() - started) / rtk::kTicksPerMs));
  root::conprint("I: Wait for Axis to Start");
  link_.clock().sleep_ticks(10 * 50);
  root::conprint("..........\n");
  return 0;
}

std::int16_t BoardBoot::bootcards(int code, const std::uint8_t* data, std::size_t n) {
  BoardLinkLock lock(link_.mutex());
  const bool end = code == 7 || code == 35;
  const bool is_boot_name = n >= 4 && std::memcmp(data, "BOOT", 4) == 0;
  if (!link_.rtc_booted()) {
    if (end) {
      if (code != 7) return 0;
      if (file_boot_) {
        if (link_.type() == kLinkPc104) link_.card_set_control(3);
        (void)rtcfileboot();
        file_boot_ = false;
      }
      link_.set_rtc_booted(true);
      ready_ = true;
      return 0;
    }
    if (!ready_) {
      root::conprint("I: Should not get here more than 1024 packets to transmit filename!\n");
      return 0;
    }
    if (is_boot_name) {
      file_boot_ = true;
      take_name(data + 4, n - 4, false);
      ready_ = false;
      return 0;
    }
    // Raw RTC program, 16 bytes a piece; the last piece is filled with zeros.
    for (std::size_t at = 0; at < n; at += 16) {
      std::array<std::uint8_t, 16> piece{};
      std::memcpy(piece.data(), data + at, std::min<std::size_t>(16, n - at));
      (void)link_.ChanOut(kTopipe, piece.data(), 16);
    }
    return 0;
  }
  if (end) {
    int result = 0;
    if (file_boot_) {
      result = axisfileboot(code);
      file_boot_ = false;
    } else {
      root::conprint("I: Not file booting, but done with axis count %d\n", 0);
    }
    if (result != 0) {
      root::conprint("I: Failed booting axis card with code: %d, Fail ID %d\n", code, result);
      return static_cast<std::int16_t>(result);
    }
    root::conprint("I: Completed booting %d axis card code: %d send BOOTED\n", 0, code);
    ready_ = true;
    BoardPacket p;
    p.set_header(static_cast<std::uint8_t>(code), 63);
    (void)link_.ChanOut(kTopipe, p);
    p.set_link(0);
    (void)link_.ChanIn(kFrompipe, p);
    s_.link_state = p.port_or_link();
    return 0;
  }
  if (ready_) {
    name_.clear();
    if (is_boot_name) {
      file_boot_ = true;
      root::conprint("I: File Booting axis card\n");
      take_name(data + 4, n - 4, false);
      ready_ = false;
      if (code == 34) root::conprint("File Boot aux pipe with %s\n", name_.c_str());
      return 0;
    }
    // Boot records, 16 bytes each; a short last record is filled with zeros.
    bool done = true;
    for (std::size_t at = 0; at < n; at += 16) {
      std::array<std::uint8_t, 16> rec{};
      std::memcpy(rec.data(), data + at, std::min<std::size_t>(16, n - at));
      BoardPacket p;
      p.set_header(static_cast<std::uint8_t>(code), 63);
      for (std::size_t k = 0; k < 4; ++k) {
        p.w[k + 1] = rec[4 * k] | (rec[4 * k + 1] << 8) | (rec[4 * k + 2] << 16) |
                     (static_cast<std::uint32_t>(rec[4 * k + 3]) << 24);
      }
      BoardPacket r = p;
      (void)link_.ChanOut(kTopipe, p);
      r.set_link(0);
      (void)link_.ChanIn(kFrompipe, r);
      s_.link_state = r.port_or_link();
      done = r.code() == 0;
    }
    // 0 when the boards took the records, as for every other boot frame.
    return done ? 0 : 1;
  }
  if (file_boot_) {
    root::conprint("Multiple packets just for the file booting file name !\n");
    take_name(data, n, true);
    return 0;
  }
  root::conprint("Did not expect to get here, regular booting more than packet size file?\n");
  return 12;
}

}  // namespace tavix::hw
