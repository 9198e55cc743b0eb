/*
 * Decodes a TGA image in stages, each relying on the checks before it. read_tga validates the
 * header, steps over the id field and colour map, unpacks the stored pixels into one flat buffer,
 * converts them to blue-green-red and last mirrors columns or rows as the descriptor asks. The
 * result is emptied at the start and filled only at the end, so a refused image leaves no partial
 * pixels behind. read_tga_file loads a whole file and hands it to the same decoder.
 */
#include "platform/fbx/tga_image.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace tavix::fbx {

namespace {

constexpr std::size_t kHeaderBytes = 18;
// Files above this are not textures the preview reads.
constexpr std::uint64_t kMaxTgaFileBytes = 256ull << 20;

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// One stored pixel or colour-map entry of `bytes` bytes as blue, green, red.
void to_bgr(const std::uint8_t* p, int bytes, std::uint8_t* out) {
  switch (bytes) {
    case 1:  // grey
      out[0] = out[1] = out[2] = p[0];
      break;
    case 2: {  // five bits each of blue, green and red, low bits first
      const unsigned v = le16(p);
      // Multiplying by 8 brings 31 to 248, not 255. The top bit of the 16 is ignored.
      out[0] = static_cast<std::uint8_t>((v & 0x1f) * 8);
      out[1] = static_cast<std::uint8_t>(((v >> 5) & 0x1f) * 8);
      out[2] = static_cast<std::uint8_t>(((v >> 10) & 0x1f) * 8);
      break;
    }
    default:  // 24 or 32 bits: the fourth byte is dropped
      out[0] = p[0];
      out[1] = p[1];
      out[2] = p[2];
      break;
  }
}

}  // namespace

std::string read_tga(std::span<const std::uint8_t> b, TgaImage& out) {
  out = TgaImage{};
  if (b.size() < kHeaderBytes) return "TGA file shorter than its header";
  const std::uint8_t id_len = b[0], map_type = b[1], type = b[2];
  const int map_first = le16(&b[3]), map_len = le16(&b[5]), map_depth = b[7];
  const int width = le16(&b[12]), height = le16(&b[14]), depth = b[16], desc = b[17];
  const bool rle = type >= 9;
  // Types 9 to 11 become 1 to 3, so 10 is handled as true colour. Types 4 to 8 stay as they are
  // and are refused below.
  const int base = rle ? type - 8 : type;
  if (base < 1 || base > 3 || (type > 3 && type < 9) || type > 11) return "TGA image type " + std::to_string(type) + " is not read";
  if (width <= 0 || height <= 0 || width > kMaxTgaSide || height > kMaxTgaSide) return "TGA image size out of range";
  int pixel_bytes = 0;
  if (base == 1) {
    if (map_type != 1 || depth != 8) return "TGA colour-mapped image without an 8-bit index and a map";
    if (map_depth != 15 && map_depth != 16 && map_depth != 24 && map_depth != 32) return "TGA colour map depth not read";
    pixel_bytes = 1;
  } else if (base == 2) {
    if (depth != 15 && depth != 16 && depth != 24 && depth != 32) return "TGA pixel depth not read";
    // Rounds up to whole bytes, so 15-bit pixels take (15 + 7) / 8 = 2.
    pixel_bytes = (depth + 7) / 8;
  } else {
    if (depth != 8) return "TGA grey image depth not read";
    pixel_bytes = 1;
  }
  std::size_t at = kHeaderBytes + id_len;
  std::vector<std::uint8_t> map;  // blue, green, red per entry
  // Grey and true-colour files may carry a map too. It is not decoded for them, but its length is
  // still needed to find the pixels.
  if (map_type == 1) {
    const int entry_bytes = (map_depth + 7) / 8;
    if (entry_bytes < 2 || entry_bytes > 4) return "TGA colour map depth not read";
    const std::size_t map_bytes = static_cast<std::size_t>(map_len) * static_cast<std::size_t>(entry_bytes);
    if (at > b.size() || b.size() - at < map_bytes) return "TGA colour map runs past the end of the file";
    if (base == 1) {
      map.resize(static_cast<std::size_t>(map_len) * 3);
      for (int k = 0; k < map_len; ++k) to_bgr(&b[at + static_cast<std::size_t>(k * entry_bytes)], entry_bytes, &map[static_cast<std::size_t>(k) * 3]);
    }
    at += map_bytes;
  } else if (map_type != 0) {
    return "TGA colour map type not read";
  }
  if (at > b.size()) return "TGA file ends before its pixels";
  // Both sides are between 1 and 16384, so there are at most 2^28 pixels, and four bytes for each
  // still fit a 32-bit size.
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const std::size_t left = b.size() - at;
  const std::size_t pb = static_cast<std::size_t>(pixel_bytes);
  // The fewest bytes that can hold the image: every pixel stored, or every
  // run packet repeating 128 pixels.
  const std::size_t least = rle ? (pixels + 127) / 128 * (1 + pb) : pixels * pb;
  // For 300 run-length pixels of 3 bytes the minimum is 3 packets of 4 bytes, 12 in all. It is at
  // least 1 for any accepted size, so a byte exists at `at` when the copy below starts.
  if (left < least) return "TGA image larger than its file can hold";

  std::vector<std::uint8_t> raw(pixels * pb);
  if (!rle) {
    std::copy_n(&b[at], raw.size(), raw.begin());
  } else {
    std::size_t done = 0;
    while (done < pixels) {
      if (at >= b.size()) return "TGA run-length data ends early";
      // The low seven bits hold the count less one and the top bit marks a run: 0x81 repeats one
      // pixel twice, while 0x02 is followed by three separate pixels.
      const std::uint8_t head = b[at++];
      const std::size_t count = (head & 0x7fu) + 1u;
      // The loop condition keeps `done` below `pixels`, so the subtraction cannot wrap. Counting
      // over the whole image lets a packet cross from one row to the next.
      if (count > pixels - done) return "TGA run-length packet runs past the image";
      if (head & 0x80u) {
        if (b.size() - at < pb) return "TGA run-length data ends early";
        for (std::size_t k = 0; k < count; ++k) std::copy_n(&b[at], pb, &raw[(done + k) * pb]);
        at += pb;
      } else {
        if (b.size() - at < count * pb) return "TGA run-length data ends early";
        std::copy_n(&b[at], count * pb, &raw[done * pb]);
        at += count * pb;
      }
      done += count;
    }
  }

  std::vector<std::uint8_t> bgr(pixels * 3);
  for (std::size_t k = 0; k < pixels; ++k) {
    if (base == 1) {
      // Stored indexes count from the map's first entry number: with map_first 8, a stored 10
      // picks entry 2. Values on either side of the map are refused before the copy.
      const int index = raw[k] - map_first;
      if (index < 0 || index >= map_len) return "TGA colour index beyond its map";
      std::copy_n(&map[static_cast<std::size_t>(index) * 3], 3, &bgr[k * 3]);
    } else {
      to_bgr(&raw[k * pb], pixel_bytes, &bgr[k * 3]);
    }
  }
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  if (desc & 0x10) {  // right to left: mirror every row
    for (int y = 0; y < height; ++y) {
      std::uint8_t* r = &bgr[static_cast<std::size_t>(y) * row];
      // The two ends move inwards and stop when they meet, so the middle pixel of an odd width
      // stays put.
      for (int l = 0, h = width - 1; l < h; ++l, --h) std::swap_ranges(r + l * 3, r + l * 3 + 3, r + h * 3);
    }
  }
  // The output starts with the bottom row, so files stored that way need no change and only
  // top-first ones are reversed.
  if (desc & 0x20) {  // top to bottom: mirror the row order
    for (int l = 0, h = height - 1; l < h; ++l, --h) {
      std::swap_ranges(bgr.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(l) * row),
                       bgr.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(l + 1) * row),
                       bgr.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(h) * row));
    }
  }
  out.width = width;
  out.height = height;
  out.bgr = std::move(bgr);
  return {};
}

std::string read_tga_file(const std::string& path, TgaImage& out) {
  out = TgaImage{};
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return "cannot open " + path;
  const std::streamoff size = f.tellg();
  // tellg gives -1 on failure, so the sign is tested before the cast to unsigned.
  if (size < 0 || static_cast<std::uint64_t>(size) > kMaxTgaFileBytes) return "TGA file too large: " + path;
  f.seekg(0);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  // An empty file passes this read of zero bytes and is then refused by read_tga as shorter than
  // its header.
  if (!f.read(reinterpret_cast<char*>(bytes.data()), size)) return "cannot read " + path;
  return read_tga(bytes, out);
}

}  // namespace tavix::fbx
