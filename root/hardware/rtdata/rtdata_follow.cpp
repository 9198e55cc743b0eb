#include "root/hardware/rtdata/rtdata_follow.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/blank.h"
#include "common/le_bytes.h"

namespace tavix::hw {

namespace {

// A token as a number the way the stream's senders write them: what does
// not start as a number reads 0. Longer tokens than any number are cut.
double decimal(std::string_view token) {
  if (token.empty()) return 0.0;
  char buf[48] = {};
  const std::size_t n = std::min(token.size(), sizeof buf - 1);
  std::memcpy(buf, token.data(), n);
  return std::strtod(buf, nullptr);
}

// The next piece of `text` up to `sep` (or its end); `text` moves past it.
std::string_view piece(std::string_view& text, char sep) {
  const std::size_t at = text.find(sep);
  std::string_view out = text.substr(0, at);
  text = at == std::string_view::npos ? std::string_view{} : text.substr(at + 1);
  return out;
}

bool blank_field(std::string_view f) { return f.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// An integer field: stored unless it came empty.
void int_field(std::string_view f, std::int32_t& out) {
  if (blank_field(f)) return;
  const double v = decimal(f);
  if (std::isfinite(v) && std::fabs(v) < 2.0e9) out = static_cast<std::int32_t>(v);
}

}  // namespace

bool rt_separator(char c) {
  switch (c) {
    case '\n': case ' ': case ',': case '?': case ';': case ':': case '"': case '!': case '|': case '\t': case '=':
      return true;
    default: return false;
  }
}

int text_values(std::string_view line, char letter, float* out, int most) {
  std::size_t at = 0;
  auto next = [&]() -> std::string_view {
    while (at < line.size() && rt_separator(line[at])) ++at;
    const std::size_t from = at;
    while (at < line.size() && !rt_separator(line[at])) ++at;
    return line.substr(from, at - from);
  };
  (void)next();  // the start letter
  int taken = 0;
  while (taken < most) {
    const std::string_view t = next();
    if (t.empty() || t[0] == letter || t[0] == '\r' || t[0] == '\n') break;
    const double v = decimal(t);
    out[taken++] = std::isfinite(v) && std::fabs(v) < 3.0e38 ? static_cast<float>(v) : blank_float();
  }
  return taken;
}

void tracab_read(std::string_view text, TracabTable& t) {
  t.has_zone = false;
  t.has_preset = false;
  (void)piece(text, ':');  // the frame number
  // Players: records of team, number, shirt, x, y, speed.
  std::string_view players = piece(text, ':');
  int k = 0;
  while (!players.empty() && k < kTracabPlayers) {
    std::string_view rec = piece(players, ';');
    if (blank_field(rec)) continue;
    TracabTarget& g = t.target[static_cast<std::size_t>(k++)];
    int_field(piece(rec, ','), g.team);
    int_field(piece(rec, ','), g.number);
    int_field(piece(rec, ','), g.shirt);
    int_field(piece(rec, ','), g.x);
    int_field(piece(rec, ','), g.y);
    const std::string_view sp = piece(rec, ',');
    if (!blank_field(sp)) {
      const double v = decimal(sp);
      if (std::isfinite(v)) t.target[static_cast<std::size_t>(k - 1)].speed = static_cast<float>(v);
    }
  }
  t.players = k;
  // The ball: x, y, z.
  std::string_view ball = piece(text, ':');
  TracabTarget& b = t.target[kTracabBall];
  std::string_view first = piece(ball, ';');
  int_field(piece(first, ','), b.x);
  int_field(piece(first, ','), b.y);
  int_field(piece(first, ','), b.z);
  // Then a zone (four decimals) and a preset ("P" and its number), each
  // optional, in sections of their own.
  auto take = [&](std::string_view sec) {
    while (!sec.empty()) {
      std::string_view part = piece(sec, ';');
      const std::size_t p = part.find('P');
      if (p != std::string_view::npos) {
        const double v = decimal(part.substr(p + 1));
        if (std::isfinite(v) && std::fabs(v) < 2.0e9) {
          t.preset = static_cast<std::int32_t>(v);
          t.has_preset = true;
        }
        continue;
      }
      if (blank_field(part) || t.has_zone) continue;
      std::array<float, 4> z{};
      bool ok = true;
      for (float& v : z) {
        const double d = decimal(piece(part, ','));
        ok = ok && std::isfinite(d) && std::fabs(d) < 1.0e9;
        v = static_cast<float>(d);
      }
      if (ok) {
        t.zone = z;
        t.has_zone = true;
      }
    }
  };
  take(ball);  // what follows the ball in its own section
  while (!text.empty()) take(piece(text, ':'));
}

bool zone_parse(std::string_view text, std::array<float, 4>& zone) {
  std::size_t at = 0;
  auto next = [&]() -> std::string_view {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    const std::size_t from = at;
    while (at < text.size() && text[at] != ' ' && text[at] != '\t' && text[at] != '\r' && text[at] != '\n') ++at;
    return text.substr(from, at - from);
  };
  if (next() != "1") return false;
  std::array<double, 3> v{};
  for (double& d : v) {
    const std::string_view t = next();
    if (t.empty()) return false;
    d = decimal(t);
    if (!std::isfinite(d) || std::fabs(d) > 1.0e9) return false;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    if (v[i] != 0.0) zone[i] = static_cast<float>(v[i]);
  }
  return true;
}

namespace {

// A bounded reader of a datagram: every read checks what is left.
struct Reader {
  const std::uint8_t* p;
  std::size_t n;
  std::size_t at = 0;
  bool skip(std::size_t k) {
    if (k > n - at) return false;
    at += k;
    return true;
  }
  bool i32(std::int32_t& out) {
    if (n - at < 4) return false;
    out = static_cast<std::int32_t>(load_u32le(p + at));
    at += 4;
    return true;
  }
  bool f32(float& out) {
    std::int32_t w = 0;
    if (!i32(w)) return false;
    std::uint32_t u = static_cast<std::uint32_t>(w);
    std::memcpy(&out, &u, 4);
    return true;
  }
  // A count of `size`-byte items that must all lie within the datagram.
  bool items(std::size_t size, std::int32_t& count) {
    if (!i32(count) || count < 0) return false;
    return static_cast<std::size_t>(count) <= (n - at) / size;
  }
  bool name() {
    const void* end = std::memchr(p + at, 0, n - at);
    if (end == nullptr) return false;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - p) + 1;
    return true;
  }
};

}  // namespace

bool natnet_frame(const std::uint8_t* data, std::size_t n, std::array<float, 3>& xyz) {
  if (data == nullptr || n < 4 || load_u16le(data) != kNatNetFrameOfData) return false;
  Reader r{data, n, 4};
  std::int32_t frame = 0, sets = 0;
  if (!r.i32(frame) || !r.items(5, sets)) return false;
  for (std::int32_t k = 0; k < sets; ++k) {
    std::int32_t markers = 0;
    if (!r.name() || !r.items(12, markers) || !r.skip(12u * static_cast<std::size_t>(markers))) return false;
  }
  std::int32_t others = 0, bodies = 0;
  if (!r.items(12, others) || !r.skip(12u * static_cast<std::size_t>(others))) return false;
  if (!r.items(32, bodies) || bodies == 0) return false;
  std::array<float, 3> last{};
  for (std::int32_t k = 0; k < bodies; ++k) {
    std::int32_t id = 0, markers = 0;
    std::array<float, 7> v{};  // x, y, z, qx, qy, qz, qw
    if (!r.i32(id)) return false;
    for (float& f : v) {
      if (!r.f32(f)) return false;
    }
    // Its markers' positions, ids and sizes, then the mean marker error and
    // the parameter word.
    if (!r.items(20, markers) || !r.skip(20u * static_cast<std::size_t>(markers)) || !r.skip(6)) return false;
    last = {v[0], v[1], v[2]};
  }
  for (float f : last) {
    if (!std::isfinite(f)) return false;
  }
  xyz = last;
  return true;
}

}  // namespace tavix::hw
