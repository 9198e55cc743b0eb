/*
 * Delivers live frames from a Video4Linux2 node or from a drawn test pattern, and reads and sets a
 * node's controls. Each stream runs a thread of its own that converts pictures to BGR and puts
 * them into a LatestFrame, the one object through which frames, count and failure reach the
 * caller. A thread that fails records the reason and ends; the stream object stays usable for its
 * last frame until it is destroyed. Destroying a stream wakes its thread and joins it before
 * anything the thread uses is released.
 */
#include "platform/devices/video/video_streams.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace tavix::video {

namespace {

// A signal can interrupt an ioctl before it has done its work, so EINTR means try again; other
// errors are returned with errno intact.
int xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ::ioctl(fd, request, arg);
  } while (r < 0 && errno == EINTR);
  return r;
}

// The latest frame and the stream's state, shared with its thread.
class LatestFrame {
 public:
  // The new frame replaces the old one whether or not it was read, so a slow reader skips frames
  // while the count still includes them.
  void put(Frame&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    frame_ = std::move(f);
    have_ = true;
    ++count_;
  }
  bool get(Frame& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!have_) return false;
    // A copy under the lock: the frame stays here, so a second call before the next put returns
    // the same picture.
    out = frame_;
    return true;
  }
  std::uint64_t count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  void fail(std::string why) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first reason is kept; the last frame and the count are left as they were.
    if (failure_.empty()) failure_ = std::move(why);
  }
  std::string failure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
  }

 private:
  mutable std::mutex mutex_;
  Frame frame_;
  bool have_ = false;
  std::uint64_t count_ = 0;
  std::string failure_;
};

// Streams from one capture node through four or so memory-mapped buffers shared with the driver. A
// failed open may leave the descriptor, some mappings or a started stream behind; close_all, run
// by the destructor, copes with each of these states.
class V4l2Stream final : public FrameStream {
 public:
  ~V4l2Stream() override { close_all(); }

  bool open(const std::string& path, std::string& step, int& status) {
    status = kFail;
    // `step` is set before each stage is tried, so an early return leaves it naming the stage that
    // failed.
    step = "open";
    fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return false;
    step = "format";
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Reading the current format first keeps the device's present frame size; only the pixel
    // format and field order are then changed.
    if (xioctl(fd_, VIDIOC_G_FMT, &fmt) < 0) return false;
    bool ok = false;
    for (std::uint32_t wanted : {static_cast<std::uint32_t>(V4L2_PIX_FMT_YUYV),
                                 static_cast<std::uint32_t>(V4L2_PIX_FMT_MJPEG)}) {
      fmt.fmt.pix.pixelformat = wanted;
      fmt.fmt.pix.field = V4L2_FIELD_ANY;
      // A driver may accept the call and put another format in place of the one asked for, so the
      // returned format is compared too. YUYV comes first: a device that grants it is not asked
      // for motion JPEG.
      if (xioctl(fd_, VIDIOC_S_FMT, &fmt) == 0 && fmt.fmt.pix.pixelformat == wanted) {
        ok = true;
        break;
      }
    }
    if (!ok || fmt.fmt.pix.width == 0 || fmt.fmt.pix.height == 0) return false;
    pixelformat_ = fmt.fmt.pix.pixelformat;
    width_ = static_cast<int>(fmt.fmt.pix.width);
    height_ = static_cast<int>(fmt.fmt.pix.height);
    // The driver's row length may include padding; when it reports 0, YUYV's two bytes a pixel are
    // assumed, 1280 for a width of 640.
    bytes_per_line_ = fmt.fmt.pix.bytesperline != 0 ? static_cast<int>(fmt.fmt.pix.bytesperline) : width_ * 2;

    step = "buffers";
    v4l2_requestbuffers req{};
    req.count = 4;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    // The driver may grant another number of buffers than the 4 asked for and writes it back to
    // req.count, which the loop below follows.
    if (xioctl(fd_, VIDIOC_REQBUFS, &req) < 0 || req.count < 1) return false;
    for (std::uint32_t i = 0; i < req.count; ++i) {
      v4l2_buffer buf{};
      buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buf.memory = V4L2_MEMORY_MMAP;
      buf.index = i;
      if (xioctl(fd_, VIDIOC_QUERYBUF, &buf) < 0) return false;
      void* p = ::mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
      if (p == MAP_FAILED) return false;
      // Recorded before the buffer is queued, so that close_all unmaps it even if queuing fails.
      // The position in maps_ equals the driver's buffer index, which run() relies on.
      maps_.push_back({p, buf.length});
      if (xioctl(fd_, VIDIOC_QBUF, &buf) < 0) return false;
    }
    step = "stream";
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_, VIDIOC_STREAMON, &type) < 0) return false;
    streaming_ = true;
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stop_fd_ < 0) return false;
    // Started last: run() reads the descriptors, the format and maps_ without a lock, which holds
    // because they do not change again until the thread has been joined.
    thread_ = std::thread([this] { run(); });
    status = kOk;
    return true;
  }

  bool latest(Frame& out) override { return latest_.get(out); }
  std::uint64_t frame_count() const override { return latest_.count(); }
  std::string failure() const override { return latest_.failure(); }
  ui::Size native_size() const override { return {width_, height_}; }

 private:
  struct Map {
    void* start;
    std::size_t length;
  };

  void run() {
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      // There is no timeout: the thread sleeps until the device has a frame or an error, or
      // close_all writes to stop_fd_.
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        latest_.fail("the video device could not be waited on");
        return;
      }
      // Stop is looked at before the device, so a waiting frame does not delay closing.
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        latest_.fail("the video device stopped sending frames");
        return;
      }
      v4l2_buffer buf{};
      buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buf.memory = V4L2_MEMORY_MMAP;
      if (xioctl(fd_, VIDIOC_DQBUF, &buf) < 0) {
        // The descriptor is non-blocking: EAGAIN means no frame is ready after all, so the thread
        // goes back to waiting.
        if (errno == EAGAIN) continue;
        latest_.fail("a frame could not be read from the video device");
        return;
      }
      if (buf.index < maps_.size()) {
        const auto* data = static_cast<const std::uint8_t*>(maps_[buf.index].start);
        // Limits the reported length to what was mapped, so the conversions are not told of bytes
        // beyond the buffer.
        const std::size_t used = std::min<std::size_t>(buf.bytesused, maps_[buf.index].length);
        Frame f;
        bool ok = false;
        if (pixelformat_ == V4L2_PIX_FMT_YUYV) {
          // A short picture is dropped without counting as a failure: 640x480 at 1280 bytes a row
          // needs 614400 bytes. A JPEG that does not decode is dropped the same way.
          if (used >= static_cast<std::size_t>(bytes_per_line_) * static_cast<std::size_t>(height_)) {
            yuyv_to_frame(data, width_, height_, bytes_per_line_, f);
            ok = true;
          }
        } else {
          ok = jpeg_to_frame(data, used, f);
        }
        if (ok) latest_.put(std::move(f));
      }
      // The buffer goes back even when its picture was dropped; otherwise the driver would run out
      // of buffers to fill. The conversion has copied the pixels by now, so the driver may
      // overwrite them.
      if (xioctl(fd_, VIDIOC_QBUF, &buf) < 0) {
        latest_.fail("a capture buffer could not be given back to the video device");
        return;
      }
    }
  }

  // The order matters: the thread is joined first because it uses the buffers and both
  // descriptors, then the stream is stopped, and only then are the buffers unmapped and the
  // descriptors closed.
  void close_all() {
    if (thread_.joinable()) {
      // An eventfd takes an 8-byte number; a nonzero one makes it readable, which ends the poll in
      // run().
      const std::uint64_t one = 1;
      (void)!::write(stop_fd_, &one, sizeof one);
      thread_.join();
    }
    if (streaming_) {
      v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      (void)xioctl(fd_, VIDIOC_STREAMOFF, &type);
    }
    for (const Map& m : maps_) ::munmap(m.start, m.length);
    maps_.clear();
    if (stop_fd_ >= 0) ::close(stop_fd_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = stop_fd_ = -1;
  }

  int fd_ = -1;
  int stop_fd_ = -1;
  bool streaming_ = false;
  std::uint32_t pixelformat_ = 0;
  int width_ = 0, height_ = 0, bytes_per_line_ = 0;
  std::vector<Map> maps_;
  LatestFrame latest_;
  std::thread thread_;
};

class TestPatternStream final : public FrameStream {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;

  // With `fail_after` at 0 or below the pattern runs until the stream is destroyed.
  explicit TestPatternStream(int fail_after) : fail_after_(fail_after) {
    thread_ = std::thread([this] { run(); });
  }
  ~TestPatternStream() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the mutex, so the change cannot fall between the thread's check of stop_ and its
      // going to sleep, where the wake-up would be lost.
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  bool latest(Frame& out) override { return latest_.get(out); }
  std::uint64_t frame_count() const override { return latest_.count(); }
  std::string failure() const override { return latest_.failure(); }
  ui::Size native_size() const override { return {kWidth, kHeight}; }

 private:
  void run() {
    static constexpr int kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                        {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    const int src_stride = kWidth * 2;
    std::vector<std::uint8_t> yuyv(static_cast<std::size_t>(src_stride) * kHeight);
    std::uint64_t n = 0;
    auto next = std::chrono::steady_clock::now();
    for (;;) {
      // `n` counts the frames already delivered: with a limit of 3, frames 0, 1 and 2 go out and
      // the fourth pass fails.
      if (fail_after_ > 0 && n >= static_cast<std::uint64_t>(fail_after_)) {
        latest_.fail("the test pattern stopped on cue");
        return;
      }
      // The bars fill rows 0 to 419 and the counter strip the 60 rows from 420 down.
      const int strip_top = kHeight * 7 / 8;
      for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = yuyv.data() + static_cast<std::ptrdiff_t>(y) * src_stride;
        for (int x = 0; x < kWidth; x += 2) {
          int r, g, b;
          if (y < strip_top) {
            // Each bar is 80 pixels wide, so x = 440 falls in bar 5, red. Bars and counter cells
            // both begin at even x, so the two pixels of a pair have one colour and can share U
            // and V.
            const int* c = kBars[x * 8 / kWidth];
            r = c[0], g = c[1], b = c[2];
          } else {
            // 32 cells, the frame number's highest bit first.
            const int bit = 31 - x * 32 / kWidth;
            // Cells are 20 pixels wide. Frame 5 (binary 101) lights cells 29 and 31, at x 580 to
            // 599 and 620 to 639.
            const int v = ((n >> bit) & 1u) != 0 ? 235 : 16;
            r = g = b = v;
          }
          std::uint8_t yy, u, v;
          rgb_to_yuv(r, g, b, yy, u, v);
          row[x * 2] = yy;
          row[x * 2 + 1] = u;
          row[x * 2 + 2] = yy;
          row[x * 2 + 3] = v;
        }
      }
      Frame f;
      yuyv_to_frame(yuyv.data(), kWidth, kHeight, src_stride, f);
      latest_.put(std::move(f));
      ++n;
      // The deadline advances from the previous deadline, not from now, so drawing time does not
      // add up and the rate stays at 25 frames a second.
      next += std::chrono::milliseconds(40);
      std::unique_lock<std::mutex> lock(mutex_);
      if (wake_.wait_until(lock, next, [this] { return stop_; })) return;
    }
  }

  const int fail_after_;
  LatestFrame latest_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

// Says whether a node can stream video capture; `name` is written only when it can.
bool v4l2_card_name(const std::string& path, std::string& name) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  v4l2_capability cap{};
  const bool ok = xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
  ::close(fd);
  if (!ok) return false;
  // `capabilities` covers the whole device, which may have several nodes; `device_caps`, when
  // present, describes this node alone, so a node without capture is turned away.
  const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? cap.device_caps : cap.capabilities;
  if ((caps & V4L2_CAP_VIDEO_CAPTURE) == 0 || (caps & V4L2_CAP_STREAMING) == 0) return false;
  // The length is bounded by the field, so a name that fills it needs no terminating zero.
  name.assign(reinterpret_cast<const char*>(cap.card), strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
  return true;
}

// An empty list means either that the node would not open or that it has no usable control.
std::vector<DeviceControl> v4l2_controls(const std::string& path) {
  std::vector<DeviceControl> out;
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return out;
  v4l2_queryctrl q{};
  q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
  while (xioctl(fd, VIDIOC_QUERYCTRL, &q) == 0) {
    if ((q.flags & V4L2_CTRL_FLAG_DISABLED) == 0 &&
        (q.type == V4L2_CTRL_TYPE_INTEGER || q.type == V4L2_CTRL_TYPE_BOOLEAN)) {
      v4l2_control c{};
      c.id = q.id;
      // A control whose value cannot be read is left out.
      if (xioctl(fd, VIDIOC_G_CTRL, &c) == 0) {
        DeviceControl d;
        d.id = q.id;
        d.name.assign(reinterpret_cast<const char*>(q.name), strnlen(reinterpret_cast<const char*>(q.name), sizeof q.name));
        d.minimum = q.minimum;
        d.maximum = q.maximum;
        d.step = q.step > 0 ? q.step : 1;
        d.default_value = q.default_value;
        d.value = c.value;
        out.push_back(d);
      }
    }
    // The driver has replaced q.id with the control it found. Setting the flag again asks for the
    // next higher id; without it the same control would be returned over and over.
    q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
  }
  ::close(fd);
  return out;
}

// True means that the driver accepted the call; it may still have adjusted the value to the
// control's range.
bool v4l2_set_control(const std::string& path, std::uint32_t id, int value) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  v4l2_control c{};
  c.id = id;
  c.value = value;
  const bool ok = xioctl(fd, VIDIOC_S_CTRL, &c) == 0;
  ::close(fd);
  return ok;
}

std::unique_ptr<FrameStream> open_v4l2_stream(const std::string& path, std::string& step, int& status) {
  auto s = std::make_unique<V4l2Stream>();
  // On failure the half-opened stream is destroyed here, which releases what it had acquired;
  // `step` and `status` are already filled in.
  if (!s->open(path, step, status)) return nullptr;
  return s;
}

std::unique_ptr<FrameStream> open_test_pattern(int fail_after) {
  return std::make_unique<TestPatternStream>(fail_after);
}

// Only the start is compared, so a name with options after it, such as "test:bars:fail=3", matches
// too.
bool is_test_device(const std::string& device) { return device.rfind("test:bars", 0) == 0; }

}  // namespace tavix::video
