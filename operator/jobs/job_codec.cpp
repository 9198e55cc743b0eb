/*
 * Turns a JobImage into the bytes of a motion-control job file and back. The two encoders share
 * encode_into, which appends every field through an Out buffer; one returns the whole buffer, the
 * other hands it to a sink in pieces. decode_job runs a Decoder over a Cursor: run reads the
 * header, the waypoints and the fixed blocks, later reads the conditional blocks after the lens,
 * and dmx reads the last one. A four-byte stamp after the blocks tells the reader that it is still
 * in step. Nothing else marks a block, so order, sizes and conditions in encode_into and Decoder
 * have to change together.
 */
#include "operator/jobs/job_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/le_bytes.h"
#include "operator/storage/record_convert.h"

namespace tavix::jobs {

namespace {

constexpr std::size_t kOldTriggerBytes = storage::kOldTriggerSize;  // 1253
// This is 32 values of four bytes, the same 32 that put_mimic writes per segment. mimic_list asks
// for this many bytes before it reads one.
constexpr std::size_t kMimicSegmentBytes = 128;
constexpr std::size_t kRig52Bytes = 720;
// A version-4 kinematics block names at most this many descriptors.
constexpr std::int32_t kMaxKineV4Count = 64;

// ---- writing ----

// Pieces handed to a sink are about this large: big enough that the write
// calls cost nothing, small enough that the buffer stays in cache.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// Appends little-endian fields to a vector owned by the caller, which must outlive this object.
// With a sink the vector is only a staging buffer that flush empties, so its size is then not an
// offset in the file.
class Out {
 public:
  Out(std::vector<std::uint8_t>& b, const JobChunkSink* sink) : b_(b), sink_(sink) {}
  // Hands what is buffered to the sink once a piece is full (or always when
  // `last`); without a sink everything stays in the buffer.
  void flush(bool last = false) {
    if (sink_ == nullptr || failed_ || (!last && b_.size() < kChunkBytes)) return;
    // A refused piece sets failed_ for good: later calls return at the check above, so the sink
    // sees nothing after the piece it refused. An empty buffer is not offered to the sink.
    if (!b_.empty() && !(*sink_)(b_)) failed_ = true;
    b_.clear();
  }
  bool failed() const { return failed_; }
  // Extends the buffer by n bytes and returns where they start. The pointer holds only until the
  // next grow or flush, because a resize may move the storage, so callers fill the bytes at once.
  std::uint8_t* grow(std::size_t n) {
    const std::size_t at = b_.size();
    b_.resize(at + n);
    return b_.data() + at;
  }
  void u8(std::uint8_t v) { *grow(1) = v; }
  void i16(std::int16_t v) { store_i16le(grow(2), v); }
  void i32(std::int32_t v) { store_i32le(grow(4), v); }
  void f32(float v) { store_f32le(grow(4), v); }
  void zeros(std::size_t n) { std::memset(grow(n), 0, n); }
  void bytes(std::span<const std::uint8_t> s) {
    // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!s.empty()) std::memcpy(grow(s.size()), s.data(), s.size());
  }
  void stamp() { i32(Teststamp); }
  template <class R>
  void record(const R& r) {
    (void)encode_record(r, MutableByteSpan(grow(R::kSize), R::kSize));
  }
  // Writes exactly n four-byte values whatever the array's length N is, with zeros past its end.
  // An array of 32 asked for 41 gives its 32 values and nine zeros. This keeps the length of a
  // block dependent on n alone, which is what the reader computes with.
  template <class T, std::size_t N>
  void ints(const std::array<T, N>& a, std::size_t n) {
    // One growth for the whole array: a job's mimic moves are a great many of them.
    std::uint8_t* p = grow(4 * n);
    for (std::size_t i = 0; i < n; ++i, p += 4) {
      if constexpr (std::is_same_v<T, float>) {
        store_f32le(p, i < N ? a[i] : 0.0f);
      } else {
        store_i32le(p, i < N ? static_cast<std::int32_t>(a[i]) : 0);
      }
    }
  }

 private:
  std::vector<std::uint8_t>& b_;
  const JobChunkSink* sink_;
  bool failed_ = false;
};

// Writes one record of 394 + 176 * axes + 20 * carts bytes, stamp included; 10 axes and 6 carts
// give 394 + 1760 + 120 = 2274. The reader steps by waypoint_record_bytes, so that function has to
// give the same size whenever a field is added here.
void put_waypoint(Out& o, const JobWaypoint& w, int axes, int carts) {
  o.f32(w.time);
  o.f32(w.target);
  o.f32(w.foc_target);
  o.f32(w.horizon);
  o.f32(w.focal);
  o.f32(w.fstop);
  // Two bytes share this field, the type low and the active byte high: type 3 with active 1 is
  // stored as 0x0103. Decoder::waypoint splits them again.
  o.i16(static_cast<std::int16_t>(w.fdx_type | (w.active << 8)));
  o.f32(w.fdxlen);
  for (int a = 0; a < axes; ++a) {
    // A waypoint with fewer axes than the header states is filled up with default values, so all
    // records of a file have the same length.
    const JobAxisValues v = static_cast<std::size_t>(a) < w.axes.size() ? w.axes[static_cast<std::size_t>(a)]
                                                                         : JobAxisValues{};
    o.f32(v.pos);
    o.i32(v.upfair);
    o.i32(v.downfair);
    o.i32(v.fairflag);
    o.f32(v.tension);
    o.f32(v.gradient);
    o.zeros(152);
  }
  const auto c = static_cast<std::size_t>(carts);
  o.ints(w.cart, c);
  // Each virtual fairing array ends in a spare entry, written as 0 (in a
  // 13-axis file the waypoint's axis 13 does not belong there).
  for (const auto* a : {&w.vupfair, &w.vdownfair, &w.vfairflag}) {
    o.ints(*a, c);
    o.i32(0);
  }
  o.ints(w.vel, c);
  o.i32(w.poshold);
  o.f32(w.holdframes);
  o.f32(w.moveframes);
  o.ints(w.wparam, 24);
  o.zeros(240);
  o.stamp();
}

// The lists of the flagged axes below `limit`, each ended by a stamp, and a
// closing stamp.
void put_mimic(Out& o, const std::vector<MimicCurve>& curves, const std::vector<std::int32_t>& flags, int limit) {
  // The lists carry no axis number. The reader walks the flags upward and expects one list for
  // each nonzero flag below the limit, so the curves must be in index order with one entry per
  // flagged axis. If one were absent, the reader would take the next axis's list, or the closing
  // stamp, in its place.
  for (const MimicCurve& c : curves) {
    if (c.index < 0 || c.index >= limit || static_cast<std::size_t>(c.index) >= flags.size() ||
        flags[static_cast<std::size_t>(c.index)] == 0) {
      continue;
    }
    for (const MimicSegment& s : c.segments) o.ints(s, 32);
    o.stamp();
  }
  o.stamp();
}

void encode_into(Out& o, const JobImage& im, int format, const std::string& written);

}  // namespace

// Copies five ranges into the older layout, which lies 19 bytes lower from offset 25 on: 44 goes
// to 25, 48 to 29, 76 to 57 and 276 to 257. The first four bytes and the gaps are left alone, so
// the caller clears the target first. The target must hold at least 337 bytes.
void trigger_to_old(const TrigRecord& rec, std::span<std::uint8_t> old) {
  const auto cur = record_bytes(rec);
  std::memcpy(old.data() + 4, cur.data() + 4, 21);
  std::memcpy(old.data() + 25, cur.data() + 44, 4);
  std::memcpy(old.data() + 29, cur.data() + 48, 4);
  std::memcpy(old.data() + 57, cur.data() + 76, 80);
  std::memcpy(old.data() + 257, cur.data() + 276, 80);
}

// Builds the fixed-size text header: the text, a zero byte, a 0x1A byte, and '#' up to the end.
// The version has to stand within the ten characters after the first '#', since header_version
// looks no further.
std::array<std::uint8_t, kHeaderBytes> job_header(int format, const std::string& written) {
  std::array<std::uint8_t, kHeaderBytes> h{};
  h.fill('#');
  char text[kHeaderBytes];
  if (format == kFormat434) {
    std::snprintf(text, sizeof text, "#   4.34 Tavix Motion Control Job file version   4.34 \n\rWritten %s",
                  written.c_str());
  } else {
    // The field is padded to eight characters, so the line starts with "#    5.41 Tavix". The ten
    // characters header_version takes are then "    5.41 T", and the number ends at the blank.
    std::snprintf(text, sizeof text, "#%8s Tavix Motion Control Job file version  5.41 \n\rWritten %s", " 5.41",
                  written.c_str());
  }
  // snprintf cuts the text to fit, so n is at most kHeaderBytes - 1 and h[n] is in range. With a
  // written string that fills the header there is no room left for the 0x1A byte.
  const std::size_t n = std::strlen(text);
  std::memcpy(h.data(), text, n);
  h[n] = 0;
  if (n + 1 < kHeaderBytes) h[n + 1] = 0x1A;
  return h;
}

std::vector<std::uint8_t> encode_job(const JobImage& im, int format, const std::string& written) {
  const int axes = std::clamp(im.axes, 0, kMaxFileAxes);
  std::vector<std::uint8_t> buf;
  // This is only a size hint that saves reallocations; the bytes written do not depend on it.
  std::size_t guess = kHeaderBytes + 64 + im.waypoints.size() * waypoint_record_bytes(axes, format == kFormat434 ? kCartsOld : kCarts);
  if (!im.move_only) {
    guess += 64 * 1024 + static_cast<std::size_t>(axes) * 640;
    for (const auto* curves : {&im.axis_mimic, &im.virtual_mimic}) {
      for (const MimicCurve& c : *curves) guess += c.segments.size() * sizeof(MimicSegment) + 4;
    }
  }
  buf.reserve(guess);
  Out o(buf, nullptr);
  encode_into(o, im, format, written);
  return buf;
}

// Encodes with little more than one piece in memory while the waypoints are written. Pieces reach
// the sink in file order, and a false result means that one was refused, by which time the earlier
// ones have already been delivered.
bool encode_job_to(const JobImage& im, int format, const std::string& written, const JobChunkSink& sink) {
  std::vector<std::uint8_t> buf;
  // A piece is sent only after a whole waypoint, so the buffer runs past kChunkBytes before it is
  // emptied; the extra room takes that overshoot.
  buf.reserve(kChunkBytes + 64 * 1024);
  Out o(buf, &sink);
  encode_into(o, im, format, written);
  o.flush(true);
  return !o.failed();
}

namespace {

// Writes the complete file for one of two layouts, the old one for kFormat434. Only the waypoint
// loop flushes; all later blocks gather in the buffer until encode_job_to makes its last flush.
void encode_into(Out& o, const JobImage& im, int format, const std::string& written) {
  const bool old = format == kFormat434;
  const int carts = old ? kCartsOld : kCarts;
  const int axes = std::clamp(im.axes, 0, kMaxFileAxes);
  const int hard = std::clamp(im.hard_axes, 0, 255);
  const auto header = job_header(format, written);
  o.bytes(header);

  // The low six bits hold the axis count and the high byte the hard axes. 13 axes and 200 hard
  // axes give 200 * 256 + 13 = 51213, which is stored as the negative number -14323; the reader
  // goes through an unsigned type to get 200 back.
  std::int16_t code = static_cast<std::int16_t>((axes & 0x3f) | (hard << 8));
  if (im.move_only) code = static_cast<std::int16_t>(code | kMoveOnlyBit);
  o.i16(code);
  o.stamp();
  // The count is a signed 16-bit field, so it is capped at 32767. The loop below stops at the same
  // number, otherwise surplus records would stand where the reader expects the closing stamp.
  o.i16(static_cast<std::int16_t>(std::min<std::size_t>(im.waypoints.size(), 32767)));
  o.stamp();
  std::size_t n = 0;
  for (const JobWaypoint& w : im.waypoints) {
    if (++n > 32767) break;
    put_waypoint(o, w, axes, carts);
    o.flush();
    if (o.failed()) return;
  }
  o.stamp();
  // A move-only file ends here, right after the second of two stamps: one closes the last
  // waypoint, one closes the list.
  if (im.move_only) return;

  const auto c = static_cast<std::size_t>(carts);
  // All flags held are written, with no count in front. The reader accepts only a list as long as
  // the axis count or the hard axis count, so the vector has to have one of these lengths.
  for (std::int32_t f : im.mimic_flags) o.i32(f);
  o.stamp();
  for (std::size_t i = 0; i < c; ++i) o.i32(i < im.mimic3d_flags.size() ? im.mimic3d_flags[i] : 0);
  o.stamp();
  o.bytes(im.job.bytes);
  o.stamp();
  o.record(im.keypad);
  o.stamp();
  o.record(im.camera);
  o.stamp();
  o.record(im.camera_axis);
  o.stamp();
  for (const FairingTable& t : im.fairings) {
    o.record(t);
    o.stamp();
  }
  for (const auto& t : im.vfairings) {
    o.ints(t, c + 1);
    o.stamp();
  }
  for (const FairingTable& t : im.exponentials) {
    o.record(t);
    o.stamp();
  }
  for (const auto& t : im.vexponentials) {
    o.ints(t, c + 1);
    o.stamp();
  }
  o.record(im.jobflags);
  o.stamp();
  o.record(im.sync);
  o.stamp();
  o.record(im.inputs);
  o.stamp();
  if (old) {
    for (const TrigRecord& t : im.triggers.records) {
      std::uint8_t* p = o.grow(kOldTriggerBytes);
      std::memset(p, 0, kOldTriggerBytes);
      trigger_to_old(t, std::span<std::uint8_t>(p, kOldTriggerBytes));
    }
    o.stamp();
    o.bytes(im.cart_limits);
    o.stamp();
  } else {
    o.record(im.triggers);
    o.stamp();
  }
  o.record(im.misc);
  o.stamp();
  for (int a = 0; a < axes; ++a) {
    // Axes without a record get a default one, because the reader expects exactly as many records
    // as the header has axes.
    o.record(static_cast<std::size_t>(a) < im.axis_records.size() ? im.axis_records[static_cast<std::size_t>(a)]
                                                                  : Axisdata{});
  }
  o.stamp();
  if (old) {
    Lensdata lens = im.lens;
    // The block starts as zeros, so bytes that the conversion does not set go to the file as 0.
    std::array<std::uint8_t, storage::kOldLensSize> block{};
    (void)storage::convert_lens_to_old_record(lens, im.lens_axes, block);
    o.bytes(block);
  } else {
    o.record(im.lens);
    for (const Axisdata& a : im.lens_axes) o.record(a);
  }
  o.stamp();

  put_mimic(o, im.axis_mimic, im.mimic_flags, hard);
  put_mimic(o, im.virtual_mimic, im.mimic3d_flags, carts);
  const auto& flags = im.jobflags.flags;
  // The speed path's points only with a speed profile; its two markers, and
  // the bezier paths' closing marker, always.
  if (flags[6] != 0) {
    for (const SpeedPathPoint& p : im.speed_path) {
      o.f32(p.time);
      o.f32(p.speed);
      o.f32(p.param);
    }
  }
  o.stamp();
  o.stamp();
  // The reader tests these same flags, which it has just read from the Jobflags block, to decide
  // whether paths follow and how long a point is. A point takes 4 * (3 + 6) = 36 bytes when
  // flags[2] is 2, otherwise 4 * (3 + 4) = 28.
  if (flags[0] == 1 && flags[17] == 1) {
    const std::size_t extra = flags[2] == 2 ? 6 : 4;
    for (const auto& path : im.bezier) {
      o.i16(static_cast<std::int16_t>(std::min<std::size_t>(path.size(), 32767)));
      std::size_t k = 0;
      for (const BezierPathPoint& p : path) {
        if (++k > 32767) break;
        o.ints(p.cp1, 3);
        o.ints(p.extra, extra);
      }
      o.stamp();
    }
  }
  o.stamp();
  std::size_t paths = 0;
  for (const auto& path : im.velocity_paths) {
    // An empty path has to end the list, since a count of 0 is the reader's sign that no more
    // paths follow. Paths behind an empty one are not written.
    if (paths == 2 || path.empty()) break;
    ++paths;
    o.i16(static_cast<std::int16_t>(std::min<std::size_t>(path.size(), 32767)));
    std::size_t k = 0;
    for (const VelocityPathPoint& p : path) {
      if (++k > 32767) break;
      o.ints(p.v, 4);
    }
    o.stamp();
  }
  // The zero count is needed only below two paths. After two the reader goes straight to the
  // stamp, and a further count would put it out of step.
  if (paths < 2) o.i16(0);
  o.stamp();
  if (old) {
    // The old layout has five sets of hard + 1 values instead of six sets of 32, so the sixth set
    // and the references are not stored. With 16 hard axes that is 5 * 17 * 4 = 340 bytes.
    for (int s = 0; s < 5; ++s) o.ints(im.scaling[static_cast<std::size_t>(s)], static_cast<std::size_t>(hard) + 1);
    o.stamp();
  } else {
    for (const auto& s : im.scaling) o.ints(s, 32);
    o.stamp();
    for (const auto& s : im.scaling_refs) o.ints(s, 32);
    o.stamp();
  }
  if (im.has_kinematics) {
    if (old) {
      // These are the bytes the reader kept from a version-4 file, written back unchanged. When
      // none are held nothing is written, and the lone stamp below reads as no kinematics.
      o.bytes(im.kine_v4);
    } else {
      o.record(im.rig);
    }
  }
  o.stamp();
  for (const Cartdata& cd : im.carts_records) o.record(cd);
  o.stamp();
  o.record(im.cgi);
  o.stamp();
  for (std::int16_t v : im.active) o.i16(v);
  o.stamp();
  for (const auto& g : im.goto_positions) o.ints(g, 32);
  o.stamp();
  o.i32(im.dmx.period_ms);
  // The count and the loop use the same capped number, so the stored count matches the channels
  // that follow.
  const std::size_t channels = std::min(im.dmx.channels.size(), kMaxDmxChannels);
  o.i32(static_cast<std::int32_t>(channels));
  for (std::size_t i = 0; i < channels; ++i) {
    const DmxChannel& ch = im.dmx.channels[i];
    o.i32(ch.number);
    o.u8(ch.copy_axis);
    o.i32(ch.axis);
    o.i32(ch.repeat);
    o.i32(static_cast<std::int32_t>(ch.keys.size()));
    for (const DmxKey& k : ch.keys) {
      o.i32(k.frame);
      o.i32(k.value);
      o.u8(k.fade);
    }
  }
  o.stamp();
}

}  // namespace

// ---- reading ----

float header_version(Bytes file) {
  if (file.empty() || file[0] != '#') return kVersionNoHeader;
  // The rest of the first line, at most 10 characters, leading blanks skipped.
  char text[11] = {};
  std::size_t n = 0;
  for (std::size_t i = 1; i < file.size() && n < 10; ++i) {
    const char ch = static_cast<char>(file[i]);
    if (ch == '\n' || ch == '\r' || ch == '\0') break;
    text[n++] = ch;
  }
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  return std::strtof(p, nullptr);
}

bool stamp_next(Bytes file, std::size_t pos) {
  std::int32_t v = 0;
  return read_i32le_at(file, pos, v) && v == Teststamp;
}

// Moves pos past the stamp only when it is there. On a mismatch pos stays, so a caller can try
// another reading of the same bytes, as the speed path and kinematics code does.
bool test_stamp(Bytes file, std::size_t& pos) {
  if (!stamp_next(file, pos)) return false;
  pos += 4;
  return true;
}

namespace {

// Read position over the file's bytes, which it does not own. The field readers check the length
// first and leave pos where it was when the field does not fit.
class Cursor {
 public:
  explicit Cursor(Bytes f) : f_(f) {}
  std::size_t pos = 0;
  // pos can lie behind the end, because run sets it to kHeaderBytes without a check. Without the
  // comparison the unsigned subtraction would wrap to a huge number for a file shorter than its
  // header.
  std::size_t left() const { return pos <= f_.size() ? f_.size() - pos : 0; }
  bool has(std::size_t n) const { return left() >= n; }
  // Does no check of its own; the caller must have asked has for at least n bytes.
  const std::uint8_t* take(std::size_t n) {
    const std::uint8_t* p = f_.data() + pos;
    pos += n;
    return p;
  }
  bool i16(std::int16_t& v) {
    if (!has(2)) return false;
    v = load_i16le(take(2));
    return true;
  }
  bool i32(std::int32_t& v) {
    if (!has(4)) return false;
    v = load_i32le(take(4));
    return true;
  }
  bool u8(std::uint8_t& v) {
    if (!has(1)) return false;
    v = *take(1);
    return true;
  }
  template <class R>
  bool record(R& r) {
    if (!has(R::kSize)) return false;
    return decode_record(Bytes(take(R::kSize), R::kSize), r);
  }
  // Either reads all n values or, when they do not fit, none. Values beyond the array are consumed
  // and dropped, so the position stays right for a block longer than the array.
  template <class T, std::size_t N>
  bool ints(std::array<T, N>& a, std::size_t n) {
    if (!has(4 * n)) return false;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* p = take(4);
      if (i >= N) continue;
      if constexpr (std::is_same_v<T, float>) {
        a[i] = load_f32le(p);
      } else {
        a[i] = static_cast<T>(load_i32le(p));
      }
    }
    return true;
  }
  bool stamp() { return test_stamp(f_, pos); }
  bool stamp_next() const { return jobs::stamp_next(f_, pos); }
  Bytes file() const { return f_; }

 private:
  Bytes f_;
};

// One pass over one file, filling the image it was given. res is returned as it stands unless fail
// changes it, so damage in the later blocks shows in im.damaged and im.notes and not in res.end.
struct Decoder {
  Cursor in;
  const DecodeOptions& opt;
  JobImage& im;
  DecodeResult res;
  // The layout of this program's earlier builds: no speed path markers
  // without a speed profile, no bezier closing marker without the paths.
  bool earlier_build = false;

  // Stores the failure in res as well as returning it, so block_end, later and the lambdas can
  // drop the return value and leave run to return res.
  DecodeResult fail(DecodeEnd end, const char* block) {
    res.end = end;
    res.block = block;
    res.offset = in.pos;
    return res;
  }
  void trace(const char* block) {
    if (opt.trace != nullptr) opt.trace(block);
  }

  // Needs a whole record in the file, which run checks for all waypoints beforehand. The cursor
  // moves over everything but the stamp at once, while p walks the fields; the 240 filler bytes at
  // the end therefore need no step of their own.
  bool waypoint(JobWaypoint& w, int axes, int carts) {
    const std::uint8_t* p = in.take(waypoint_record_bytes(axes, carts) - 4);
    auto f = [&p] {
      const float v = load_f32le(p);
      p += 4;
      return v;
    };
    auto i = [&p] {
      const std::int32_t v = load_i32le(p);
      p += 4;
      return v;
    };
    w.time = f();
    w.target = f();
    w.foc_target = f();
    w.horizon = f();
    w.focal = f();
    w.fstop = f();
    const std::uint16_t fdx = load_u16le(p);
    p += 2;
    w.fdx_type = static_cast<std::uint8_t>(fdx & 0xff);
    w.active = static_cast<std::uint8_t>(fdx >> 8);
    w.fdxlen = f();
    w.axes.resize(static_cast<std::size_t>(axes));
    for (JobAxisValues& a : w.axes) {
      a.pos = f();
      a.upfair = i();
      a.downfair = i();
      a.fairflag = i();
      a.tension = f();
      a.gradient = f();
      p += 152;
    }
    const auto c = static_cast<std::size_t>(carts);
    for (std::size_t k = 0; k < c; ++k) w.cart[k] = f();
    for (std::size_t k = 0; k <= c; ++k) w.vupfair[k] = i();
    for (std::size_t k = 0; k <= c; ++k) w.vdownfair[k] = i();
    for (std::size_t k = 0; k <= c; ++k) w.vfairflag[k] = i();
    for (std::size_t k = 0; k < c; ++k) w.vel[k] = f();
    w.poshold = i();
    w.holdframes = f();
    w.moveframes = f();
    for (float& v : w.wparam) v = f();
    return in.stamp();
  }

  // A list of mimic segments ended by its marker; false when the file ends.
  bool mimic_list(MimicCurve& curve) {
    // The stamp is tested before each segment, so an axis with no segments is just a stamp. A
    // segment that no longer fits ends the list with false and leaves the complete ones in the
    // curve.
    while (!in.stamp()) {
      if (!in.has(kMimicSegmentBytes)) return false;
      MimicSegment s{};
      (void)in.ints(s, 32);
      curve.segments.push_back(s);
    }
    return true;
  }

  DecodeResult run() {
    Bytes file = in.file();
    if (file.empty()) return fail(DecodeEnd::ReadError, "header");
    if (file[0] != '#') {
      im.version = kVersionNoHeader;
      return fail(DecodeEnd::Invalid, "header");
    }
    float version = header_version(file);
    // All 4.x headers are treated as one layout: 4.34 becomes 4.2, and that is also the value kept
    // in im.version.
    if (version >= 4.0f && version < 5.0f) version = 4.2f;
    im.version = version;
    in.pos = kHeaderBytes;
    std::int16_t code = 0;
    if (!in.i16(code)) return fail(DecodeEnd::ReadError, "axes code");
    if (code == -1) return fail(DecodeEnd::Invalid, "axes code");
    if (version < 4.0f) return fail(DecodeEnd::OldVersion, "header");
    if (!in.stamp()) return fail(DecodeEnd::Corrupt, "axes code");
    im.axes_code = code;
    const int axes = code & 0x3f;
    // The cast to unsigned keeps the sign out of the shift. A high byte of 0 means the file states
    // no hard axes, and the caller's system value is used.
    int hard = (static_cast<std::uint16_t>(code) >> 8) & 0xff;
    if (hard == 0) hard = std::clamp(opt.system_hard_axes, 0, 255);
    im.axes = axes;
    im.hard_axes = hard;
    im.fast_store = (code & kFastStoreBit) != 0;
    // The option has the same effect as the bit in the file: reading stops after the waypoints.
    // The image is then marked move-only, so encoding it again writes a move-only file.
    im.move_only = opt.move_only || (code & kMoveOnlyBit) != 0;
    const bool v4 = version < 5.0f;
    const int carts = version >= 5.1f ? kCarts : kCartsOld;
    // The comparison is made in double on purpose of its result for 5.1: the float nearest to 5.1
    // is about 5.0999999, so such a file passes the float test above and gets kCarts, but fails
    // here and has five scaling sets. A 5.2 file passes both.
    const bool six_sets = static_cast<double>(version) >= 5.1;
    im.carts = carts;
    const auto c = static_cast<std::size_t>(carts);

    std::int16_t count = 0;
    if (!in.i16(count)) return fail(DecodeEnd::ReadError, "waypoint count");
    if (!in.stamp()) return fail(DecodeEnd::Corrupt, "waypoint count");
    const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    const std::size_t rec = waypoint_record_bytes(axes, carts);
    // Refuse a count the file cannot hold before anything is sized by it.
    if (n > in.left() / rec) {
      // This is the zero-based index of the first record that does not fit: with a count of 10 and
      // room for 3 whole records it is 3.
      res.bad_waypoint = static_cast<int>(in.left() / rec);
      return fail(DecodeEnd::ReadError, "waypoints");
    }
    im.waypoints.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      if (!waypoint(im.waypoints[k], axes, carts)) {
        res.bad_waypoint = static_cast<int>(k);
        return fail(DecodeEnd::Corrupt, "waypoints");
      }
    }
    if (!in.stamp()) return fail(DecodeEnd::Corrupt, "end of waypoints");
    if (im.move_only) return res;

    // Mimic flags: the writer gives one per hard axis; some writers gave one
    // per axis. Take whichever count the marker follows.
    {
      std::size_t found = 0;
      // With 13 axes and 16 hard axes, a stamp is looked for after 52 bytes and then after 64.
      // found holds the count plus one, so that a match on a count of 0 still differs from no
      // match.
      for (int k : {axes, hard}) {
        const auto bytes = 4 * static_cast<std::size_t>(k);
        if (in.has(bytes) && stamp_next(file, in.pos + bytes)) {
          found = static_cast<std::size_t>(k) + 1;
          break;
        }
      }
      if (found == 0) note(JobNote::kMimicFlagsStamp);
      // If even the shorter list does not fit, the file ended too early; otherwise the bytes are
      // there but no stamp follows them.
      if (found == 0) return fail(in.has(4 * static_cast<std::size_t>(std::min(axes, hard))) ? DecodeEnd::Corrupt
                                                                                             : DecodeEnd::ReadError,
                                  "Mimic flags");
      im.mimic_flags.resize(found - 1);
      for (std::int32_t& f : im.mimic_flags) (void)in.i32(f);
      (void)in.stamp();
      trace("Mimic flags");
    }
    // Closes one fixed block. A block that could not be read counts as a read error, a missing
    // stamp after it as corruption. The trace call comes before the stamp test, so the last name
    // traced may be that of the corrupt block.
    auto block_end = [&](const char* name, bool read_ok) -> bool {
      if (!read_ok) {
        fail(DecodeEnd::ReadError, name);
        return false;
      }
      trace(name);
      if (!in.stamp()) {
        fail(DecodeEnd::Corrupt, name);
        return false;
      }
      return true;
    };
    im.mimic3d_flags.assign(c, 0);
    {
      bool ok = in.has(4 * c);
      for (std::size_t k = 0; ok && k < c; ++k) (void)in.i32(im.mimic3d_flags[k]);
      if (ok && !in.stamp_next()) note(JobNote::kMimic3dStamp);
      if (!block_end("Mimic3D flags", ok)) return res;
    }
    if (!in.has(JobRecord::kSize)) note(JobNote::kJobRecordShort);
    // The length test comes first in the condition, so take and memcpy run only when the record
    // fits; the comma expression then yields true.
    if (!block_end("Job", in.has(JobRecord::kSize) && (std::memcpy(im.job.bytes.data(), in.take(JobRecord::kSize),
                                                                   JobRecord::kSize),
                                                       true)))
      return res;
    if (!block_end("Keypad", in.record(im.keypad))) return res;
    if (!block_end("Camexdat", in.record(im.camera))) return res;
    if (!block_end("Camaxdat", in.record(im.camera_axis))) return res;
    static constexpr const char* kFairNames[5] = {"Fairup", "Fairuptype", "Fairdn", "Fairdntype", "Flags"};
    static constexpr const char* kVFairNames[5] = {"VFairup", "VFairuptype", "VFairdn", "VFairdntype", "VFlags"};
    for (int k = 0; k < 5; ++k) {
      if (!block_end(kFairNames[k], in.record(im.fairings[static_cast<std::size_t>(k)]))) return res;
    }
    for (int k = 0; k < 5; ++k) {
      if (!block_end(kVFairNames[k], in.ints(im.vfairings[static_cast<std::size_t>(k)], c + 1))) return res;
    }
    if (!block_end("Expup", in.record(im.exponentials[0]))) return res;
    if (!block_end("Expdn", in.record(im.exponentials[1]))) return res;
    if (!block_end("VExpup", in.ints(im.vexponentials[0], c + 1))) return res;
    if (!block_end("VExpdn", in.ints(im.vexponentials[1], c + 1))) return res;
    if (!block_end("Jobflags", in.record(im.jobflags))) return res;
    if (!block_end("Syncdata", in.record(im.sync))) return res;
    if (!block_end("Inpdata", in.record(im.inputs))) return res;
    if (v4) {
      bool ok = in.has(Trigdata::kCount * kOldTriggerBytes);
      for (std::size_t k = 0; ok && k < Trigdata::kCount; ++k) {
        TrigRecord t = im.triggers.records[k];
        (void)storage::convert_trigger_from_4_0(Bytes(in.take(kOldTriggerBytes), kOldTriggerBytes), t);
        im.triggers.records[k] = t;
      }
      if (!block_end("Trigdata", ok)) return res;
      bool limits = in.has(im.cart_limits.size());
      if (limits) std::memcpy(im.cart_limits.data(), in.take(im.cart_limits.size()), im.cart_limits.size());
      if (!block_end("Cart Limits", limits)) return res;
    } else {
      if (!block_end("Trigdata", in.record(im.triggers))) return res;
    }
    if (!block_end("Miscdat", in.record(im.misc))) return res;
    {
      const auto bytes = static_cast<std::size_t>(axes) * Axisdata::kSize;
      // The length of all records is checked together, so axis_records is filled completely or
      // stays empty.
      bool ok = in.has(bytes);
      if (ok) {
        im.axis_records.resize(static_cast<std::size_t>(axes));
        for (Axisdata& a : im.axis_records) (void)in.record(a);
      }
      if (!block_end("axes", ok)) return res;
    }
    if (v4) {
      bool ok = in.has(storage::kOldLensSize);
      if (ok) {
        ok = storage::convert_old_lens_record(Bytes(in.take(storage::kOldLensSize), storage::kOldLensSize), im.lens,
                                              im.lens_axes);
      }
      if (!block_end("lens", ok)) return res;
    } else {
      bool ok = in.record(im.lens);
      for (Axisdata& a : im.lens_axes) ok = ok && in.record(a);
      if (!block_end("lens", ok)) return res;
    }
    if (opt.stop_after_lens) return res;
    later(v4, carts, six_sets, hard);
    return res;
  }

  void note(JobNote n, int a = 0, int b = 0) { im.notes.push_back(JobNoteEntry{n, a, b}); }

  // The blocks after the lens. A damaged block ends the walk with the
  // image marked damaged; only the failures the reader cannot go past end
  // the decode.
  void later(bool v4, int carts, bool six_sets, int hard) {
    // Two ways out are used below. damage keeps res.end as it is and marks the image, so the
    // blocks read before stay usable; fail makes the whole decode end with an error.
    auto damage = [&] { im.damaged = true; };
    auto damage_note = [&](JobNote n, int a = 0, int b = 0) {
      note(n, a, b);
      im.damaged = true;
    };
    const auto& flags = im.jobflags.flags;
    // Axis and virtual mimic curves.
    for (int pass = 0; pass < 2; ++pass) {
      const std::vector<std::int32_t>& f = pass == 0 ? im.mimic_flags : im.mimic3d_flags;
      const int limit = pass == 0 ? hard : carts;
      auto& curves = pass == 0 ? im.axis_mimic : im.virtual_mimic;
      const char* name = pass == 0 ? "axis mimic curves" : "virtual mimic curves";
      for (int k = 0; k < limit && static_cast<std::size_t>(k) < f.size(); ++k) {
        if (f[static_cast<std::size_t>(k)] == 0) continue;
        // The curve is stored before its segments are read, so segments read ahead of a cut stay
        // in the image.
        curves.push_back(MimicCurve{k, {}});
        if (!mimic_list(curves.back())) {
          note(pass == 0 ? JobNote::kMimicSegmentShort : JobNote::kVirtualSegmentShort, k);
          fail(DecodeEnd::ReadError, name);
          return;
        }
      }
      if (!in.stamp()) {
        if (pass == 0) note(JobNote::kMimicEndStamp);
        fail(DecodeEnd::Corrupt, name);
        return;
      }
      ++im.later_blocks_read;
    }
    // Camera speed path: points only when there is no marker at once and
    // the speed profile is on; the second marker must follow in any case.
    if (earlier_build && flags[6] == 0) {
      // The block is counted although the file holds nothing for it, so that a sound file of this
      // layout reaches the same total as any other.
      ++im.later_blocks_read;
    } else if (!in.stamp() && flags[6] != 0) {
      while (!in.stamp()) {
        if (!in.has(12)) return damage_note(JobNote::kSpeedPathStamp);
        SpeedPathPoint p;
        std::array<float, 3> v{};
        (void)in.ints(v, 3);
        p.time = v[0];
        p.speed = v[1];
        p.param = v[2];
        im.speed_path.push_back(p);
      }
    }
    if (!(earlier_build && flags[6] == 0)) {
      // The condition above has already used up the first marker, or the loop did after the
      // points. Without a speed profile and without a marker nothing was consumed, and the test
      // fails here; decode_job recognises the earlier layout by this note.
      if (!in.stamp()) return damage_note(JobNote::kSpeedPathStamp);
      ++im.later_blocks_read;
    }
    // Bezier 3D paths (only with tracking on a bezier curve), then their
    // closing marker whatever the flags say.
    if (flags[0] == 1 && flags[17] == 1) {
      const std::size_t extra = flags[2] == 2 ? 6 : 4;
      const std::size_t point = 4 * (3 + extra);
      for (auto& path : im.bezier) {
        std::int16_t n = 0;
        if (!in.i16(n)) return damage_note(JobNote::kBezierStamp);
        // A negative count reads no points.
        const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
        // The count is checked against the remaining bytes before the path is resized, so a wrong
        // count cannot cause a huge allocation.
        if (count > in.left() / point) return damage_note(JobNote::kBezierStamp);
        path.resize(count);
        for (BezierPathPoint& p : path) {
          (void)in.ints(p.cp1, 3);
          (void)in.ints(p.extra, extra);
        }
        if (!in.stamp()) return damage_note(JobNote::kBezierStamp);
      }
    }
    if (!(earlier_build && !(flags[0] == 1 && flags[17] == 1)) && !in.stamp()) {
      return damage_note(JobNote::kBezierStamp);
    }
    ++im.later_blocks_read;
    // Velocity paths: up to two, a count of 0 ends them.
    for (int k = 0; k < 2; ++k) {
      std::int16_t n = 0;
      if (!in.i16(n)) return damage_note(JobNote::kVelocityPathStamp);
      // Only a count of exactly 0 ends the list. A negative one adds an empty path and still needs
      // a stamp.
      if (n == 0) break;
      const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
      if (count > in.left() / 16) return damage_note(JobNote::kVelocityPathStamp);
      std::vector<VelocityPathPoint> path(count);
      for (VelocityPathPoint& p : path) (void)in.ints(p.v, 4);
      im.velocity_paths.push_back(std::move(path));
      if (!in.stamp()) return damage_note(JobNote::kVelocityPathStamp);
    }
    if (!in.stamp()) {
      note(JobNote::kVelocityEndStamp);
      fail(DecodeEnd::Corrupt, "velocity paths");
      return;
    }
    ++im.later_blocks_read;
    // Scaling vectors, then (from 5.1) their references, which are read
    // even when the vectors were damaged.
    {
      const std::size_t sets = six_sets ? 6 : 5;
      const std::size_t entries = six_sets ? 32 : static_cast<std::size_t>(hard) + 1;
      if (!in.has(4 * sets * entries)) {
        // The note carries how far the vectors reach, as complete sets and values in the next one.
        // With sets of 32 and 402 bytes left, whole is 100, which gives 3 sets and 4 values.
        const std::size_t whole = in.left() / 4;
        note(JobNote::kScalingShort, static_cast<int>(whole / entries), static_cast<int>(whole % entries));
        in.pos += 4 * whole;
        damage();
      } else {
        for (std::size_t s = 0; s < sets; ++s) (void)in.ints(im.scaling[s], entries);
        if (in.stamp()) {
          ++im.later_blocks_read;
        } else {
          damage_note(JobNote::kScalingStamp);
        }
      }
    }
    if (six_sets) {
      // This length test stands ahead of the damage test. Vectors that were cut short leave fewer
      // than four bytes, so with six sets they end here as a read error and not just as a damaged
      // image.
      if (!in.has(6 * 128)) {
        fail(DecodeEnd::ReadError, "scaling references");
        return;
      }
      if (im.damaged) return;
      for (auto& s : im.scaling_refs) (void)in.ints(s, 32);
      if (!in.stamp()) return damage_note(JobNote::kScalingStamp);
    }
    if (im.damaged) return;
    // Counted for files without references too, which keeps the total of a complete walk the same
    // for all versions.
    ++im.later_blocks_read;
    // Kinematics: absent (a lone marker), a whole record, the 720-byte form
    // of 5.2, or the version-4 block. What follows the marker decides, so a
    // file written with tracking on reads where tracking is off and the
    // other way round.
    if (!in.stamp()) {
      if (v4) {
        std::int32_t model = 0, count = 0;
        if (!in.has(8)) return damage_note(JobNote::kKinematicsEndStamp);
        const std::size_t start = in.pos;
        (void)in.i32(model);
        (void)in.i32(count);
        // The block is 8 * count bytes long: model and count take eight, and count - 1 pairs
        // follow. A count of 5 gives 8 + 32 = 40 bytes. The limit on count also keeps the product
        // small.
        if (count < 1 || count > kMaxKineV4Count || !in.has(8 * static_cast<std::size_t>(count - 1))) {
          in.pos = start;
          return damage_note(JobNote::kKinematicsEndStamp);
        }
        in.pos += 8 * static_cast<std::size_t>(count - 1);
        // The copy starts at the model, so it includes both leading values and can be written back
        // as it is.
        im.kine_v4.assign(in.file().begin() + static_cast<std::ptrdiff_t>(start),
                          in.file().begin() + static_cast<std::ptrdiff_t>(in.pos));
        im.has_kinematics = true;
      } else if (in.has(Rigdata::kSize) && stamp_next(in.file(), in.pos + Rigdata::kSize)) {
        (void)in.record(im.rig);
        im.has_kinematics = true;
      } else if (in.has(kRig52Bytes) && stamp_next(in.file(), in.pos + kRig52Bytes)) {
        // The short form fills the first 720 / 4 = 180 words; the rest keep the values of a fresh
        // Rigdata. It is tried only after the full record, and both need a stamp exactly at their
        // end.
        im.rig = Rigdata{};
        for (std::size_t k = 0; k < kRig52Bytes / 4; ++k) im.rig.words[k] = load_u32le(in.take(4));
        im.has_kinematics = true;
        im.rig_720 = true;
        note(JobNote::kKinematics52);
      } else {
        // The model of what stands here names the fault to the operator.
        std::int32_t model = 0;
        (void)read_i32le_at(in.file(), in.pos, model);
        return damage_note(JobNote::kKinematicsDamaged, model);
      }
      // Only the version-4 block can fail here, since the other two forms were accepted because of
      // the stamp behind them.
      if (!in.stamp()) return damage_note(JobNote::kKinematicsEndStamp);
    }
    ++im.later_blocks_read;
    // Virtual axes.
    for (Cartdata& cd : im.carts_records) {
      if (!in.record(cd)) {
        note(JobNote::kCartsShort);
        fail(DecodeEnd::ReadError, "carts");
        return;
      }
    }
    // No note is made here, so an image can be damaged with an empty note list; decode_job allows
    // for that before it looks at the first note.
    if (!in.stamp()) return damage();
    ++im.later_blocks_read;
    if (!in.record(im.cgi)) return damage_note(JobNote::kCgiShort);
    if (!in.stamp()) return damage();
    ++im.later_blocks_read;
    if (!in.has(64)) return damage_note(JobNote::kActiveShort);
    for (std::int16_t& a : im.active) (void)in.i16(a);
    if (!in.stamp()) return damage();
    ++im.later_blocks_read;
    if (!in.has(kGotoSets * 128)) return damage_note(JobNote::kGotoShort);
    for (auto& g : im.goto_positions) (void)in.ints(g, 32);
    if (!in.stamp()) return damage();
    ++im.later_blocks_read;
    dmx();
  }

  // DMX channels; a short read keeps the channels read so far.
  void dmx() {
    DmxJobBlock& d = im.dmx;
    std::int32_t count = 0;
    // Runs on every way out. A field is cut only when fewer than four bytes remain, so after a cut
    // the stamp cannot match and kFinalStamp follows the note that names the field. Neither marks
    // the image as damaged.
    auto end = [&] {
      if (in.stamp()) {
        ++im.later_blocks_read;
      } else {
        note(JobNote::kFinalStamp);
      }
    };
    if (!in.i32(d.period_ms)) {
      note(JobNote::kDmxPeriodShort);
      return end();
    }
    if (!in.i32(count)) {
      note(JobNote::kDmxCountShort);
      return end();
    }
    if (count < 0) count = 0;
    for (std::int32_t k = 0; k < count; ++k) {
      DmxChannel ch;
      std::int32_t keys = 0;
      const int channel = static_cast<int>(k);
      // Each field in turn, so a cut names the field it fell in.
      if (!in.i32(ch.number)) { note(JobNote::kDmxChannelShort, channel, 0); return end(); }
      if (!in.u8(ch.copy_axis)) { note(JobNote::kDmxChannelShort, channel, 1); return end(); }
      if (!in.i32(ch.axis)) { note(JobNote::kDmxChannelShort, channel, 2); return end(); }
      if (!in.i32(ch.repeat)) { note(JobNote::kDmxChannelShort, channel, 3); return end(); }
      if (!in.i32(keys)) { note(JobNote::kDmxChannelShort, channel, 4); return end(); }
      constexpr std::size_t kKeyBytes = 9;
      if (keys < 0) keys = 0;
      // Never sized past what the file holds.
      ch.keys.reserve(std::min(static_cast<std::size_t>(keys), in.left() / kKeyBytes));
      for (std::int32_t n = 0; n < keys; ++n) {
        DmxKey key;
        // For the three key fields the second value of the note is the index of the key, not of
        // the channel.
        if (!in.i32(key.frame)) { note(JobNote::kDmxChannelShort, static_cast<int>(n), 5); return end(); }
        if (!in.i32(key.value)) { note(JobNote::kDmxChannelShort, static_cast<int>(n), 6); return end(); }
        if (!in.u8(key.fade)) { note(JobNote::kDmxChannelShort, static_cast<int>(n), 7); return end(); }
        ch.keys.push_back(key);
      }
      // Channels over the limit are still read in full, because the final stamp lies behind them,
      // but they are not kept.
      if (d.channels.size() < kMaxDmxChannels) d.channels.push_back(std::move(ch));
    }
    end();
  }
};

}  // namespace

// Decodes into out and, when the first fault is a missing path marker, decodes once more in the
// earlier layout. The trace callback in the options then sees the fixed blocks a second time.
DecodeResult decode_job(Bytes file, const DecodeOptions& options, JobImage& out) {
  // Lists start empty; fixed blocks are overwritten as they are read, and a
  // block that was not read is never taken from the image (`later_blocks_read`).
  out.waypoints.clear();
  out.mimic_flags.clear();
  out.mimic3d_flags.clear();
  out.axis_records.clear();
  out.axis_mimic.clear();
  out.virtual_mimic.clear();
  out.speed_path.clear();
  for (auto& p : out.bezier) p.clear();
  out.velocity_paths.clear();
  out.kine_v4.clear();
  out.dmx = DmxJobBlock{};
  out.has_kinematics = out.rig_720 = out.damaged = false;
  out.later_blocks_read = 0;
  out.notes.clear();
  out.move_only = out.fast_store = false;
  Decoder d{Cursor(file), options, out, {}};
  const DecodeResult r = d.run();
  // A file of this program's earlier builds misses the path markers the
  // layout always has when it holds no speed profile or no bezier paths.
  // Read that way, it is taken only when every later block is sound.
  const auto& flags = out.jobflags.flags;
  // The first note is enough to decide, as a missing path marker ends the walk at once. It counts
  // only when the flags say that the path is off, the case in which the earlier layout leaves its
  // marker out.
  const bool path_markers_missing =
      r.end == DecodeEnd::Ok && out.damaged && !out.notes.empty() &&
      ((out.notes.front().note == JobNote::kSpeedPathStamp && flags[6] == 0) ||
       (out.notes.front().note == JobNote::kBezierStamp && !(flags[0] == 1 && flags[17] == 1)));
  if (!path_markers_missing) return r;
  // The second pass gets an image of its own, so out still holds the first result if this reading
  // is turned down.
  JobImage earlier;
  Decoder e{Cursor(file), options, earlier, {}};
  e.earlier_build = true;
  const DecodeResult er = e.run();
  // The test is strict because without the markers damaged data could pass for the other layout.
  // Any note turns the second reading down, even kKinematics52, and the first result with its
  // damage mark is returned.
  if (er.end != DecodeEnd::Ok || earlier.damaged || earlier.later_blocks_read != kLaterBlocks || !earlier.notes.empty()) {
    return r;
  }
  out = std::move(earlier);
  return er;
}

}  // namespace tavix::jobs
