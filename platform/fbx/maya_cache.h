#pragma once
// Maya geometry caches, read where they lie: an XML description file
// (its channels, their sampling, one data file or one a frame) and its
// IFF data files (".mc", 32-bit, or ".mcx", 64-bit: a "CACH" header group,
// then one "MYCH" group a sample time, each with the channels' names, point
// counts and float or double point arrays). Opening indexes every sample;
// a read takes one sample's points from its file. Nothing is written.
//
// Times are Maya's: 6000 ticks a second.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavix::fbx {

inline constexpr int kMayaTicksPerSecond = 6000;

class MayaCache {
 public:
  // Reads the description file and indexes its data files; "" when the
  // cache can be read, else the reason (the cache then stays closed).
  std::string open(const std::string& xml_path);
  // A description of one data file and that file's bytes, both held in
  // memory (fuzzing).
  std::string open_in_memory(std::string_view xml, std::vector<std::uint8_t> data);
  bool is_open() const { return open_; }

  // The index of a channel by its name, or -1.
  int channel_index(const std::string& name) const;
  // The n points of a channel at a time (Maya ticks) into xyz (3 x n
  // doubles): the sample at that time, or the two around it blended; false
  // when the time is outside the channel's samples, n is not its point
  // count or the data cannot be read.
  bool read(int channel, double ticks, double* xyz, int n) const;

 private:
  // Reads n bytes at an offset of a data file; false past its end.
  using Getter = std::function<bool(std::uint64_t at, std::size_t n, std::uint8_t* out)>;
  // The description's channels; "" or the reason. Its distribution, data
  // file extension and frame times go to the out arguments.
  std::string describe(std::string_view xml, std::string& kind, std::string& ext, std::int64_t& time_per_frame,
                       std::int64_t& first, std::int64_t& last, std::int64_t& step);
  // One data file's samples indexed; "" or the reason. `file` is the index
  // the samples keep for later reads.
  std::string index_source(const Getter& get, std::uint64_t size, int file);
  std::string open_description_file(const std::string& xml_path, std::string_view xml);
  std::string finish();

  struct Sample {
    std::int64_t time = 0;
    int file = 0;
    std::uint64_t offset = 0;  // of the point array in its file
    int count = 0;
    bool doubles = false;
  };
  struct Channel {
    std::string name;
    std::vector<Sample> samples;  // by time
  };
  bool read_sample(const Sample& s, std::vector<double>& out) const;

  bool open_ = false;
  std::vector<std::string> files_;    // an empty name: the data in memory
  std::vector<std::uint8_t> memory_;
  std::vector<Channel> channels_;
};

}  // namespace tavix::fbx
