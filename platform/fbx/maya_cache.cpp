/*
 * Reads point caches made of an XML description and one or more binary data files. Both ways of
 * opening go through the same steps: describe() resets the state and lists the channels,
 * index_source() records where each sample's points lie, and finish() sorts the samples and marks
 * the cache open. Points stay where they are until read() asks for a time, when it loads one or
 * two samples and blends them. Opening reports problems as text, with an empty string for success.
 */
#include "platform/fbx/maya_cache.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace tavix::fbx {

namespace {

// Largest description file read; real ones are a few kilobytes.
constexpr std::uint64_t kMaxDescriptionBytes = 1u << 20;
// Most frame files a description may name.
constexpr std::int64_t kMaxFrameFiles = 100000;
// Most points a sample may hold.
constexpr std::int64_t kMaxPoints = 1 << 26;

using Getter = std::function<bool(std::uint64_t at, std::size_t n, std::uint8_t* out)>;

// The first byte ends up highest, whatever the host's byte order: bytes 1 and 2 give 258. `n` can
// be at most 8.
std::uint64_t be(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int k = 0; k < n; ++k) v = (v << 8) | p[k];
  return v;
}

// A number chunk's value: 4 or 8 bytes, big-endian, signed.
bool number_of(const Getter& get, std::uint64_t at, std::uint64_t size, std::int64_t& out) {
  std::uint8_t b[8];
  if ((size != 4 && size != 8) || !get(at, static_cast<std::size_t>(size), b)) return false;
  // The 4-byte case passes through a signed 32-bit type to keep its sign: four 0xFF bytes give -1
  // and not 4294967295.
  out = size == 4 ? static_cast<std::int64_t>(static_cast<std::int32_t>(be(b, 4))) : static_cast<std::int64_t>(be(b, 8));
  return true;
}

// Elements of a description file: name and attributes, in file order.
struct XmlElement {
  std::string name;
  std::map<std::string, std::string> attrs;
};

// A flat scan for opening tags: nesting and text between tags are ignored, and entities in values
// are not decoded. Malformed input does not raise an error; it shortens the result.
std::vector<XmlElement> xml_elements(std::string_view x) {
  std::vector<XmlElement> out;
  std::size_t i = 0;
  const auto is_name = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':' || c == '.';
  };
  while ((i = x.find('<', i)) != std::string_view::npos) {
    ++i;
    if (i >= x.size()) break;
    if (x.compare(i, 3, "!--") == 0) {
      const std::size_t end = x.find("-->", i);
      // A comment that never ends hides everything after it, so the scan stops with the elements
      // found so far.
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    if (x[i] == '/' || x[i] == '?' || x[i] == '!') continue;
    XmlElement e;
    while (i < x.size() && is_name(x[i])) e.name += x[i++];
    // Reads attributes until the tag ends or something does not fit the key="value" form. The
    // element is kept either way, with the attributes read up to then.
    for (;;) {
      while (i < x.size() && std::isspace(static_cast<unsigned char>(x[i]))) ++i;
      if (i >= x.size() || x[i] == '>' || x[i] == '/') break;
      std::string key;
      while (i < x.size() && is_name(x[i])) key += x[i++];
      while (i < x.size() && std::isspace(static_cast<unsigned char>(x[i]))) ++i;
      if (key.empty() || i >= x.size() || x[i] != '=') break;
      ++i;
      while (i < x.size() && std::isspace(static_cast<unsigned char>(x[i]))) ++i;
      if (i >= x.size() || (x[i] != '"' && x[i] != '\'')) break;
      const char q = x[i++];
      // Searches for the same quote that opened the value, so the other kind of quote and '>' may
      // stand inside it.
      const std::size_t end = x.find(q, i);
      if (end == std::string_view::npos) break;
      e.attrs[key] = std::string(x.substr(i, end - i));
      i = end + 1;
    }
    out.push_back(std::move(e));
  }
  return out;
}

// A null element, an absent attribute and an empty one all give an empty string, which to_int()
// refuses. This lets describe() look up optional elements without testing for each.
std::string attr(const XmlElement* e, const char* key) {
  if (!e) return {};
  const auto it = e->attrs.find(key);
  return it == e->attrs.end() ? std::string() : it->second;
}

bool to_int(const std::string& s, std::int64_t& out) {
  // At most 15 characters keeps the value far below the 64-bit limit, so the multiplication
  // further down cannot overflow.
  if (s.empty() || s.size() > 15) return false;
  std::size_t k = s[0] == '-' ? 1 : 0;
  if (k == s.size()) return false;
  std::int64_t v = 0;
  for (; k < s.size(); ++k) {
    if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
    v = v * 10 + (s[k] - '0');
  }
  out = s[0] == '-' ? -v : v;
  return true;
}

}  // namespace

std::string MayaCache::open(const std::string& xml_path) {
  // Closed first, so that a failed attempt does not leave the previous cache readable.
  open_ = false;
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(xml_path, ec);
  if (ec) return "description file " + xml_path + " cannot be read";
  // Checked before the buffer is allocated, so the limit also bounds the memory used.
  if (size > kMaxDescriptionBytes) return "description file " + xml_path + " is larger than a description can be";
  std::ifstream f(xml_path, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!f.read(text.data(), static_cast<std::streamsize>(size))) return "description file " + xml_path + " cannot be read";
  return open_description_file(xml_path, text);
}

// On success `tpf`, `t0` and `t1` are filled in only for one file per frame. A single-file cache
// returns before its time range is looked at, so callers must not use them in that case.
std::string MayaCache::describe(std::string_view xml, std::string& kind, std::string& ext, std::int64_t& tpf,
                                std::int64_t& t0, std::int64_t& t1, std::int64_t& step) {
  open_ = false;
  files_.clear();
  memory_.clear();
  channels_.clear();
  const std::vector<XmlElement> elems = xml_elements(xml);
  const XmlElement* type = nullptr;
  const XmlElement* per_frame = nullptr;
  const XmlElement* range = nullptr;
  bool in_cache = false;
  step = 0;
  for (const XmlElement& e : elems) {
    if (e.name == "Autodesk_Cache_File") in_cache = true;
    else if (e.name == "cacheType") type = &e;
    else if (e.name == "cacheTimePerFrame") per_frame = &e;
    else if (e.name == "time") range = &e;
    else if (e.name.rfind("channel", 0) == 0 && e.attrs.count("ChannelName")) {
      // Matches by prefix, as elements are numbered in the manner of channel0, channel1. The
      // samples are added later by index_source().
      channels_.push_back({attr(&e, "ChannelName"), {}});
      std::int64_t rate = 0;
      // The finest sampling rate among the channels sets the step between frame files: rates 500
      // and 250 give 250. Unreadable or non-positive rates are passed over.
      if (to_int(attr(&e, "SamplingRate"), rate) && rate > 0 && (step == 0 || rate < step)) step = rate;
    }
  }
  if (!in_cache || !type) return "not a Maya cache description";
  if (channels_.empty()) return "the description lists no channels";
  ext = attr(type, "Format") == "mcx" ? ".mcx" : ".mc";
  kind = attr(type, "Type");
  if (kind == "OneFile") return {};
  if (kind != "OneFilePerFrame") return "unknown cache distribution \"" + kind + "\"";
  const std::string r = attr(range, "Range");
  // The search starts at index 1 so that a leading minus belongs to the first number: "-500-1000"
  // splits at index 4 into -500 and 1000.
  const std::size_t dash = r.find('-', 1);
  if (!to_int(attr(per_frame, "TimePerFrame"), tpf) || tpf <= 0 || dash == std::string::npos ||
      !to_int(r.substr(0, dash), t0) || !to_int(r.substr(dash + 1), t1) || t1 < t0) {
    return "the description gives no frame time range";
  }
  if (step <= 0) step = tpf;
  // The range includes both ends and so covers (t1 - t0) / step + 1 files, which is why reaching
  // the limit in the division is already too many.
  if ((t1 - t0) / step >= kMaxFrameFiles) return "the description names more frame files than are read";
  return {};
}

std::string MayaCache::open_description_file(const std::string& xml_path, std::string_view xml) {
  std::string kind, ext;
  std::int64_t tpf = 0, t0 = 0, t1 = 0, step = 0;
  if (std::string bad = describe(xml, kind, ext, tpf, t0, t1, step); !bad.empty()) return bad;
  const std::filesystem::path xp(xml_path);
  // Data files lie beside the description and share its name without the extension: "dir/face.xml"
  // gives "dir/face".
  const std::string base = (xp.parent_path() / xp.stem()).string();
  std::string why;
  // A frame file that cannot be opened is skipped, as `must` is false for those, while one that
  // opens but does not parse sets `why` and ends the loop. If no frame file is found at all,
  // finish() reports that there are no samples.
  auto index_file = [&](const std::string& path, bool must) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
      if (must) why = "data file " + path + " cannot be read";
      return;
    }
    // The stream was opened at its end, so the position is the file's size.
    const std::uint64_t size = static_cast<std::uint64_t>(in.tellg());
    const int file = static_cast<int>(files_.size());
    files_.push_back(path);
    const Getter get = [&in, size](std::uint64_t at, std::size_t n, std::uint8_t* out) {
      // Written as a subtraction because at + n could wrap around. The first test guarantees that
      // size - at is not negative.
      if (at > size || n > size - at) return false;
      // A failed earlier read would leave the stream in an error state in which the seek does
      // nothing.
      in.clear();
      in.seekg(static_cast<std::streamoff>(at));
      return static_cast<bool>(in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n)));
    };
    if (const std::string bad = index_source(get, size, file); !bad.empty()) why = "data file " + path + ": " + bad;
  };
  if (kind == "OneFile") {
    index_file(base + ext, true);
  } else {
    for (std::int64_t t = t0; t <= t1 && why.empty(); t += step) {
      // "<base>Frame<n>.mc", or "<base>Frame<n>Tick<t>.mc" between frames.
      const std::int64_t frame = t >= 0 ? t / tpf : -((-t + tpf - 1) / tpf);
      // The frame is rounded down even for negative times, so the tick stays from 0 to tpf - 1.
      // With 250 ticks per frame, time 600 gives Frame2Tick100 and time -100 gives Frame-1Tick150.
      const std::int64_t tick = t - frame * tpf;
      index_file(base + "Frame" + std::to_string(frame) + (tick != 0 ? "Tick" + std::to_string(tick) : "") + ext, false);
    }
  }
  if (!why.empty()) return why;
  return finish();
}

// Sets up what read() relies on: within a channel, sample times strictly increase. A channel may
// end up without samples as long as another one has some.
std::string MayaCache::finish() {
  bool any = false;
  for (Channel& c : channels_) {
    // A stable sort keeps samples of equal time in the order they were indexed, so the first one
    // found survives the removal of duplicates.
    std::stable_sort(c.samples.begin(), c.samples.end(), [](const Sample& a, const Sample& b) { return a.time < b.time; });
    const auto same_time = [](const Sample& a, const Sample& b) { return a.time == b.time; };
    c.samples.erase(std::unique(c.samples.begin(), c.samples.end(), same_time), c.samples.end());
    any = any || !c.samples.empty();
  }
  if (!any) return "the data files hold no samples of the described channels";
  open_ = true;
  return {};
}

std::string MayaCache::open_in_memory(std::string_view xml, std::vector<std::uint8_t> data) {
  std::string kind, ext;
  std::int64_t tpf = 0, t0 = 0, t1 = 0, step = 0;
  if (std::string bad = describe(xml, kind, ext, tpf, t0, t1, step); !bad.empty()) return bad;
  if (kind != "OneFile") return "a cache in memory is one file";
  // Must come after describe(), which empties memory_, and before indexing, which reads from it.
  memory_ = std::move(data);
  // An empty path marks entry 0 as held in memory, and read_sample() tests for exactly that.
  files_.push_back({});
  const Getter get = [this](std::uint64_t at, std::size_t n, std::uint8_t* out) {
    if (at > memory_.size() || n > memory_.size() - at) return false;
    std::memcpy(out, memory_.data() + at, n);
    return true;
  };
  if (std::string bad = index_source(get, memory_.size(), 0); !bad.empty()) return bad;
  return finish();
}

// Walks two levels: the groups at the top of the source, then the chunks inside each group. The
// header group supplies a start time, and the sample groups supply time, channel name, point count
// and point array. `get` hides whether the bytes come from a file or from memory. Only offsets are
// stored, so the point data itself is not loaded here.
std::string MayaCache::index_source(const Getter& get, std::uint64_t size, int file) {
  std::uint8_t magic[4];
  if (!get(0, 4, magic)) return "too short for a cache";
  bool wide;
  if (std::memcmp(magic, "FOR4", 4) == 0) wide = false;
  else if (std::memcmp(magic, "FOR8", 4) == 0) wide = true;
  else return "not a Maya cache data file";
  // A chunk: a 4-letter tag, then its size (4 bytes; 64-bit files pad the
  // tag to 8 and give 8); its data padded to 4 (8) from where its group's
  // contents begin. A group's contents start after its 4-letter kind.
  const std::uint64_t head = wide ? 16 : 8, align = wide ? 8 : 4;
  struct Chunk {
    char tag[5] = {};
    std::uint64_t data = 0, size = 0, next = 0;
  };
  auto chunk_at = [&](std::uint64_t at, std::uint64_t begin, std::uint64_t end, Chunk& c) -> std::string {
    std::uint8_t h[16];
    // The first test keeps end - at from wrapping around.
    if (at > end || end - at < head || !get(at, static_cast<std::size_t>(head), h)) return "a chunk is cut short";
    std::memcpy(c.tag, h, 4);
    c.size = wide ? be(h + 8, 8) : be(h + 4, 4);
    c.data = at + head;
    if (c.size > end - c.data) return std::string("chunk ") + c.tag + " runs past its group";
    // Padding is counted from where the group's contents begin, and not from the start of the
    // source. With 4-byte alignment, 13 bytes used become 16.
    const std::uint64_t used = c.data + c.size - begin;
    const std::uint64_t padded = used + (align - used % align) % align;
    // The last chunk may lack its padding, so the next position is held at the group's end. It
    // still moves on by at least the chunk's head, which guarantees that the loops finish.
    c.next = std::min(end, begin + padded);
    return {};
  };
  std::int64_t start_time = 0;
  bool have_header = false;
  std::uint64_t at = 0;
  while (at < size) {
    Chunk g;
    if (std::string bad = chunk_at(at, 0, size, g); !bad.empty()) return bad;
    at = g.next;
    // Comparing three letters accepts both the FOR4 and FOR8 tags. Other chunks, and groups too
    // small to hold a kind, are skipped.
    if (std::memcmp(g.tag, "FOR", 3) != 0 || g.size < 4) continue;
    char kind[4];
    if (!get(g.data, 4, reinterpret_cast<std::uint8_t*>(kind))) return "a group is cut short";
    const std::uint64_t begin = g.data + 4, end = g.data + g.size;
    const bool header = std::memcmp(kind, "CACH", 4) == 0, samples = std::memcmp(kind, "MYCH", 4) == 0;
    if (!header && !samples) continue;
    // A sample group without a TIME chunk takes the header's start time, so the header has to come
    // before it to have an effect.
    std::int64_t time = start_time;
    std::string name;
    std::int64_t count = -1;
    for (std::uint64_t p = begin; p < end;) {
      Chunk c;
      if (std::string bad = chunk_at(p, begin, end, c); !bad.empty()) return bad;
      p = c.next;
      const std::string tag(c.tag, 4);
      if (header) {
        if (tag == "STIM" && !number_of(get, c.data, c.size, start_time)) return "the start time is not a number";
        continue;
      }
      if (tag == "TIME") {
        if (!number_of(get, c.data, c.size, time)) return "a sample time is not a number";
      } else if (tag == "CHNM") {
        if (c.size == 0 || c.size > 4096) return "a channel name of " + std::to_string(c.size) + " bytes";
        std::string s(static_cast<std::size_t>(c.size), '\0');
        if (!get(c.data, s.size(), reinterpret_cast<std::uint8_t*>(s.data()))) return "a channel name is cut short";
        name = s.substr(0, s.find('\0'));
        // Forgetting the count makes every array rely on a SIZE that follows its own name, and not
        // on the previous channel's.
        count = -1;
      } else if (tag == "SIZE") {
        if (!number_of(get, c.data, c.size, count) || count < 0 || count > kMaxPoints) return "a point count out of range";
      } else if (tag == "FVCA" || tag == "DVCA") {
        const bool doubles = tag == "DVCA";
        if (count < 0) return "a point array without its count";
        // A point is three numbers, so 12 bytes as floats or 24 as doubles: 100 float points need
        // 1200 bytes. The limit on `count` keeps this product and the later cast to int in range.
        if (c.size != static_cast<std::uint64_t>(count) * (doubles ? 24u : 12u)) {
          return "a point array of " + std::to_string(c.size) + " bytes for " + std::to_string(count) + " points";
        }
        // Arrays whose name the description does not list are checked but not recorded.
        for (Channel& ch : channels_) {
          if (ch.name == name) ch.samples.push_back({time, file, c.data, static_cast<int>(count), doubles});
        }
      }
    }
    have_header = have_header || header;
  }
  if (!have_header) return "no cache header";
  return {};
}

// Gives the first channel of that name, or -1, which read() turns down like other bad indices.
int MayaCache::channel_index(const std::string& name) const {
  for (std::size_t k = 0; k < channels_.size(); ++k) {
    if (channels_[k].name == name) return static_cast<int>(k);
  }
  return -1;
}

bool MayaCache::read_sample(const Sample& s, std::vector<double>& out) const {
  if (s.file < 0 || static_cast<std::size_t>(s.file) >= files_.size()) return false;
  const std::size_t width = s.doubles ? 8 : 4;
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(s.count) * 3 * width);
  const std::string& path = files_[static_cast<std::size_t>(s.file)];
  if (path.empty()) {
    if (s.offset > memory_.size() || raw.size() > memory_.size() - s.offset) return false;
    std::memcpy(raw.data(), memory_.data() + s.offset, raw.size());
  } else {
    // Data files are opened anew for each sample, so no handles are held between reads. A file
    // removed or shortened since the cache was opened makes the read fail.
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(s.offset));
    if (!in || !in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()))) return false;
  }
  out.resize(static_cast<std::size_t>(s.count) * 3);
  for (std::size_t k = 0; k < out.size(); ++k) {
    // The number's bits are put together as an integer and then copied into a floating-point
    // variable of the same width, which works on hosts of either byte order.
    const std::uint64_t bits = be(&raw[k * width], static_cast<int>(width));
    if (s.doubles) {
      double d;
      std::memcpy(&d, &bits, 8);
      out[k] = d;
    } else {
      const std::uint32_t b32 = static_cast<std::uint32_t>(bits);
      float f;
      std::memcpy(&f, &b32, 4);
      out[k] = f;
    }
  }
  return true;
}

// `xyz` needs room for n * 3 values. Both samples used must hold exactly `n` points, and on
// failure `xyz` is left untouched.
bool MayaCache::read(int channel, double ticks, double* xyz, int n) const {
  if (!open_ || channel < 0 || static_cast<std::size_t>(channel) >= channels_.size() || !std::isfinite(ticks)) return false;
  const std::vector<Sample>& s = channels_[static_cast<std::size_t>(channel)].samples;
  // Times outside the sampled range are refused, with no extrapolation. This also ensures that the
  // search below finds a sample.
  if (s.empty() || ticks < static_cast<double>(s.front().time) || ticks > static_cast<double>(s.back().time)) return false;
  // The first sample at or after the time; the one before it when the time
  // falls between them.
  const auto hi = std::lower_bound(s.begin(), s.end(), ticks,
                                   [](const Sample& a, double t) { return static_cast<double>(a.time) < t; });
  const Sample& b = *hi;
  if (b.count != n) return false;
  std::vector<double> pb;
  if (!read_sample(b, pb)) return false;
  // An exact hit is copied as it stands and spares loading a second sample.
  if (static_cast<double>(b.time) == ticks || hi == s.begin()) {
    std::copy(pb.begin(), pb.end(), xyz);
    return true;
  }
  const Sample& a = *(hi - 1);
  std::vector<double> pa;
  if (a.count != n || !read_sample(a, pa)) return false;
  // The times differ because finish() removed duplicates, so the divisor is not zero. Between
  // samples at 100 and 300, time 150 gives w = 0.25, and values 2 and 6 blend to 3.
  const double w = (ticks - static_cast<double>(a.time)) / static_cast<double>(b.time - a.time);
  for (std::size_t k = 0; k < pa.size(); ++k) xyz[k] = pa[k] + (pb[k] - pa[k]) * w;
  return true;
}

}  // namespace tavix::fbx
