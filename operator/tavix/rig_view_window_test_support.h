#pragma once
// The rig view in the real program on its own virtual screen: its pixels as
// the X server holds them, counted by colour, and a fixture that opens the
// view and clicks its panel.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "operator/jobs/job_codec.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/orthogonal_rig_test_support.h"
#include "operator/tavix/x_session_test_support.h"

namespace tavix::testing::rig_window {

using std::chrono::seconds;

inline constexpr int kRow = 24;  // the program's row height on a screen taller than 768
inline constexpr std::int32_t kTargetTracking = 2;  // the set-up's axis type, the controller's 4

// A window's place on the screen and its pixels (0xRRGGBB) as the X server
// holds them.
struct Shot {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<std::uint32_t> px;
  std::uint32_t at(int i, int j) const { return px[static_cast<std::size_t>(j * width + i)]; }
  bool ok() const { return width > 2 && height > 2; }
};

inline Shot grab(const std::string& display, const std::string& id) {
  Shot s;
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (c == nullptr || xcb_connection_has_error(c) != 0) {
    if (c != nullptr) xcb_disconnect(c);
    return s;
  }
  const auto w = static_cast<xcb_window_t>(std::stoul(id));
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
  xcb_translate_coordinates_reply_t* t =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
  if (g != nullptr && t != nullptr) {
    s.x = t->dst_x;
    s.y = t->dst_y;
    xcb_get_image_reply_t* img = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, g->width, g->height, ~0u), nullptr);
    // The GL view asks for an alpha channel, so its window is 32 bits deep;
    // either depth comes as four bytes a pixel.
    if (img != nullptr && (img->depth == 24 || img->depth == 32) &&
        xcb_get_image_data_length(img) >= static_cast<int>(g->width) * g->height * 4) {
      s.width = g->width;
      s.height = g->height;
      const std::uint8_t* d = xcb_get_image_data(img);
      s.px.resize(static_cast<std::size_t>(s.width * s.height));
      for (std::size_t k = 0; k < s.px.size(); ++k) {
        s.px[k] = (std::uint32_t{d[4 * k + 2]} << 16) | (std::uint32_t{d[4 * k + 1]} << 8) | d[4 * k];
      }
    }
    free(img);
  }
  free(g);
  free(t);
  xcb_disconnect(c);
  return s;
}

// White inside, black in its outermost pixel ring: the frame without its
// scene. Counted, not compared byte for byte.
inline bool white_in_black_border(const Shot& s) {
  if (!s.ok()) return false;
  std::size_t white = 0, inner = 0, black = 0, ring = 0;
  for (int j = 0; j < s.height; ++j) {
    for (int i = 0; i < s.width; ++i) {
      const bool edge = i == 0 || j == 0 || i == s.width - 1 || j == s.height - 1;
      const std::uint32_t p = s.at(i, j);
      if (edge) {
        ++ring;
        black += p == 0 ? 1 : 0;
      } else {
        ++inner;
        white += p == 0xFFFFFF ? 1 : 0;
      }
    }
  }
  return white >= inner * 99 / 100 && black >= ring * 95 / 100;
}

// The scene's pixels counted: the floor grid's grey (0.7) and black
// inside the border (the frustum, and in the Camera view the aperture).
struct SceneStats {
  std::size_t grey = 0, black = 0;
};
inline SceneStats scene_stats(const Shot& s) {
  SceneStats n;
  for (int j = 1; j + 1 < s.height; ++j) {
    for (int i = 1; i + 1 < s.width; ++i) {
      const std::uint32_t p = s.at(i, j);
      const std::uint32_t r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (r >= 176 && r <= 180 && g == r && b == r) ++n.grey;
      if (p == 0) ++n.black;
    }
  }
  return n;
}
inline bool within_one_percent(std::size_t a, std::size_t b) {
  const std::size_t d = a > b ? a - b : b - a;
  return d * 100 <= (a > b ? a : b) + 100;
}
// How many pixels two pictures of the same window differ in.
inline std::size_t changed_pixels(const Shot& a, const Shot& b) {
  if (a.px.size() != b.px.size()) return a.px.size() + b.px.size();
  std::size_t n = 0;
  for (std::size_t k = 0; k < a.px.size(); ++k) n += a.px[k] != b.px[k] ? 1 : 0;
  return n;
}

class WindowRigView : public tavix::testing::ProgramWindowTest<> {
 protected:
  // The demo home, its job read at start-up with axis 0 made a target
  // tracking axis (one the jog window offers).
  void prepare() {
    ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n*RigModel: TRUE\n", true));
    const std::filesystem::path job = home_ / "jobs" / "autoread.job";
    tavix::jobs::JobImage im;
    ASSERT_NO_FATAL_FAILURE(tavix::testing::read_job_image(job, im));
    im.axis_records[0].type = kTargetTracking;
    tavix::testing::write_job_image(job, im, "Wed Dec 16 11:40:00 2026\n");
  }
  void open_rig_view() {
    x_.focus(main_);
    x_.key("alt+v");
    x_.key("r");
    view_ = x_.window("^DrawRig$");
    ASSERT_FALSE(view_.empty()) << context();
  }
  // The view painted white in its border, waited for.
  bool paints_frame() {
    return wait_until([&] { return white_in_black_border(grab(x_.display(), view_)); }, seconds(20));
  }
  // A point of the panel (its top-left corner is one row above the view).
  void click_panel(int x, int y) {
    const Shot s = grab(x_.display(), view_);
    x_.click(s.x + x, s.y - kRow + y);
  }
  // The view drawn with its grid and frustum, waited for.
  Shot scene() {
    Shot s;
    (void)wait_until(
        [&] {
          s = grab(x_.display(), view_);
          const SceneStats n = scene_stats(s);
          return s.ok() && n.grey > 200 && n.black > 100;
        },
        seconds(20));
    return s;
  }
  // The view's picture once it has stood still for `still` (by default a
  // second, 25 of the view's 40 ms frames), so that two grabs between two
  // frames of a playback, or a frame held up by a loaded machine (half a
  // second was seen with Keldrun under load), are not taken for a picture
  // that stands.
  Shot settled(std::chrono::milliseconds still = std::chrono::seconds(1)) {
    using Clock = std::chrono::steady_clock;
    Shot last = grab(x_.display(), view_);
    Clock::time_point since = Clock::now();
    (void)wait_until(
        [&] {
          Shot now = grab(x_.display(), view_);
          if (changed_pixels(now, last) != 0) {
            last = std::move(now);
            since = Clock::now();
            return false;
          }
          return Clock::now() - since >= still;
        },
        seconds(30));
    return last;
  }
  // An Alt + left drag from the view's centre, `dx` pixels to the right.
  // Alt released alone puts the main window's menu bar in its keyboard mode
  // (the press went to the GL window, which the menu bar does not watch):
  // Escape leaves it.
  void alt_drag(const Shot& s, int dx) {
    const int x = s.x + s.width / 4, y = s.y + s.height / 2;
    (void)x_.xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " keydown alt mousedown 1 mousemove " +
                 std::to_string(x + dx) + " " + std::to_string(y) + " mouseup 1 keyup alt key Escape");
  }
  // The boxes the start-up leaves open: the welcome box (its caption
  // "Tavix", shown last) and the warnings. Each is a window of its own over
  // the middle of the screen, and takes the clicks that land on it.
  void close_start_up_boxes() {
    ASSERT_FALSE(x_.window("^Tavix$", {}, seconds(60)).empty()) << "no welcome box\n" << context();
    // A warning may come after the first ones were closed: each round closes
    // what is open, until a round finds nothing.
    const auto close_open_boxes = [&] {
      bool any = false;
      for (const char* caption : {"^Tavix$", "^Warning$"}) {
        for (const std::string& w : x_.windows(caption)) {
          (void)x_.close_window(w);
          any = true;
        }
      }
      return !any;
    };
    ASSERT_TRUE(wait_until(close_open_boxes, seconds(20))) << context();
  }
  void right_double_click(const Shot& s) {
    (void)x_.xdo("mousemove " + std::to_string(s.x + s.width / 2) + " " + std::to_string(s.y + s.height / 2) +
                 " click --repeat 2 --delay 60 3");
  }
  std::string view_;
};

// Pixels of one colour family: strongly green, or strongly red.
inline std::size_t green_pixels(const Shot& s) {
  std::size_t n = 0;
  for (std::uint32_t p : s.px) {
    const int r = static_cast<int>(p >> 16), g = static_cast<int>((p >> 8) & 0xFF), b = static_cast<int>(p & 0xFF);
    n += g > r + 60 && g > b + 60 ? 1 : 0;
  }
  return n;
}
inline bool is_red(std::uint32_t p) {
  const int r = static_cast<int>(p >> 16), g = static_cast<int>((p >> 8) & 0xFF), b = static_cast<int>(p & 0xFF);
  // Lit, the red arrow's faces run from (255, 70, 70) to (255, 120, 120).
  return r > 150 && g < 130 && b < 130 && r > g + 100;
}


}  // namespace tavix::testing::rig_window
