#pragma once
// Live video capture: the machine's video capture devices (Video4Linux2
// capture nodes) and, when the environment asks for it, a test-pattern
// source; one device at a time attached and streaming on a thread of its
// own, its latest frame kept under a lock and handed out on demand as a
// 24-bit picture (B, G, R in memory, top row first, rows padded to 4 bytes).
//
// `GWdmVideoSource_c` is one device; `GWdmCapture_c` lists them, attaches
// the chosen one and grabs frames. Attach and detach of every capture object
// hold one lock for their whole run. The calls come from the window thread;
// the streaming threads only write the latest frame.
//
// The test-pattern source (colour bars and a frame counter) is listed after
// the devices when TAVIX_TEST_VIDEO is set: "bars", or "bars:fail=N" for a
// source whose stream breaks after N frames.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/devices/video/video_frames.h"
#include "platform/ui/geometry.h"

namespace tavix::ui {
class Window;
}

namespace tavix::video {

// Status codes of the capture calls (negative: failure).
inline constexpr int kOk = 0;
inline constexpr int kFail = -1;
inline constexpr int kNoInterface = -2;

// One adjustable setting of a device (brightness, contrast ...).
struct DeviceControl {
  std::uint32_t id = 0;
  std::string name;
  int minimum = 0, maximum = 0, step = 1, value = 0, default_value = 0;
};

// What a source delivers; the capture object owns one per attached source.
class FrameStream {
 public:
  virtual ~FrameStream() = default;
  // The latest complete frame (false: none yet).
  virtual bool latest(Frame& out) = 0;
  // Frames delivered so far.
  virtual std::uint64_t frame_count() const = 0;
  // The stream broke (the device went away, a read failed): why, else "".
  virtual std::string failure() const = 0;
  // The frame size the device sends.
  virtual ui::Size native_size() const = 0;
};

class GWdmVideoSource_c {
 public:
  GWdmVideoSource_c() = default;
  virtual ~GWdmVideoSource_c();
  GWdmVideoSource_c(const GWdmVideoSource_c&) = delete;
  GWdmVideoSource_c& operator=(const GWdmVideoSource_c&) = delete;

  // Binds a device (a capture node's path, or "test:bars" for the test
  // pattern): its name is read; negative when it is no capture device.
  int Init(const std::string& device);
  const std::string& GetFilter() const { return device_; }
  std::string GetName() const { return name_; }
  // Property pages: one page of the device's controls when it has any; -1
  // when they cannot be read.
  int GetPropertyPageCount() const;
  // The device's controls in a small modal dialog titled with its name;
  // 0, or kFail when it has none.
  int ShowPropertyPages(ui::Window* parent);
  std::vector<DeviceControl> controls() const;
  bool set_control(std::uint32_t id, int value);

  // Opens the device and starts its stream. On failure the step that failed
  // is named in `step` ("open", "format", "buffers", "stream").
  std::unique_ptr<FrameStream> open_stream(std::string& step, int& status) const;

 private:
  std::string device_;
  std::string name_ = "[unknown filter]";
};

class GWdmCapture_c {
 public:
  GWdmCapture_c() = default;
  virtual ~GWdmCapture_c();
  GWdmCapture_c(const GWdmCapture_c&) = delete;
  GWdmCapture_c& operator=(const GWdmCapture_c&) = delete;

  // Appends the capture devices (and the test source when asked for) to the
  // list: the list's size, or -1 when the devices cannot be listed. Each
  // call appends.
  int EnumerateSources();
  int GetSourceCount() const { return static_cast<int>(sources_.size()); }
  GWdmVideoSource_c* GetSource(int n) const;
  GWdmVideoSource_c* GetCurrentSource() const { return current_; }
  // The window the video is shown in (its client area sets the fit).
  void SetOwnerWindow(ui::Window* owner) { owner_ = owner; }
  ui::Window* owner_window() const { return owner_; }
  // Detaches what plays, makes source n current and attaches it; true when
  // source n exists, attached or not.
  bool SelectSource(int n);
  bool attached() const { return attached_; }
  int AttachToGlobalGraph();
  int DetachFromGlobalGraph();
  // Places the video in the owner's client area: the fitted rectangle (none
  // without an owner or a stream).
  int InitVideoWindow();
  ui::Rect video_rect() const { return video_rect_; }
  // The latest frame, copied for the caller (24-bit, top row first, rows
  // padded to 4 bytes); false when detached or no frame came yet. One
  // thread grabs (the window's): the copy passes through a frame the
  // capture keeps.
  bool GrabFrame(int& width, int& height, int& stride, std::unique_ptr<std::uint8_t[]>& pixels);
  // The same into a frame (the live picture's road).
  bool latest_frame(Frame& out);
  std::uint64_t frame_count() const;
  // Why the attached stream broke, else "" (the window shows it once).
  std::string stream_failure() const;
  void RemoveAllSources();

 private:
  std::vector<std::unique_ptr<GWdmVideoSource_c>> sources_;
  GWdmVideoSource_c* current_ = nullptr;
  ui::Window* owner_ = nullptr;
  std::unique_ptr<FrameStream> stream_;
  Frame grabbed_;  // the last grab's copy of the stream's frame
  ui::Rect video_rect_;
  bool attached_ = false;
};

// The video in an owner's client area keeping its proportions, centred.
ui::Rect fit_video(ui::Size client, ui::Size video);

// Where the capture nodes are looked for ("/dev" unless a test points
// elsewhere); returns the previous folder.
std::string set_device_folder(std::string folder);

}  // namespace tavix::video
