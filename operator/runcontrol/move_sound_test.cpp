// The move's sound: WAV files made by sox, their offset copies checked with
// soxi and sox, a damaged-file sweep of the loader, and the refusals.
#include "operator/runcontrol/move_sound.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/log.h"
#include "operator/runcontrol/runcontrol_test_support.h"
#include "testing/corruption_sweep.h"
#include "testing/temp_dir.h"

namespace tavix::runcontrol {
namespace {

std::string run_output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>/dev/null").c_str(), "r"), ::pclose);
  std::string out;
  if (!pipe) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe.get()) != nullptr) out += buf;
  return out;
}

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

class MoveSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = set_log_sink(&log_);
    reset_move_sound();
    set_sound_device("null");  // ALSA's sink that takes everything, no card needed
  }
  void TearDown() override {
    reset_move_sound();
    set_log_sink(previous_);
  }
  // A sox-made file: `options` go before the file name, a sine follows.
  std::string make(const std::string& name, const std::string& options, const std::string& seconds = "2") {
    const std::string path = dir_.file(name).string();
    const std::string cmd = "sox -n " + options + " '" + path + "' synth " + seconds + " sine 300-900 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return path;
  }
  std::string write_image(const std::string& name) {
    const auto& img = *move_sound().image;
    const std::string path = dir_.file(name).string();
    ::tavix::testing::write_file(path, std::string(img.begin(), img.end()));
    return path;
  }
  ::tavix::testing::TempDir dir_;
  testing::QuietLog log_;
  LogSink* previous_ = nullptr;
};

// Offsets cut the front of the samples or hold the first frame before them;
// soxi reads the copy and sox finds the same samples it cuts itself.
TEST_F(MoveSoundTest, OffsetCopiesAreWavFilesSoxAgreesWith) {
  struct Case {
    const char* what;
    std::string options;
    float seconds;
    long long byte_change;  // of the data chunk
    const char* sox_effect;  // what sox does to the same file ("" none)
  };
  const Case cases[] = {
      {"1 s of 48 kHz 16-bit stereo drops 192000 bytes", "-r 48000 -b 16 -c 2", 1.0f, -192000, "trim 1"},
      {"-0.5 s of 1 kHz 8-bit mono adds 500 frames", "-r 1000 -b 8 -c 1", -0.5f, 500, ""},
      {"24-bit stereo (an extensible header) cut by 0.25 s", "-r 8000 -b 24 -c 2", 0.25f, -2000 * 6, "trim 0.25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = make("in.wav", c.options);
    ASSERT_TRUE(sound_load(file));
    ASSERT_TRUE(move_sound().valid);
    const std::uint32_t before = move_sound().info.data_size;
    ASSERT_TRUE(offset_sound(c.seconds));
    const std::string image = write_image("image.wav");
    const auto img = ::tavix::testing::read_file(image);
    const WavRead r = read_wav_header(bytes_of(img));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(static_cast<long long>(r.info.data_size) - before, c.byte_change);
    EXPECT_EQ(img.size(), 44u + r.info.data_size) << "the image is as long as it says";
    const long long frames = r.info.data_size / r.info.block_align;
    EXPECT_EQ(std::atoll(run_output("soxi -s '" + image + "'").c_str()), frames);
    EXPECT_EQ(std::atoi(run_output("soxi -b '" + image + "'").c_str()), r.info.bits);
    if (c.sox_effect[0] != 0) {
      const std::string cut = dir_.file("cut.raw").string();
      ASSERT_EQ(std::system(("sox '" + file + "' -t raw '" + cut + "' " + c.sox_effect + " 2>/dev/null").c_str()), 0);
      EXPECT_EQ(::tavix::testing::read_file(cut), img.substr(44)) << "the same samples as sox's own cut";
    } else {
      // The held lead is the file's first frame, then the whole file.
      const auto orig = ::tavix::testing::read_file(file);
      const WavRead o = read_wav_header(bytes_of(orig));
      const std::string first_frame = orig.substr(o.info.data_offset, o.info.block_align);
      for (long long i = 0; i < c.byte_change; i += o.info.block_align) {
        ASSERT_EQ(img.substr(44 + i, o.info.block_align), first_frame) << "lead frame at byte " << i;
      }
      EXPECT_EQ(img.substr(44 + c.byte_change), orig.substr(o.info.data_offset, o.info.data_size));
    }
  }
}

TEST_F(MoveSoundTest, RefusedOffsetsKeepThePreviousImage) {
  const std::string file = make("in.wav", "-r 8000 -b 16 -c 1", "1");
  ASSERT_TRUE(sound_load(file));
  ASSERT_TRUE(offset_sound(0.5f));
  const SoundBytes kept = move_sound().image;
  EXPECT_FALSE(offset_sound(1.0f)) << "at the end";
  EXPECT_FALSE(offset_sound(7.0f)) << "past the end";
  EXPECT_TRUE(log_.has("Wav file ends at"));
  EXPECT_EQ(move_sound().image, kept);
  EXPECT_FLOAT_EQ(move_sound().offset, 0.5f);
  // An offset of 0 plays the file itself.
  ASSERT_TRUE(offset_sound(0.0f));
  EXPECT_EQ(move_sound().image, nullptr);
}

// Sizes, chunk order and block sizes are read from the file, not assumed.
TEST_F(MoveSoundTest, HeaderChecks) {
  const std::string base = ::tavix::testing::read_file(make("in.wav", "-r 8000 -b 16 -c 2", "0.1"));
  const WavRead plain = read_wav_header(bytes_of(base));
  ASSERT_TRUE(plain.ok) << plain.error;
  ASSERT_EQ(plain.info.data_offset, 44u);
  // A LIST chunk before the data is stepped over (sox reads the file too).
  std::string listed = base.substr(0, 36) + std::string("LIST\x0b\0\0\0INFOICMT\x01\0\0\0x\0", 20) + base.substr(36);
  const std::uint32_t riff = static_cast<std::uint32_t>(listed.size() - 8);
  std::memcpy(listed.data() + 4, &riff, 4);
  const WavRead with_list = read_wav_header(bytes_of(listed));
  ASSERT_TRUE(with_list.ok) << with_list.error;
  EXPECT_EQ(with_list.info.data_offset, 64u);
  EXPECT_EQ(with_list.info.data_size, plain.info.data_size);
  const std::string listed_path = dir_.file("listed.wav").string();
  ::tavix::testing::write_file(listed_path, listed);
  EXPECT_EQ(std::atoll(run_output("soxi -s '" + listed_path + "'").c_str()), plain.info.data_size / 4);
  ASSERT_TRUE(sound_load(listed_path));
  ASSERT_TRUE(offset_sound(0.05f));
  EXPECT_EQ(move_sound().image->size(), 44u + plain.info.data_size - 400 * 4) << "the LIST is not taken for samples";

  struct Bad {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    int width;
  };
  const Bad bad[] = {
      {"a data size past the end of the file", 40, 1000000, 4},
      {"a RIFF size past the end of the file", 4, 1000000, 4},
      {"a block size that does not match the channels", 32, 3, 2},
      {"no channels", 22, 0, 2},
      {"no sample rate", 24, 0, 4},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    std::string damaged = base;
    std::memcpy(damaged.data() + b.at, &b.value, static_cast<std::size_t>(b.width));
    const WavRead r = read_wav_header(bytes_of(damaged));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    const std::string path = dir_.file("bad.wav").string();
    ::tavix::testing::write_file(path, damaged);
    EXPECT_FALSE(sound_load(path));
    EXPECT_FALSE(move_sound().valid);
    EXPECT_FALSE(offset_sound(0.01f));
  }
}

// A compressed file loads and can be played whole, not cut for a part run;
// its information says so.
TEST_F(MoveSoundTest, CompressedFilesLoadButCannotBeOffset) {
  const std::string file = make("alaw.wav", "-r 8000 -e a-law -c 1", "1");
  ASSERT_TRUE(sound_load(file));
  EXPECT_TRUE(move_sound().loaded);
  EXPECT_FALSE(move_sound().valid);
  EXPECT_FALSE(offset_sound(0.5f));
  EXPECT_NE(sound_info_text().find("Wave file is compressed and can be played, but not part run"), std::string::npos);
  set_sound_start(0.0f);
  EXPECT_TRUE(move_sound().armed) << "a whole run plays it";
  set_sound_start(0.5f);
  EXPECT_FALSE(move_sound().armed) << "a part run cannot";
}

TEST_F(MoveSoundTest, InformationTexts) {
  EXPECT_EQ(sound_info_text(), "Wave file did not read in");
  ASSERT_TRUE(sound_load(make("short.wav", "-r 48000 -b 16 -c 2", "2")));
  const std::string s = sound_info_text();
  EXPECT_NE(s.find("Wave File - Data is 16 bits Frequency is 48000 bits channels 2\n"), std::string::npos) << s;
  EXPECT_NE(s.find("Sample rate: 48.000 (kHz)"), std::string::npos) << s;
  EXPECT_NE(s.find("Duration is 2.000 seconds"), std::string::npos) << s;
  ASSERT_TRUE(sound_load(make("long.wav", "-r 1000 -b 8 -c 1", "75")));
  EXPECT_NE(sound_info_text().find("Duration is 1:15 seconds"), std::string::npos) << sound_info_text();
  EXPECT_FALSE(sound_load(dir_.file("none.wav").string()));
  EXPECT_EQ(sound_info_text(), "Wave file did not read in");
}

// Every prefix and every patched header byte: the loader and the offset
// never read or write outside the file, and what they accept is consistent.
TEST_F(MoveSoundTest, DamagedFilesSweep) {
  std::string base = ::tavix::testing::read_file(make("in.wav", "-r 1000 -b 16 -c 2", "0.02"));
  // With a LIST chunk before the data, so its size is swept too.
  base = base.substr(0, 36) + std::string("LIST\x04\0\0\0INFO", 12) + base.substr(36);
  const std::uint32_t riff = static_cast<std::uint32_t>(base.size() - 8);
  std::memcpy(base.data() + 4, &riff, 4);
  const std::string path = dir_.file("damaged.wav").string();
  auto check = [&](std::span<const std::uint8_t> bytes, const std::string& what) {
    SCOPED_TRACE(what);
    const WavRead r = read_wav_header(bytes);
    if (r.ok) {
      ASSERT_LE(r.info.data_offset + r.info.data_size, bytes.size());
      ASSERT_GT(r.info.block_align, 0);
    }
    ::tavix::testing::write_file(path, std::string(bytes.begin(), bytes.end()));
    const bool loaded = sound_load(path);
    EXPECT_EQ(loaded && move_sound().valid, r.ok && r.info.pcm());
    for (float s : {0.005f, -0.005f, 0.0f, 1e9f, -1e9f}) {
      if (offset_sound(s) && move_sound().image) {
        const WavRead img = read_wav_header(*move_sound().image);
        ASSERT_TRUE(img.ok) << img.error;
        ASSERT_EQ(move_sound().image->size(), 44u + img.info.data_size);
      }
    }
    (void)sound_info_text();
  };
  const auto b = bytes_of(base);
  ::tavix::testing::for_each_cut(b, check);
  ::tavix::testing::for_each_patch(b, 0, 64, check);
}

TEST_F(MoveSoundTest, NoDeviceIsAClearErrorAndTheRunGoesOn) {
  set_sound_device("tavix_no_such_device");
  ASSERT_TRUE(sound_load(make("in.wav", "-r 8000 -b 16 -c 1", "1")));
  ASSERT_TRUE(load_sound_for_run());
  set_sound_start(0.2f);
  ASSERT_TRUE(move_sound().armed);
  EXPECT_FALSE(sound_in_step(0.2f, 0.04f));
  EXPECT_FALSE(sound_in_step(0.3f, 0.04f));
  EXPECT_FALSE(sound_out().playing());
  EXPECT_TRUE(log_.has("Sound: No sound device (tavix_no_such_device)"));
}

// The null device takes the frames as fast as they come: a started sound
// holds its own share of the bytes, so unloading under it frees nothing it
// plays, and stop joins the writer.
TEST_F(MoveSoundTest, PlayingHoldsItsOwnBytes) {
  ASSERT_TRUE(sound_load(make("in.wav", "-r 8000 -b 16 -c 1", "5")));
  ASSERT_TRUE(load_sound_for_run());
  set_sound_start(1.0f);
  ASSERT_TRUE(sound_in_step(1.0f, 0.04f));
  const std::weak_ptr<const std::vector<std::uint8_t>> image = move_sound().image;
  move_sound().image.reset();
  move_sound().data.reset();
  EXPECT_FALSE(image.expired()) << "the player keeps what it plays";
  stop_sound();
  EXPECT_TRUE(image.expired()) << "and lets it go when it stops";
  const std::int64_t written = sound_out().frames_written();
  EXPECT_EQ(sound_out().frames_written(), written);
  EXPECT_FALSE(sound_out().playing());
}

}  // namespace
}  // namespace tavix::runcontrol
