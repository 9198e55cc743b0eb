#pragma once
// A movie file in the RIFF AVI 1.0 layout, written here byte by byte: one
// video stream ('vids'), a 40-byte bitmap header with a positive height,
// every frame a key frame listed in the closing 'idx1' index. Frames come
// as 24-bit blue-green-red rows, bottom row first, no row padding; they go
// out as they are ('00db', uncompressed) or each as its own JPEG picture
// ('00dc', Motion JPEG 'MJPG').
//
// The movie is written under a temporary name beside the final one and
// renamed over it only by ReleaseEngine, so a failed or abandoned start
// leaves any movie of that name whole. A frame that would carry the file
// past the format's 2 GiB is refused; the movie keeps the frames before it.
//
// One thread at a time.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tavix::devices {

// The 40-byte header of every frame, in the file's field order.
struct BitmapInfoHeader {
  std::uint32_t size = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t planes = 0;
  std::uint16_t bit_count = 0;
  std::uint32_t compression = 0;
  std::uint32_t image_size = 0;
  std::int32_t x_pels_per_meter = 0;
  std::int32_t y_pels_per_meter = 0;
  std::uint32_t colours_used = 0;
  std::uint32_t colours_important = 0;
};

enum class AviCodec { Uncompressed, MotionJpeg };

class AviWriter {
 public:
  AviWriter();
  ~AviWriter();
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;

  // Stores the name and gives it ".avi" when its file name (not its
  // folders) lacks the three letters "avi" in lower case.
  void SetFileName(const std::string& name);
  void AddAviExtension();
  const std::string& GetFileName() const { return file_name_; }
  void SetRate(int rate) { rate_ = rate; }
  int rate() const { return rate_; }
  // The frame size, each side rounded down to a multiple of 4.
  void SetBitmapHeaderFromSize(int width, int height);
  const BitmapInfoHeader& GetBitmapHeader() const { return header_; }
  const std::string& GetLastError() const { return last_error_; }
  int frame_index() const { return frame_index_; }

  // Opens the temporary file and writes the headers: 0, or a negative code
  // with last_error saying why ("Ok" after a start).
  int InitEngine(AviCodec codec);
  // One frame of image-size bytes: 0, or negative (last_error says why).
  // The index moves on either way.
  int AddFrame(const std::uint8_t* bgr_bottom_up);
  // Completes the headers and the index and puts the movie in place: 0, or
  // negative (the temporary file removed). Nothing when not started.
  int ReleaseEngine();
  // Drops a started movie: its temporary file removed, nothing renamed.
  void Abandon();
  bool started() const { return file_ != nullptr; }

  // The format's ceiling; tests lower it.
  static constexpr std::uint64_t kAviLimit = 2147483647ull;
  void set_size_limit(std::uint64_t bytes) { limit_ = bytes; }
  // JPEG quality of Motion JPEG frames (1..100).
  void set_jpeg_quality(int q) { jpeg_quality_ = q; }

 private:
  bool put(const void* data, std::size_t n);
  bool put32(std::uint32_t v);
  bool encode_jpeg(const std::uint8_t* bgr_bottom_up);
  void close_and_remove();

  std::string file_name_ = "Untitled.avi";
  int rate_ = 30;
  BitmapInfoHeader header_{};
  std::string last_error_;
  int frame_index_ = 0;
  AviCodec codec_ = AviCodec::Uncompressed;
  std::FILE* file_ = nullptr;
  std::string temp_name_;
  std::uint64_t written_ = 0;       // bytes in the file so far
  std::uint64_t movi_start_ = 0;    // offset of the 'movi' list's type word
  std::uint32_t largest_frame_ = 0;
  struct IndexEntry {
    std::uint32_t offset, size;
  };
  std::vector<IndexEntry> index_;
  std::vector<std::uint8_t> jpeg_;
  std::vector<std::uint8_t> row_;
  std::uint64_t limit_ = kAviLimit;
  int jpeg_quality_ = 90;
  bool write_failed_ = false;
};

}  // namespace tavix::devices
