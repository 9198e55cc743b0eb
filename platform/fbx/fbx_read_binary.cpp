/*
 * Parses binary FBX 7.x bytes into a Document by recursive descent. Reader::run checks the
 * signature and version, then calls read_record for each top-level record; that reads a header, a
 * name, values through read_value and read_array, and finally child records by calling itself.
 * Each level passes its own end down as the limit, and need compares sizes with that limit before
 * bytes are touched. The first failure is stored in result_, and false travels back up through the
 * calls to end the run.
 */
#include <zlib.h>

#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "platform/fbx/fbx_read.h"

namespace tavix::fbx {

namespace {

constexpr char kMagic[] = "Kaydara FBX Binary  ";  // then NUL, 0x1A, 0x00
// 20 signature characters, three bytes (NUL, 0x1A, 0x00) and a 4-byte version at offset 23 make
// 27; the first record follows directly.
constexpr std::size_t kHeaderBytes = 27;
// Deflate never expands data more than about 1032 to 1; an array that claims
// more than that from its compressed bytes is refused before any allocation.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

// An array's `n` stored elements of type `Stored`, each widened to `To`.
template <typename Stored, typename To>
void widen_elements(const std::uint8_t* src, std::size_t n, std::vector<To>& out) {
  out.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    Stored x;
    // Copied with memcpy because array data can start at any byte offset, and reading through a
    // cast pointer would need alignment.
    std::memcpy(&x, src + sizeof(Stored) * k, sizeof(Stored));
    out[k] = x;
  }
}

// Meant for one run per object, since result_ is never reset. It holds a view of the bytes, not a
// copy, so the caller's buffer must outlive it. Positions and limits are absolute offsets from the
// start of the file, as the stored end offsets are.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> b) : bytes_(b) {}

  ReadResult run(Document& out) {
    out = Document{};
    out.binary = true;
    // The signature test looks at 21 bytes only, so the separate size check is what makes reading
    // the version at offset 23 valid.
    if (!is_binary_fbx(bytes_) || bytes_.size() < kHeaderBytes) {
      fail(ReadError::BadRecord, 0, "not a binary FBX file");
      return result_;
    }
    out.version = static_cast<int>(u32(23));
    if (out.version < 7000 || out.version >= 8000) {
      fail(ReadError::BadRecord, 23, "unsupported binary FBX version " + std::to_string(out.version));
      return result_;
    }
    // From version 7500 on, the three header numbers take 8 bytes each instead of 4.
    wide_ = out.version >= 7500;
    std::size_t pos = kHeaderBytes;
    // The top-level list ends with a null record; the footer after it is
    // not read. A file that stops before that null record is cut short.
    while (result_.ok()) {
      bool end = false;
      Element e;
      // The limit here is the file's end, so running out of bytes before a null record fails as
      // Truncated. Top-level records finished earlier stay in out even then.
      if (!read_record(pos, bytes_.size(), 0, e, end)) break;
      if (end) break;
      out.root.children.push_back(std::move(e));
    }
    return result_;
  }

 private:
  // Three numbers and one name-length byte: 3 * 8 + 1 = 25 or 3 * 4 + 1 = 13.
  std::size_t header_bytes() const { return wide_ ? 25 : 13; }

  // Does no bounds check; callers must have established that 4 bytes are available at this offset.
  // The same holds for u64 with 8 bytes.
  std::uint32_t u32(std::size_t at) const {
    std::uint32_t v;
    std::memcpy(&v, bytes_.data() + at, 4);
    return v;  // little-endian hosts only (x86-64, ARM64)
  }
  std::uint64_t u64(std::size_t at) const {
    std::uint64_t v;
    std::memcpy(&v, bytes_.data() + at, 8);
    return v;
  }

  // Keeps the first error, so a later call cannot replace the original cause and offset. It
  // returns false so that callers can report and leave in one statement.
  bool fail(ReadError e, std::size_t at, std::string msg) {
    if (result_.ok()) {
      result_.error = e;
      result_.offset = at;
      result_.message = std::move(msg);
    }
    return false;
  }

  // Reads one record starting at pos that must end by `limit`. A null record
  // sets `end`. On success pos moves past the record.
  bool read_record(std::size_t& pos, std::size_t limit, int depth, Element& e, bool& end) {
    // The subtraction is unsigned and relies on pos <= limit, which the callers keep; otherwise it
    // would wrap to a huge number.
    if (limit - pos < header_bytes()) return fail(ReadError::Truncated, pos, "record header cut short");
    std::uint64_t end_off, nprops, plen;
    if (wide_) {
      end_off = u64(pos);
      nprops = u64(pos + 8);
      plen = u64(pos + 16);
    } else {
      end_off = u32(pos);
      nprops = u32(pos + 4);
      plen = u32(pos + 8);
    }
    const std::size_t name_len = bytes_[pos + header_bytes() - 1];
    const std::size_t start = pos;
    pos += header_bytes();
    if (end_off == 0) {
      if (nprops != 0 || plen != 0 || name_len != 0) {
        return fail(ReadError::BadRecord, start, "null record with contents");
      }
      end = true;
      return true;
    }
    // Tested after the null record, so a list terminator one level below the deepest permitted
    // element is still accepted. Depths 0 to 63 may hold elements, which also keeps the children_
    // index below in range.
    if (depth >= kMaxDepth) return fail(ReadError::TooDeep, start, "records nested too deeply");
    // The lower bound guarantees that rec_end - pos cannot wrap once the name has been passed.
    if (end_off > limit || end_off < pos + name_len) {
      return fail(ReadError::BadRecord, start, "record end offset outside its parent");
    }
    const std::size_t rec_end = static_cast<std::size_t>(end_off);
    normalise_name(text_at(pos, name_len), e.name);
    pos += name_len;
    if (plen > rec_end - pos) return fail(ReadError::BadRecord, start, "value list longer than its record");
    const std::size_t vals_end = pos + static_cast<std::size_t>(plen);
    // A value takes at least its one type byte, so this bounds the reserve below by the bytes
    // present in the file.
    if (nprops > plen) return fail(ReadError::BadRecord, start, "more values than value bytes");
    e.values.reserve(static_cast<std::size_t>(nprops));
    for (std::uint64_t k = 0; k < nprops; ++k) {
      if (!read_value(pos, vals_end, e.values.emplace_back())) return false;
    }
    if (pos != vals_end) return fail(ReadError::BadRecord, pos, "value list length does not match its values");
    // Children gather in this depth's list, kept from record to record,
    // and move into one allocation of the right size.
    std::vector<Element>& kids = children_[static_cast<std::size_t>(depth)];
    kids.clear();
    while (pos < rec_end) {
      bool child_end = false;
      if (!read_record(pos, rec_end, depth + 1, kids.emplace_back(), child_end)) return false;
      if (child_end) {
        // The slot was added before it was known that the record was a terminator, so it is taken
        // off again.
        kids.pop_back();
        break;
      }
    }
    e.children.reserve(kids.size());
    std::move(kids.begin(), kids.end(), std::back_inserter(e.children));
    // Catches bytes left over after a null record. A child list may also finish without one if its
    // last child ends exactly at rec_end.
    if (pos != rec_end) return fail(ReadError::BadRecord, pos, "record end offset does not match its contents");
    return true;
  }

  std::string_view text_at(std::size_t at, std::size_t n) const {
    return {reinterpret_cast<const char*>(bytes_.data() + at), n};
  }

  // "Name\0\1Class" becomes "Class::Name".
  static void normalise_name(std::string_view raw, std::string& out) {
    // The length 2 is given because the separator starts with NUL, which would otherwise make it
    // an empty string that matches everywhere.
    const auto sep = raw.find(std::string_view("\0\1", 2));
    if (sep == std::string_view::npos) {
      out.assign(raw);
      return;
    }
    const std::string_view name = raw.substr(0, sep), cls = raw.substr(sep + 2);
    out.clear();
    out.reserve(cls.size() + 2 + name.size());
    out.append(cls).append("::").append(name);
  }

  bool need(std::size_t pos, std::size_t limit, std::uint64_t n) {
    // Compared as a remainder, since pos + n could overflow for a large n. Callers must keep pos
    // <= limit.
    if (n > limit - pos) return fail(ReadError::Truncated, pos, "value runs past its record");
    return true;
  }

  bool read_value(std::size_t& pos, std::size_t limit, Value& v) {
    if (!need(pos, limit, 1)) return false;
    const char type = static_cast<char>(bytes_[pos]);
    const std::size_t at = pos++;
    switch (type) {
      case 'C':
      case 'B':
        if (!need(pos, limit, 1)) return false;
        v.kind = Value::Kind::Int;
        v.i = bytes_[pos] != 0;
        pos += 1;
        return true;
      case 'Y': {
        if (!need(pos, limit, 2)) return false;
        std::int16_t x;
        std::memcpy(&x, bytes_.data() + pos, 2);
        v.kind = Value::Kind::Int;
        v.i = x;
        pos += 2;
        return true;
      }
      case 'I':
        if (!need(pos, limit, 4)) return false;
        v.kind = Value::Kind::Int;
        // The cast through a signed 32-bit type keeps the sign: the bytes FF FF FF FF become -1,
        // not 4294967295.
        v.i = static_cast<std::int32_t>(u32(pos));
        pos += 4;
        return true;
      case 'L':
        if (!need(pos, limit, 8)) return false;
        v.kind = Value::Kind::Int;
        v.i = static_cast<std::int64_t>(u64(pos));
        pos += 8;
        return true;
      case 'F':
        if (!need(pos, limit, 4)) return false;
        v.kind = Value::Kind::Real;
        v.d = std::bit_cast<float>(u32(pos));
        pos += 4;
        return true;
      case 'D':
        if (!need(pos, limit, 8)) return false;
        v.kind = Value::Kind::Real;
        v.d = std::bit_cast<double>(u64(pos));
        pos += 8;
        return true;
      case 'S':
      case 'R': {
        if (!need(pos, limit, 4)) return false;
        const std::uint32_t n = u32(pos);
        pos += 4;
        if (!need(pos, limit, n)) return false;
        // Text gets its name separator rewritten, while raw data is kept byte for byte.
        v.kind = type == 'S' ? Value::Kind::Text : Value::Kind::Raw;
        if (type == 'S') {
          normalise_name(text_at(pos, n), v.s);
        } else {
          v.s.assign(text_at(pos, n));
        }
        pos += n;
        return true;
      }
      case 'f':
      case 'd':
      case 'l':
      case 'i':
      case 'b':
        return read_array(type, pos, limit, v);
      default:
        return fail(ReadError::BadValue, at, std::string("unknown value type 0x") + hex(static_cast<std::uint8_t>(type)));
    }
  }

  static std::string hex(std::uint8_t b) {
    static constexpr char d[] = "0123456789abcdef";
    return {d[b >> 4], d[b & 15]};
  }

  // After the type byte come three 4-byte numbers: element count, encoding (0 plain, 1 zlib) and
  // stored byte length. Whatever the encoding, src ends up pointing at count * elem plain bytes,
  // so the conversion below needs no second size check.
  bool read_array(char type, std::size_t& pos, std::size_t limit, Value& v) {
    if (!need(pos, limit, 12)) return false;
    const std::uint64_t count = u32(pos);
    const std::uint32_t encoding = u32(pos + 4);
    const std::uint64_t stored = u32(pos + 8);
    const std::size_t at = pos;
    pos += 12;
    if (!need(pos, limit, stored)) return false;
    const std::uint64_t elem = (type == 'd' || type == 'l') ? 8 : (type == 'b' ? 1 : 4);
    const std::uint64_t want = count * elem;  // at most 2^35: no overflow
    const std::uint8_t* src = bytes_.data() + pos;
    std::vector<std::uint8_t> inflated;
    if (encoding == 0) {
      if (stored != want) return fail(ReadError::BadArray, at, "array length does not match its bytes");
    } else if (encoding == 1) {
      // For example, 100 stored bytes may announce at most 103264 bytes of output. The extra 64
      // leaves room for tiny streams.
      if (want > stored * kMaxDeflateRatio + 64) {
        return fail(ReadError::BadArray, at, "array claims more data than its compressed bytes can hold");
      }
      if (!inflate_exact(src, static_cast<std::size_t>(stored), static_cast<std::size_t>(want), inflated)) {
        return fail(ReadError::BadArray, at, "compressed array is damaged or of the wrong length");
      }
      // Points into inflated, which is declared outside this branch so that it lives until the
      // elements are copied.
      src = inflated.data();
    } else {
      return fail(ReadError::BadArray, at, "unknown array encoding " + std::to_string(encoding));
    }
    // Advances by the stored length, not the expanded one, because the next value follows the
    // compressed bytes.
    pos += static_cast<std::size_t>(stored);
    const std::size_t n = static_cast<std::size_t>(count);
    switch (type) {
      case 'd':
        v.kind = Value::Kind::RealArray;
        v.reals.resize(n);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (n > 0) std::memcpy(v.reals.data(), src, 8 * n);
        break;
      case 'f':
        v.kind = Value::Kind::RealArray;
        widen_elements<float>(src, n, v.reals);
        break;
      case 'l':
        v.kind = Value::Kind::IntArray;
        v.ints.resize(n);
        if (n > 0) std::memcpy(v.ints.data(), src, 8 * n);
        break;
      case 'i':
        v.kind = Value::Kind::IntArray;
        widen_elements<std::int32_t>(src, n, v.ints);
        break;
      default:  // 'b'
        v.kind = Value::Kind::IntArray;
        v.ints.resize(n);
        for (std::size_t k = 0; k < n; ++k) v.ints[k] = src[k] != 0;
        break;
    }
    return true;
  }

  // Inflates exactly `want` bytes; output grows only as the stream really
  // produces it, and one byte more than announced is an error.
  static bool inflate_exact(const std::uint8_t* src, std::size_t n, std::size_t want,
                            std::vector<std::uint8_t>& out) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(src);
    // The length came from a 32-bit field, so the narrowing loses nothing.
    zs.avail_in = static_cast<uInt>(n);
    std::array<std::uint8_t, 16384> chunk;
    int rc = Z_OK;
    bool ok = true;
    while (rc != Z_STREAM_END) {
      zs.next_out = chunk.data();
      zs.avail_out = static_cast<uInt>(chunk.size());
      rc = inflate(&zs, Z_NO_FLUSH);
      // A call that can make no progress returns Z_BUF_ERROR and ends here as well, so the loop
      // cannot spin.
      if (rc != Z_OK && rc != Z_STREAM_END) {
        ok = false;
        break;
      }
      const std::size_t got = chunk.size() - zs.avail_out;
      // out.size() never exceeds want, so the subtraction cannot wrap, and an oversized chunk is
      // refused before it is stored.
      if (got > want - out.size()) {
        ok = false;
        break;
      }
      out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
      if (rc == Z_OK && got == 0 && zs.avail_in == 0) {
        ok = false;  // input ended before the stream did
        break;
      }
    }
    // Failures inside the loop use break rather than return so that zlib's state is released here.
    inflateEnd(&zs);
    return ok && out.size() == want;
  }

  std::span<const std::uint8_t> bytes_;
  bool wide_ = false;
  // One scratch list per depth, reused by sibling records to avoid growing a new vector for each.
  std::vector<std::vector<Element>> children_ = std::vector<std::vector<Element>>(kMaxDepth);
  ReadResult result_;
};

}  // namespace

bool is_binary_fbx(std::span<const std::uint8_t> bytes) {
  // Leaves out the literal's own terminator; the NUL that must follow in the file is compared
  // separately.
  constexpr std::size_t n = sizeof kMagic - 1;
  return bytes.size() >= n + 1 && std::memcmp(bytes.data(), kMagic, n) == 0 && bytes[n] == 0;
}

ReadResult read_binary(std::span<const std::uint8_t> bytes, Document& out) {
  return Reader(bytes).run(out);
}

}  // namespace tavix::fbx
