#pragma once
// The two kinds of stream behind a video source: a Video4Linux2 capture
// node streamed through memory-mapped buffers, and the test pattern. Each
// runs a thread of its own that keeps only the latest frame.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/video/video_capture.h"

namespace tavix::video {

// A capture node's card name; false when the node is no video capture
// device.
bool v4l2_card_name(const std::string& path, std::string& name);
std::vector<DeviceControl> v4l2_controls(const std::string& path);
bool v4l2_set_control(const std::string& path, std::uint32_t id, int value);
// Opens, sets the format (YUYV, else MJPEG), maps the buffers and starts
// streaming; on failure `step` names the step and `status` is negative.
std::unique_ptr<FrameStream> open_v4l2_stream(const std::string& path, std::string& step, int& status);

// The test pattern: 640 x 480 colour bars (white, yellow, cyan, green,
// magenta, red, blue, black) over a strip with the frame number in binary,
// made as YUYV and converted as a device's frames are. `fail_after` > 0
// breaks the stream after that many frames.
std::unique_ptr<FrameStream> open_test_pattern(int fail_after);
inline constexpr const char* kTestPatternName = "Test Pattern (colour bars)";
// The device text of the test pattern ("test:bars", "test:bars:fail=N").
bool is_test_device(const std::string& device);

}  // namespace tavix::video
