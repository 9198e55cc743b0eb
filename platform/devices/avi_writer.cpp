#include "platform/devices/avi_writer.h"

#include <jpeglib.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tavix::devices {

namespace {

constexpr std::uint32_t kAvifHasIndex = 0x10;
constexpr std::uint32_t kAviifKeyFrame = 0x10;
// Offsets of the fields completed at release.
constexpr long kRiffSize = 4, kTotalFrames = 48, kStreamLength = 140, kMoviSize = 216;
constexpr long kAvihBuffer = 60, kStrhBuffer = 144;
constexpr std::uint64_t kHeadersEnd = 224;

constexpr std::uint32_t fourcc(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) | (std::uint32_t(std::uint8_t(s[1])) << 8) |
         (std::uint32_t(std::uint8_t(s[2])) << 16) | (std::uint32_t(std::uint8_t(s[3])) << 24);
}

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};
void on_jpeg_error(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }

}  // namespace

AviWriter::AviWriter() = default;

AviWriter::~AviWriter() { Abandon(); }

void AviWriter::SetFileName(const std::string& name) {
  file_name_ = name;
  AddAviExtension();
}

void AviWriter::AddAviExtension() {
  const std::size_t slash = file_name_.find_last_of('/');
  const std::string base = slash == std::string::npos ? file_name_ : file_name_.substr(slash + 1);
  if (base.find("avi") == std::string::npos) file_name_ += ".avi";
}

void AviWriter::SetBitmapHeaderFromSize(int width, int height) {
  header_ = BitmapInfoHeader{};
  const int w = width > 0 ? width / 4 * 4 : 0, h = height > 0 ? height / 4 * 4 : 0;
  header_.size = 40;
  header_.width = w;
  header_.height = h;
  header_.planes = 1;
  header_.bit_count = 24;
  header_.compression = 0;
  header_.image_size = static_cast<std::uint32_t>((24 * w + 31) / 32 * 4 * h);
}

bool AviWriter::put(const void* data, std::size_t n) {
  if (write_failed_) return false;
  if (std::fwrite(data, 1, n, file_) != n) {
    write_failed_ = true;
    return false;
  }
  written_ += n;
  return true;
}

bool AviWriter::put32(std::uint32_t v) {
  const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
  return put(b, 4);
}

void AviWriter::close_and_remove() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!temp_name_.empty()) {
    std::error_code ec;
    std::filesystem::remove(temp_name_, ec);
  }
  temp_name_.clear();
}

void AviWriter::Abandon() { close_and_remove(); }

int AviWriter::InitEngine(AviCodec codec) {
  Abandon();
  last_error_ = "Ok";
  codec_ = codec;
  if (header_.width <= 0 || header_.height <= 0) {
    last_error_ = "AVI Stream creation failed. Check Bitmap info.";
    return -2;
  }
  temp_name_ = file_name_ + ".part";
  errno = 0;
  file_ = std::fopen(temp_name_.c_str(), "wb");
  if (file_ == nullptr) {
    const int err = errno;
    temp_name_.clear();
    last_error_ = "AVI Engine failed to initialize. Check filename " + file_name_ + ".";
    if (err != 0) last_error_ += std::strerror(err);
    return -1;
  }
  written_ = 0;
  write_failed_ = false;
  index_.clear();
  largest_frame_ = 0;
  frame_index_ = 0;
  const bool mjpg = codec_ == AviCodec::MotionJpeg;
  BitmapInfoHeader h = header_;
  if (mjpg) {
    h.compression = fourcc("MJPG");
    h.image_size = static_cast<std::uint32_t>(h.width) * static_cast<std::uint32_t>(h.height) * 3;
  }
  const std::uint32_t rate = rate_ > 0 ? static_cast<std::uint32_t>(rate_) : 1;
  bool ok = put32(fourcc("RIFF")) && put32(0) && put32(fourcc("AVI ")) &&
            put32(fourcc("LIST")) && put32(192) && put32(fourcc("hdrl")) &&
            put32(fourcc("avih")) && put32(56) && put32(1000000 / rate) && put32(h.image_size * rate) && put32(0) &&
            put32(kAvifHasIndex) && put32(0) && put32(0) && put32(1) && put32(h.image_size) &&
            put32(static_cast<std::uint32_t>(h.width)) && put32(static_cast<std::uint32_t>(h.height)) && put32(0) &&
            put32(0) && put32(0) && put32(0) &&
            put32(fourcc("LIST")) && put32(116) && put32(fourcc("strl")) &&
            put32(fourcc("strh")) && put32(56) && put32(fourcc("vids")) && put32(mjpg ? fourcc("MJPG") : 0) &&
            put32(0) && put32(0) && put32(0) && put32(1) && put32(rate) && put32(0) && put32(0) &&
            put32(h.image_size) && put32(0xFFFFFFFFu) && put32(0) &&
            put32(0) && put32(static_cast<std::uint32_t>(h.width & 0xFFFF) | (static_cast<std::uint32_t>(h.height) << 16)) &&
            put32(fourcc("strf")) && put32(40) && put32(h.size) && put32(static_cast<std::uint32_t>(h.width)) &&
            put32(static_cast<std::uint32_t>(h.height)) && put32(h.planes | (std::uint32_t{h.bit_count} << 16)) &&
            put32(h.compression) && put32(h.image_size) && put32(0) && put32(0) && put32(0) && put32(0) &&
            put32(fourcc("LIST")) && put32(0) && put32(fourcc("movi"));
  movi_start_ = kMoviSize + 4;
  if (!ok || written_ != kHeadersEnd) {
    const int err = errno;
    Abandon();
    last_error_ = "AVI Engine failed to initialize. Check filename " + file_name_ + ".";
    if (err != 0) last_error_ += std::strerror(err);
    return -1;
  }
  return 0;
}

bool AviWriter::encode_jpeg(const std::uint8_t* bgr) {
  jpeg_compress_struct c{};
  JpegError err{};
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = on_jpeg_error;
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_compress(&c);
    std::free(out);
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &out, &out_size);
  const int w = header_.width, h = header_.height;
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, jpeg_quality_, TRUE);
  jpeg_start_compress(&c, TRUE);
  row_.resize(static_cast<std::size_t>(w) * 3);
  const std::size_t stride = static_cast<std::size_t>(w) * 3;
  while (c.next_scanline < c.image_height) {
    // The picture's top row is the buffer's last.
    const std::uint8_t* src = bgr + stride * (static_cast<std::size_t>(h) - 1 - c.next_scanline);
    for (std::size_t i = 0; i < stride; i += 3) {
      row_[i] = src[i + 2];
      row_[i + 1] = src[i + 1];
      row_[i + 2] = src[i];
    }
    JSAMPROW r = row_.data();
    (void)jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  jpeg_.assign(out, out + out_size);
  std::free(out);
  return true;
}

int AviWriter::AddFrame(const std::uint8_t* bgr_bottom_up) {
  const int index = frame_index_++;
  if (file_ == nullptr) {
    last_error_ = "The AVI file is not open.";
    return -1;
  }
  const bool mjpg = codec_ == AviCodec::MotionJpeg;
  const std::uint8_t* data = bgr_bottom_up;
  std::uint32_t size = header_.image_size;
  if (mjpg) {
    if (!encode_jpeg(bgr_bottom_up)) {
      last_error_ = "Frame " + std::to_string(index) + " could not be compressed.";
      return -3;
    }
    data = jpeg_.data();
    size = static_cast<std::uint32_t>(jpeg_.size());
  }
  const std::uint64_t padded = size + (size & 1u);
  // The frame, its index entry and the index's own header must all fit.
  const std::uint64_t after = written_ + 8 + padded + 8 + 16ull * (index_.size() + 1);
  if (after > limit_) {
    last_error_ = "The movie would pass the AVI file size limit of 2 GiB.";
    return -4;
  }
  const std::uint64_t at = written_;
  const std::uint8_t pad = 0;
  if (!(put32(fourcc(mjpg ? "00dc" : "00db")) && put32(size) && put(data, size) && ((size & 1u) == 0 || put(&pad, 1)))) {
    last_error_ = std::string("Frame ") + std::to_string(index) + " could not be written: " + std::strerror(errno);
    return -5;
  }
  index_.push_back({static_cast<std::uint32_t>(at - movi_start_), size});
  if (size > largest_frame_) largest_frame_ = size;
  return 0;
}

int AviWriter::ReleaseEngine() {
  if (file_ == nullptr) return 0;
  bool ok = !write_failed_ && put32(fourcc("idx1")) && put32(static_cast<std::uint32_t>(16 * index_.size()));
  const bool mjpg = codec_ == AviCodec::MotionJpeg;
  for (const IndexEntry& e : index_) {
    if (!ok) break;
    ok = put32(fourcc(mjpg ? "00dc" : "00db")) && put32(kAviifKeyFrame) && put32(e.offset) && put32(e.size);
  }
  const std::uint64_t idx1_at = written_ - 8 - 16 * index_.size();
  const auto patch = [&](long at, std::uint32_t v) {
    const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    return std::fseek(file_, at, SEEK_SET) == 0 && std::fwrite(b, 1, 4, file_) == 4;
  };
  const auto frames = static_cast<std::uint32_t>(index_.size());
  const std::uint32_t buffer = mjpg ? largest_frame_ : header_.image_size;
  ok = ok && patch(kRiffSize, static_cast<std::uint32_t>(written_ - 8)) && patch(kTotalFrames, frames) &&
       patch(kStreamLength, frames) && patch(kAvihBuffer, buffer) && patch(kStrhBuffer, buffer) &&
       patch(kMoviSize, static_cast<std::uint32_t>(idx1_at - movi_start_));
  ok = std::fflush(file_) == 0 && ok;
  const int err = errno;
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (ok) {
    std::error_code ec;
    std::filesystem::rename(temp_name_, file_name_, ec);
    if (ec) {
      last_error_ = "The movie could not be put in place as " + file_name_ + ": " + ec.message();
      ok = false;
    } else {
      temp_name_.clear();
      return 0;
    }
  } else {
    last_error_ = std::string("The movie could not be completed: ") + std::strerror(err);
  }
  close_and_remove();
  return -6;
}

}  // namespace tavix::devices
