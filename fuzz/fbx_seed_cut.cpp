/*
 * Shrinks a binary FBX scene by reading it into a tree of records, cutting the tree and writing it
 * out again. cut_binary_fbx drives the work: parse builds the tree, the cutting helpers edit it in
 * place, and emit writes it back with fresh end offsets, since these are absolute file positions
 * and a cut moves what follows. Values stay raw bytes except in the key arrays that are thinned.
 * The file header and footer are copied unchanged.
 */
#include "fuzz/fbx_seed_cut.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>

namespace tavix::fuzz {

namespace {

constexpr std::size_t kHeaderBytes = 27;
constexpr std::size_t kRecordHead = 13;  // end offset, value count, value bytes, name length

// Copies the bytes because offsets in the file need not be aligned. The number is taken in the
// machine's own byte order, so the host must be little-endian like the file, and the caller checks
// the bounds.
std::uint32_t get32(std::string_view s, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
void put32(std::string& s, std::size_t at, std::uint32_t v) { std::memcpy(s.data() + at, &v, 4); }
void append32(std::string& s, std::uint32_t v) {
  s.append(4, '\0');
  put32(s, s.size() - 4, v);
}

// One record as it stands in the file: its values stay raw bytes.
struct Rec {
  std::string name;
  std::uint32_t nvalues = 0;
  std::string values;
  std::vector<Rec> kids;
  bool nested = false;  // written with a null record after the children
};

// Reads the record at pos and, by recursion, its children, none of which may reach past limit. pos
// must count from the start of the file, as the end offsets do. False means a record that does not
// fit; end is set when a null record was read instead.
bool parse(std::string_view f, std::size_t& pos, std::size_t limit, Rec& r, bool& end) {
  if (limit < pos + kRecordHead) return false;
  const std::uint32_t end_off = get32(f, pos), n = get32(f, pos + 4), len = get32(f, pos + 8);
  const std::size_t name_len = static_cast<std::uint8_t>(f[pos + 12]);
  if (end_off == 0) {
    pos += kRecordHead;
    end = true;
    return true;
  }
  const std::size_t body = pos + kRecordHead + name_len;
  if (end_off > limit || end_off < body + len) return false;
  r.name = f.substr(pos + kRecordHead, name_len);
  r.nvalues = n;
  r.values = f.substr(body, len);
  std::size_t p = body + len;
  // Bytes left after the values are children or just the closing null record. Remembering this
  // lets emit write that null record even when no child is left.
  r.nested = p < end_off;
  while (p < end_off) {
    Rec c;
    bool child_end = false;
    if (!parse(f, p, end_off, c, child_end)) return false;
    if (child_end) break;
    r.kids.push_back(std::move(c));
  }
  pos = end_off;
  return true;
}

// The head is reserved first and filled in last, because the end offset is known only once the
// children are written. out must already hold the file header, so that its size is the file
// position: a record named "Ab" at 27 with no values or children ends at 27 + 13 + 2 = 42.
void emit(const Rec& r, std::string& out) {
  const std::size_t at = out.size();
  out.append(12, '\0');
  out += static_cast<char>(r.name.size());
  out += r.name;
  out += r.values;
  for (const Rec& c : r.kids) emit(c, out);
  if (r.nested || !r.kids.empty()) out.append(kRecordHead, '\0');
  put32(out, at, static_cast<std::uint32_t>(out.size()));
  put32(out, at + 4, r.nvalues);
  put32(out, at + 8, static_cast<std::uint32_t>(r.values.size()));
}

// A record's values: type and the bytes after the type byte.
struct Raw {
  char type;
  std::string_view bytes;
};
// Splits the values without copying, so the views hold only while r.values is unchanged. A string
// of 5 characters gives 4 + 5 = 9 bytes, its length field included; an array gives its 12-byte
// head and the stored bytes. A value running past the end stops the walk, and those before it are
// returned.
std::vector<Raw> values_of(const Rec& r) {
  std::vector<Raw> out;
  const std::string_view v = r.values;
  std::size_t p = 0;
  while (p < v.size()) {
    const char t = v[p++];
    std::size_t n = 0;
    switch (t) {
      case 'C': case 'B': n = 1; break;
      case 'Y': n = 2; break;
      case 'I': case 'F': n = 4; break;
      case 'L': case 'D': n = 8; break;
      case 'S': case 'R': n = 4 + (p + 4 <= v.size() ? get32(v, p) : 0); break;
      default: n = 12 + (p + 12 <= v.size() ? get32(v, p + 8) : 0); break;  // arrays
    }
    if (p + n > v.size()) break;
    out.push_back({t, v.substr(p, n)});
    p += n;
  }
  return out;
}
std::int64_t id_of(const Raw& x) {
  std::int64_t id = 0;
  if (x.type == 'L') std::memcpy(&id, x.bytes.data(), 8);
  return id;
}
std::string_view text_of(const Raw& x) { return x.type == 'S' ? x.bytes.substr(4) : std::string_view(); }

// An array value keeping only the elements at `keep`, stored as before
// (compressed or not).
bool thin_array(Rec& r, const std::vector<std::size_t>& keep) {
  const std::vector<Raw> vals = values_of(r);
  if (vals.size() != 1) return false;
  const char t = vals[0].type;
  const std::size_t elem = (t == 'd' || t == 'l') ? 8 : t == 'b' ? 1 : 4;
  const std::string_view b = vals[0].bytes;
  // thin_curve has already made sure of these 12 bytes. count is in elements, stored in bytes as
  // they lie in the file.
  const std::uint32_t count = get32(b, 0), encoding = get32(b, 4), stored = get32(b, 8);
  std::string data(count * elem, '\0');
  if (encoding == 1) {
    uLongf n = static_cast<uLongf>(data.size());
    if (uncompress(reinterpret_cast<Bytef*>(data.data()), &n, reinterpret_cast<const Bytef*>(b.data() + 12), stored) !=
            Z_OK ||
        n != data.size()) {
      return false;
    }
  } else {
    data.assign(b.substr(12, stored));
  }
  std::string kept;
  for (const std::size_t k : keep) kept.append(data, k * elem, elem);
  std::string out(1, t);
  append32(out, static_cast<std::uint32_t>(keep.size()));
  append32(out, encoding);
  if (encoding == 1) {
    // n goes in as the room available and comes back as the compressed length, hence the resize.
    uLongf n = compressBound(static_cast<uLong>(kept.size()));
    std::string z(n, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(kept.data()),
              static_cast<uLong>(kept.size()), 9);
    z.resize(n);
    kept = std::move(z);
  }
  append32(out, static_cast<std::uint32_t>(kept.size()));
  out += kept;
  // vals and b look into r.values, so it is replaced only when nothing more is read from them.
  r.values = std::move(out);
  return true;
}

// Both arrays are thinned at the same positions, so with equal counts each time keeps its own
// value: 10 keys leave those at 0, 5 and 9. Three keys or fewer stay as they are.
void thin_curve(Rec& curve) {
  for (Rec& a : curve.kids) {
    if (a.name != "KeyTime" && a.name != "KeyValueFloat") continue;
    const std::vector<Raw> vals = values_of(a);
    if (vals.size() != 1 || vals[0].bytes.size() < 12) continue;
    const std::size_t n = get32(vals[0].bytes, 0);
    if (n > 3) thin_array(a, {0, n / 2, n - 1});
  }
}

void cut_templates(Rec& defs, std::size_t rows) {
  for (Rec& type : defs.kids) {
    for (Rec& tmpl : type.kids) {
      if (tmpl.name != "PropertyTemplate") continue;
      for (Rec& list : tmpl.kids) {
        if (list.name == "Properties70" && list.kids.size() > rows) list.kids.resize(rows);
      }
    }
  }
}

// Gathers the ids to drop in one set, then erases connections and objects by it. The connections
// are erased only after the set is complete, because they are what leads from a dropped object to
// those hanging from it.
void keep_models(Rec& objects, Rec* connections, const std::vector<std::string>& names, bool keep_curves) {
  std::set<std::int64_t> dropped;
  for (const Rec& o : objects.kids) {
    if (!keep_curves && (o.name == "AnimationCurveNode" || o.name == "AnimationCurve")) {
      const std::vector<Raw> v = values_of(o);
      if (!v.empty()) dropped.insert(id_of(v[0]));
    }
    if (o.name != "Model" || names.empty()) continue;
    const std::vector<Raw> v = values_of(o);
    if (v.size() < 2) continue;
    const std::string_view full = text_of(v[1]);
    // The view's length is given because the literal begins with a zero byte. Without the
    // separator, find returns npos and the whole text is the name.
    const std::string_view name = full.substr(0, full.find(std::string_view("\0\1", 2)));
    if (std::find(names.begin(), names.end(), name) == names.end()) dropped.insert(id_of(v[0]));
  }
  // What hangs from a dropped object goes with it: attributes and curve
  // nodes from models, curves from curve nodes (one pass each way down).
  std::set<std::int64_t> hanging;
  for (const Rec& o : objects.kids) {
    if (o.name == "NodeAttribute" || o.name == "AnimationCurveNode" || o.name == "AnimationCurve") {
      const std::vector<Raw> v = values_of(o);
      if (!v.empty()) hanging.insert(id_of(v[0]));
    }
  }
  if (connections) {
    // The second value is the child, the third its parent. Two passes cover model to curve node to
    // curve in whatever order the connections stand. A child model is not in hanging, so it stays
    // when its parent goes.
    for (int pass = 0; pass < 2; ++pass) {
      for (const Rec& c : connections->kids) {
        const std::vector<Raw> v = values_of(c);
        if (v.size() < 3) continue;
        if (dropped.count(id_of(v[2])) != 0 && hanging.count(id_of(v[1])) != 0) dropped.insert(id_of(v[1]));
      }
    }
    std::erase_if(connections->kids, [&dropped](const Rec& c) {
      const std::vector<Raw> v = values_of(c);
      return v.size() >= 3 && (dropped.count(id_of(v[1])) != 0 || dropped.count(id_of(v[2])) != 0);
    });
  }
  std::erase_if(objects.kids, [&dropped](const Rec& o) {
    const std::vector<Raw> v = values_of(o);
    return !v.empty() && dropped.count(id_of(v[0])) != 0;
  });
}

}  // namespace

std::string cut_binary_fbx(std::string_view file, const FbxCut& cut) {
  // The version number sits at byte 23. From 7500 on, record heads use 64-bit sizes, which parse
  // does not read.
  if (file.size() < kHeaderBytes || get32(file, 23) >= 7500) return {};
  std::vector<Rec> top;
  std::size_t pos = kHeaderBytes;
  for (;;) {
    Rec r;
    bool end = false;
    if (!parse(file, pos, file.size(), r, end)) return {};
    if (end) break;
    top.push_back(std::move(r));
  }
  const std::string_view footer = file.substr(pos);
  Rec* objects = nullptr;
  Rec* connections = nullptr;
  // top no longer grows here, so the pointers into it stay valid.
  for (Rec& r : top) {
    if (r.name == "Definitions") cut_templates(r, cut.template_rows);
    if (r.name == "Objects") objects = &r;
    if (r.name == "Connections") connections = &r;
  }
  if (objects) {
    if (!cut.keep_models.empty() || !cut.keep_curves) keep_models(*objects, connections, cut.keep_models, cut.keep_curves);
    if (cut.thin_keys) {
      for (Rec& o : objects->kids) {
        if (o.name == "AnimationCurve") thin_curve(o);
      }
    }
  }
  std::string out(file.substr(0, kHeaderBytes));
  for (const Rec& r : top) emit(r, out);
  // The null record that ended the top-level list was consumed by parse and is not in top, so it
  // is written again before the footer.
  out.append(kRecordHead, '\0');
  out += footer;
  return out;
}

}  // namespace tavix::fuzz
