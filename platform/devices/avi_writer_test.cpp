#include "platform/devices/avi_writer.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace tavix::devices {
namespace {

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t u32(const std::string& b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) | (std::uint32_t(std::uint8_t(b[at + 1])) << 8) |
         (std::uint32_t(std::uint8_t(b[at + 2])) << 16) | (std::uint32_t(std::uint8_t(b[at + 3])) << 24);
}

// What a reader of the RIFF layout finds: walked chunk by chunk, every
// size checked against its parent.
struct Movie {
  std::string error;
  std::uint32_t width = 0, height = 0, frames_header = 0, rate = 0, scale = 0, stream_length = 0;
  std::uint32_t compression = 0, bit_count = 0;
  std::int32_t strf_height = 0;
  std::string type, handler;
  std::vector<std::string> frames;  // chunk data in order
  std::vector<std::string> frame_ids;
  struct Entry {
    std::string id;
    std::uint32_t flags, offset, size;
  };
  std::vector<Entry> index;
  std::size_t movi_at = 0;
};

Movie parse(const std::string& b) {
  Movie m;
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "AVI ") != 0) return m.error = "no RIFF AVI", m;
  if (u32(b, 4) + 8 != b.size()) return m.error = "RIFF size " + std::to_string(u32(b, 4)), m;
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    const std::string id = b.substr(at, 4);
    const std::uint32_t size = u32(b, at + 4);
    if (at + 8 + size > b.size()) return m.error = "chunk " + id + " past the end", m;
    if (id == "LIST") {
      const std::string list = b.substr(at + 8, 4);
      if (list == "hdrl") {
        const std::size_t avih = at + 12;
        if (b.compare(avih, 4, "avih") != 0) return m.error = "no avih", m;
        m.frames_header = u32(b, avih + 8 + 16);
        m.width = u32(b, avih + 8 + 32);
        m.height = u32(b, avih + 8 + 36);
        const std::size_t strl = avih + 8 + u32(b, avih + 4);
        if (b.compare(strl + 8, 4, "strl") != 0) return m.error = "no strl", m;
        const std::size_t strh = strl + 12;
        m.type = b.substr(strh + 8, 4);
        m.handler = b.substr(strh + 12, 4);
        m.scale = u32(b, strh + 8 + 20);
        m.rate = u32(b, strh + 8 + 24);
        m.stream_length = u32(b, strh + 8 + 32);
        const std::size_t strf = strh + 8 + u32(b, strh + 4);
        if (b.compare(strf, 4, "strf") != 0 || u32(b, strf + 4) != 40) return m.error = "no strf of 40", m;
        m.strf_height = static_cast<std::int32_t>(u32(b, strf + 8 + 8));
        m.bit_count = u32(b, strf + 8 + 12) >> 16;
        m.compression = u32(b, strf + 8 + 16);
      } else if (list == "movi") {
        m.movi_at = at + 8;
        std::size_t c = at + 12;
        while (c < at + 8 + size) {
          const std::uint32_t n = u32(b, c + 4);
          m.frame_ids.push_back(b.substr(c, 4));
          m.frames.push_back(b.substr(c + 8, n));
          c += 8 + n + (n & 1);
        }
        if (c != at + 8 + size) return m.error = "movi chunks do not fill it", m;
      }
    } else if (id == "idx1") {
      for (std::size_t e = at + 8; e + 16 <= at + 8 + size; e += 16) {
        m.index.push_back({b.substr(e, 4), u32(b, e + 4), u32(b, e + 8), u32(b, e + 12)});
      }
    }
    at += 8 + size + (size & 1);
  }
  return m;
}

// A test picture: a gradient with a bright square moving with the frame.
std::vector<std::uint8_t> picture(int w, int h, int frame) {
  std::vector<std::uint8_t> p(static_cast<std::size_t>(w * h * 3));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t k = static_cast<std::size_t>((y * w + x) * 3);
      const bool square = x >= frame * 4 && x < frame * 4 + 16 && y >= 8 && y < 24;
      p[k] = static_cast<std::uint8_t>(square ? 250 : x * 255 / w);
      p[k + 1] = static_cast<std::uint8_t>(square ? 250 : y * 255 / h);
      p[k + 2] = static_cast<std::uint8_t>(square ? 20 : 128);
    }
  }
  return p;
}

// A JPEG frame decoded into blue-green-red rows, bottom first.
std::vector<std::uint8_t> decode_bottom_up(const std::string& jpeg) {
  jpeg_decompress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
  (void)jpeg_read_header(&c, TRUE);
  c.out_color_space = JCS_RGB;
  jpeg_start_decompress(&c);
  const std::size_t stride = c.output_width * 3;
  std::vector<std::uint8_t> out(stride * c.output_height);
  std::vector<std::uint8_t> row(stride);
  while (c.output_scanline < c.output_height) {
    JSAMPROW r = row.data();
    const std::size_t y = c.output_height - 1 - c.output_scanline;
    (void)jpeg_read_scanlines(&c, &r, 1);
    for (std::size_t i = 0; i < stride; i += 3) {
      out[y * stride + i] = row[i + 2];
      out[y * stride + i + 1] = row[i + 1];
      out[y * stride + i + 2] = row[i];
    }
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return out;
}

TEST(AviWriter, NamesGetTheirExtensionByTheFileNameAlone) {
  struct Case {
    const char* given;
    const char* stored;
  };
  for (const Case& c : {Case{"david/take1", "david/take1.avi"}, Case{"take1.AVI", "take1.AVI.avi"},
                        Case{"aviary", "aviary"}, Case{"avi/take2", "avi/take2.avi"}, Case{"a.avi", "a.avi"}}) {
    AviWriter w;
    w.SetFileName(c.given);
    EXPECT_EQ(w.GetFileName(), c.stored) << c.given;
  }
  AviWriter w;
  w.SetBitmapHeaderFromSize(643, 481);
  EXPECT_EQ(w.GetBitmapHeader().width, 640);
  EXPECT_EQ(w.GetBitmapHeader().height, 480);
  EXPECT_EQ(w.GetBitmapHeader().image_size, 640u * 480u * 3u);
  EXPECT_EQ(w.GetBitmapHeader().size, 40u);
}

TEST(AviWriter, BothCodecsWriteOneKeyFramedStreamAReaderTakesBack) {
  ::tavix::testing::TempDir dir;
  constexpr int kW = 64, kH = 48, kFrames = 5;
  for (const AviCodec codec : {AviCodec::Uncompressed, AviCodec::MotionJpeg}) {
    const bool mjpg = codec == AviCodec::MotionJpeg;
    SCOPED_TRACE(mjpg ? "Motion JPEG" : "uncompressed");
    AviWriter w;
    w.SetFileName((dir.path() / (mjpg ? "m" : "u")).string());
    w.SetRate(29);
    w.SetBitmapHeaderFromSize(kW, kH);
    ASSERT_EQ(w.InitEngine(codec), 0) << w.GetLastError();
    EXPECT_EQ(w.GetLastError(), "Ok");
    // Nothing under the movie's own name until it is complete.
    EXPECT_FALSE(std::filesystem::exists(w.GetFileName()));
    std::vector<std::vector<std::uint8_t>> sent;
    for (int f = 0; f < kFrames; ++f) {
      sent.push_back(picture(kW, kH, f));
      ASSERT_EQ(w.AddFrame(sent.back().data()), 0) << w.GetLastError();
    }
    ASSERT_EQ(w.ReleaseEngine(), 0) << w.GetLastError();
    EXPECT_FALSE(std::filesystem::exists(w.GetFileName() + ".part"));
    const Movie m = parse(read_all(w.GetFileName()));
    ASSERT_TRUE(m.error.empty()) << m.error;
    EXPECT_EQ(m.type, "vids");
    EXPECT_EQ(m.width, 64u);
    EXPECT_EQ(m.height, 48u);
    EXPECT_EQ(m.strf_height, 48);  // positive: rows bottom first
    EXPECT_EQ(m.bit_count, 24u);
    EXPECT_EQ(m.scale, 1u);
    EXPECT_EQ(m.rate, 29u);
    EXPECT_EQ(m.frames_header, 5u);
    EXPECT_EQ(m.stream_length, 5u);
    ASSERT_EQ(m.frames.size(), 5u);
    ASSERT_EQ(m.index.size(), 5u);
    for (std::size_t f = 0; f < m.frames.size(); ++f) {
      EXPECT_EQ(m.frame_ids[f], mjpg ? "00dc" : "00db");
      EXPECT_EQ(m.index[f].flags, 0x10u);  // a key frame
      EXPECT_EQ(m.index[f].size, m.frames[f].size());
      // Offsets from the 'movi' word to the chunk.
      const std::string bytes = read_all(w.GetFileName());
      EXPECT_EQ(bytes.compare(m.movi_at + m.index[f].offset, 4, m.frame_ids[f]), 0);
      if (!mjpg) {
        EXPECT_EQ(m.frames[f], std::string(sent[f].begin(), sent[f].end()));
        continue;
      }
      const std::vector<std::uint8_t> back = decode_bottom_up(m.frames[f]);
      ASSERT_EQ(back.size(), sent[f].size());
      double diff = 0;
      for (std::size_t k = 0; k < back.size(); ++k) diff += std::abs(int(back[k]) - int(sent[f][k]));
      EXPECT_LT(diff / static_cast<double>(back.size()), 3.0);
    }
    EXPECT_EQ(m.compression, mjpg ? 0x47504A4Du : 0u);
  }
}

TEST(AviWriter, FailuresLeaveAnExistingMovieWholeAndSayWhy) {
  ::tavix::testing::TempDir dir;
  const std::filesystem::path movie = dir.path() / "take.avi";
  std::ofstream(movie, std::ios::binary) << "an earlier movie";
  {
    // Started, never released: the earlier movie stands.
    AviWriter w;
    w.SetFileName(movie.string());
    w.SetBitmapHeaderFromSize(16, 16);
    ASSERT_EQ(w.InitEngine(AviCodec::Uncompressed), 0);
    const std::vector<std::uint8_t> px(16 * 16 * 3, 7);
    ASSERT_EQ(w.AddFrame(px.data()), 0);
  }
  EXPECT_EQ(read_all(movie), "an earlier movie");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // A folder that is not there: the open failure with the system's reason.
  AviWriter bad;
  bad.SetFileName((dir.path() / "no" / "such").string());
  bad.SetBitmapHeaderFromSize(16, 16);
  EXPECT_LT(bad.InitEngine(AviCodec::Uncompressed), 0);
  EXPECT_EQ(bad.GetLastError(), "AVI Engine failed to initialize. Check filename " + (dir.path() / "no" / "such.avi").string() +
                                    ".No such file or directory");

  // Past the size limit: refused, the frames before it kept.
  AviWriter big;
  big.SetFileName((dir.path() / "big").string());
  big.SetBitmapHeaderFromSize(16, 16);
  big.set_size_limit(224 + 3 * (8 + 768) + 8 + 3 * 16);
  ASSERT_EQ(big.InitEngine(AviCodec::Uncompressed), 0);
  const std::vector<std::uint8_t> px(16 * 16 * 3, 9);
  int written = 0;
  while (big.AddFrame(px.data()) == 0) ++written;
  EXPECT_EQ(written, 3);
  EXPECT_NE(big.GetLastError().find("2 GiB"), std::string::npos);
  EXPECT_EQ(big.frame_index(), 4);
  ASSERT_EQ(big.ReleaseEngine(), 0);
  const Movie m = parse(read_all(big.GetFileName()));
  EXPECT_TRUE(m.error.empty()) << m.error;
  EXPECT_EQ(m.frames.size(), 3u);
  EXPECT_EQ(m.frames_header, 3u);

  // No frames at all: an empty movie a reader still takes.
  AviWriter empty;
  empty.SetFileName((dir.path() / "empty").string());
  empty.SetBitmapHeaderFromSize(16, 16);
  ASSERT_EQ(empty.InitEngine(AviCodec::MotionJpeg), 0);
  ASSERT_EQ(empty.ReleaseEngine(), 0);
  const Movie e = parse(read_all(empty.GetFileName()));
  EXPECT_TRUE(e.error.empty()) << e.error;
  EXPECT_EQ(e.frames.size(), 0u);
}

}  // namespace
}  // namespace tavix::devices
