#pragma once
// Job files to and from bytes: the 256-byte header with its version, the
// encoder of the two formats this system writes, and the decoder of every
// layout it reads. Nothing here touches the running program; counts read
// from a file are checked against the bytes left before anything is sized.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "operator/jobs/job_image.h"

namespace tavix::jobs {

using Bytes = std::span<const std::uint8_t>;

// The header of `format` (kFormat541 or kFormat434) with `written` as the
// calendar text of the writing time (24 characters and a newline).
std::array<std::uint8_t, kHeaderBytes> job_header(int format, const std::string& written);

// The version a file's header gives (single precision), or 3.6 when the
// file does not begin with '#'.
float header_version(Bytes file);
inline constexpr float kVersionNoHeader = 3.6f;

// The file of `image` in `format`. Values the format cannot hold (virtual
// axes 13 and above in 4.34) are left out.
std::vector<std::uint8_t> encode_job(const JobImage& image, int format, const std::string& written);

// Takes the next piece of a file being encoded; false to stop.
using JobChunkSink = std::function<bool(std::span<const std::uint8_t>)>;

// The same file handed to `sink` in pieces of about a megabyte, so a large
// job is never held whole in memory. False when the sink stopped it.
bool encode_job_to(const JobImage& image, int format, const std::string& written, const JobChunkSink& sink);

// Marker tests at `pos`: test_stamp moves `pos` past a stamp found there and
// leaves it otherwise; stamp_next never moves it.
bool test_stamp(Bytes file, std::size_t& pos);
bool stamp_next(Bytes file, std::size_t pos);

enum class DecodeEnd {
  Ok,
  Invalid,     // no '#' header, or an axes code of -1
  OldVersion,  // a version this system does not read
  Corrupt,     // a marker missing where the layout puts one
  ReadError,   // the file ends inside a block it needs
};

struct DecodeOptions {
  int system_hard_axes = 0;   // taken when the file gives none
  bool move_only = false;     // read the waypoints only, whatever the file holds
  bool stop_after_lens = false;  // the checker's walk: nothing after the lens
  // Checker trace: called with each block's name after it is read.
  void (*trace)(const char* block) = nullptr;
};

struct DecodeResult {
  DecodeEnd end = DecodeEnd::Ok;
  const char* block = "";  // where it ended
  std::size_t offset = 0;
  int bad_waypoint = -1;   // waypoint whose marker was missing or cut
};

// Decodes a whole file. On any end but Ok `out` holds what was read so far
// and must not be applied. Damage in the later blocks is no failure: the
// image says how many of them were read.
DecodeResult decode_job(Bytes file, const DecodeOptions& options, JobImage& out);

// The 1253-byte trigger entry of 4.x files, from a current one.
void trigger_to_old(const TrigRecord& rec, std::span<std::uint8_t> old);

}  // namespace tavix::jobs
