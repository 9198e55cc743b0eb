/*
 * Finds video devices, opens a frame stream on the chosen one and places its picture in an owner
 * window. EnumerateSources builds the source list; SelectSource drops the current stream, picks a
 * source and attaches to it, which opens the stream and works out the picture's rectangle. Frames
 * are then taken through latest_frame or GrabFrame, which answer false while nothing is attached.
 * A test pattern takes the same path without a device node and reports no controls. The capture
 * object owns both the sources and the stream, while current_ merely points into the list.
 */
#include "platform/devices/video/video_capture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/devices/video/video_streams.h"
#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"

namespace tavix::video {

namespace {

// Attach and detach of every capture object hold this for their whole run.
std::recursive_mutex& graph_lock() {
  // Recursive so that the thread holding it can enter attach or detach again without blocking
  // itself.
  static std::recursive_mutex m;
  return m;
}

std::string& device_folder() {
  static std::string folder = "/dev";
  return folder;
}

void attach_message(const char* what) {
  ui::message_box(nullptr, std::string("GWdmCapture_c::AttachToGlobalGraph() - ") + what, "Tavix", ui::BoxButtons::Ok,
                  ui::BoxIcon::None);
}

// The test source the environment asks for ("" none).
std::string test_device_from_environment() {
  const char* v = std::getenv("TAVIX_TEST_VIDEO");
  if (v == nullptr || std::strncmp(v, "bars", 4) != 0) return {};
  return std::string("test:") + v;
}

int fail_after_of(const std::string& device) {
  const std::size_t at = device.find(":fail=");
  if (at == std::string::npos) return 0;
  // Skips the six characters of the mark, so "test:bars:fail=30" gives 30. Text that is not a
  // number gives 0, the same as having no mark.
  return std::atoi(device.c_str() + at + 6);
}

// The property page: a slider for each control, changes applied at once.
class ControlSlider : public ui::Slider {
 public:
  ControlSlider(GWdmVideoSource_c& source, std::uint32_t id) : source_(source), id_(id) {}

 protected:
  void on_slide(int position) override { (void)source_.set_control(id_, position); }

 private:
  GWdmVideoSource_c& source_;
  std::uint32_t id_;
};

class PropertyPage : public ui::Window {
 public:
  bool closed = false;

 protected:
  bool on_close() override {
    closed = true;
    return true;
  }
  void on_command(int id) override {
    if (id == 1) {
      closed = true;
      destroy();
    }
  }
};

}  // namespace

// Hands back the former folder so that the caller can restore it. The next EnumerateSources uses
// the new one, while sources already listed keep their device path.
std::string set_device_folder(std::string folder) {
  std::string old = device_folder();
  device_folder() = std::move(folder);
  return old;
}

// Scales by the smaller of the two ratios so that the whole picture fits, and centres it. A
// 640x480 video in a 1000x600 client has ratios 1.5625 and 1.25, so it becomes 800x600 with its
// left edge at 100. An empty size on either side gives an empty rectangle and avoids a division by
// zero.
ui::Rect fit_video(ui::Size client, ui::Size video) {
  if (client.width <= 0 || client.height <= 0 || video.width <= 0 || video.height <= 0) return {};
  const double rw = static_cast<double>(client.width) / video.width;
  const double rh = static_cast<double>(client.height) / video.height;
  int width, height;
  if (rh < rw) {
    height = client.height;
    width = static_cast<int>(video.width * rh);
  } else {
    width = client.width;
    height = static_cast<int>(video.height * rw);
  }
  const int left = (client.width - width) / 2;
  const int top = (client.height - height) / 2;
  return {left, top, left + width, top + height};
}

// --- one source ---

GWdmVideoSource_c::~GWdmVideoSource_c() = default;

int GWdmVideoSource_c::Init(const std::string& device) {
  // Cleared first so that a failed Init leaves a source without a device, which the control
  // methods test for.
  device_.clear();
  if (is_test_device(device)) {
    name_ = kTestPatternName;
    device_ = device;
    return kOk;
  }
  std::string card;
  if (!v4l2_card_name(device, card)) return kFail;
  if (!card.empty()) name_ = card;
  device_ = device;
  return kOk;
}

std::vector<DeviceControl> GWdmVideoSource_c::controls() const {
  if (device_.empty() || is_test_device(device_)) return {};
  return v4l2_controls(device_);
}

bool GWdmVideoSource_c::set_control(std::uint32_t id, int value) {
  if (device_.empty() || is_test_device(device_)) return false;
  return v4l2_set_control(device_, id, value);
}

int GWdmVideoSource_c::GetPropertyPageCount() const {
  if (device_.empty()) return -1;
  return controls().empty() ? 0 : 1;
}

int GWdmVideoSource_c::ShowPropertyPages(ui::Window* parent) {
  const std::vector<DeviceControl> list = controls();
  if (list.empty()) return kFail;
  PropertyPage page;
  const int row = 28;
  // Three controls give 134: the rows end at 92 and the OK button spans 98 to 126.
  const int height = row * static_cast<int>(list.size()) + 50;
  ui::Point at{40, 40};
  if (parent != nullptr) at = parent->to_screen({0, 0});
  if (!page.create(parent, {at.x, at.y, at.x + 420, at.y + height}, 0, name_, ui::WindowKind::TopLevel)) {
    return kFail;
  }
  std::vector<std::unique_ptr<ui::Window>> parts;
  int y = 8;
  // Labels and sliders are numbered from 100 to stay clear of 1, which on_command takes as the OK
  // button.
  int id = 100;
  for (const DeviceControl& c : list) {
    auto label = std::make_unique<ui::Label>();
    label->create(&page, {8, y, 160, y + 22}, id++, c.name);
    auto slider = std::make_unique<ControlSlider>(*this, c.id);
    slider->create(&page, {168, y, 412, y + 22}, id++);
    slider->set_range(c.minimum, c.maximum);
    slider->set_steps(c.step, c.step * 10);
    slider->set_position(c.value);
    parts.push_back(std::move(label));
    parts.push_back(std::move(slider));
    y += row;
  }
  auto ok = std::make_unique<ui::Button>();
  ok->create(&page, {332, y + 6, 412, y + 34}, 1, "OK");
  parts.push_back(std::move(ok));
  for (auto& p : parts) p->show();
  page.show();
  // Waits for the OK button, a close, or the window being destroyed some other way. With no screen
  // the wait is skipped and the page is taken down at once.
  if (!ui::no_screen()) ui::run_until([&] { return page.closed || !page.created(); }, 24 * 3600 * 1000);
  if (page.created()) page.destroy();
  return kOk;
}

std::unique_ptr<FrameStream> GWdmVideoSource_c::open_stream(std::string& step, int& status) const {
  if (is_test_device(device_)) {
    status = kOk;
    return open_test_pattern(fail_after_of(device_));
  }
  return open_v4l2_stream(device_, step, status);
}

// --- the capture object ---

GWdmCapture_c::~GWdmCapture_c() {
  if (attached_) (void)DetachFromGlobalGraph();
  RemoveAllSources();
}

int GWdmCapture_c::EnumerateSources() {
  std::error_code ec;
  std::filesystem::directory_iterator it(device_folder(), ec);
  if (ec) return -1;
  std::vector<std::string> nodes;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return -1;
    const std::string name = it->path().filename().string();
    if (name.rfind("video", 0) == 0) nodes.push_back(it->path().string());
  }
  // /dev/video2 before /dev/video10.
  std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
    // The paths share a folder and a prefix, so among plain numbers the shorter path has the
    // smaller one.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  const std::string test = test_device_from_environment();
  if (!test.empty()) nodes.push_back(test);
  for (const std::string& node : nodes) {
    auto source = std::make_unique<GWdmVideoSource_c>();
    // Nodes that fail Init are left out, so an index counts usable sources, not device numbers.
    // New sources go behind those already held, so a fresh list needs RemoveAllSources first.
    if (source->Init(node) >= 0) sources_.push_back(std::move(source));
  }
  return GetSourceCount();
}

// The list keeps ownership, and the pointer is dead after RemoveAllSources.
GWdmVideoSource_c* GWdmCapture_c::GetSource(int n) const {
  return n >= 0 && n < GetSourceCount() ? sources_[static_cast<std::size_t>(n)].get() : nullptr;
}

// Answers whether the source exists, not whether its stream opened; attached_ holds that. An index
// out of range leaves nothing selected and shows no message, since the attach is not tried.
bool GWdmCapture_c::SelectSource(int n) {
  if (attached_) (void)DetachFromGlobalGraph();
  current_ = GetSource(n);
  attached_ = current_ != nullptr && AttachToGlobalGraph() >= 0;
  return current_ != nullptr;
}

int GWdmCapture_c::AttachToGlobalGraph() {
  std::lock_guard<std::recursive_mutex> lock(graph_lock());
  if (current_ == nullptr) {
    attach_message("no video source.");
    return kFail;
  }
  std::string step;
  int status = kFail;
  std::unique_ptr<FrameStream> stream = current_->open_stream(step, status);
  if (!stream) {
    if (step == "open") {
      attach_message("failed to open the video device.");
    } else if (step == "format") {
      attach_message("failed to set a capture format the program reads (YUYV or MJPEG).");
    } else if (step == "buffers") {
      attach_message("failed to map the capture buffers.");
    } else {
      attach_message("failed to start streaming.");
    }
    // SelectSource takes a result of zero or more as attached, so a status that is not negative is
    // replaced when there is no stream.
    return status < 0 ? status : kFail;
  }
  stream_ = std::move(stream);
  return InitVideoWindow();
}

// Leaves attached_ as it was; SelectSource and RemoveAllSources set it themselves after the call.
int GWdmCapture_c::DetachFromGlobalGraph() {
  std::lock_guard<std::recursive_mutex> lock(graph_lock());
  stream_.reset();
  video_rect_ = {};
  return kOk;
}

int GWdmCapture_c::InitVideoWindow() {
  if (owner_ == nullptr || !stream_) {
    video_rect_ = {};
    return kOk;
  }
  video_rect_ = fit_video(owner_->client_size(), stream_->native_size());
  return kOk;
}

bool GWdmCapture_c::latest_frame(Frame& out) { return attached_ && stream_ && stream_->latest(out); }

bool GWdmCapture_c::GrabFrame(int& width, int& height, int& stride, std::unique_ptr<std::uint8_t[]>& pixels) {
  // The stream's frame comes into the frame kept for grabs (its buffer
  // serves every grab), then once into the caller's pixels, which need no
  // clearing first.
  Frame& f = grabbed_;
  // On failure the caller's arguments stay as they were.
  if (!latest_frame(f)) return false;
  // Both factors are widened first so that the product is not computed in int. A stride of 1920
  // with 480 rows gives 921600 bytes.
  const std::size_t size = static_cast<std::size_t>(f.stride) * static_cast<std::size_t>(f.height);
  pixels = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  std::memcpy(pixels.get(), f.pixels.data(), size);
  width = f.width;
  height = f.height;
  stride = f.stride;
  return true;
}

std::uint64_t GWdmCapture_c::frame_count() const { return stream_ ? stream_->frame_count() : 0; }

std::string GWdmCapture_c::stream_failure() const { return stream_ ? stream_->failure() : std::string(); }

void GWdmCapture_c::RemoveAllSources() {
  if (attached_) {
    (void)DetachFromGlobalGraph();
    attached_ = false;
  }
  // Points into sources_, so it is cleared before the list destroys what it refers to.
  current_ = nullptr;
  sources_.clear();
}

}  // namespace tavix::video
