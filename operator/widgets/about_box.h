#pragma once
// The about window of the operator program: a captioned frame (no close
// box) in the middle of the screen with the version block, the maker's
// contact lines, web and mail links and one "OK" button that closes it.
// Each about command makes a new one; it owns itself. Window thread.

#include <array>

#include "operator/widgets/link_label.h"

namespace tavix::widgets {

inline constexpr int kCmdAboutOk = 10502;

class CAboutBox : public ui::Window {
 public:
  // Creates and shows the window; it deletes itself once "OK" closes it.
  static CAboutBox* open();

  CAboutBox();
  // The rectangle of the window for a screen of this size.
  static ui::Rect place(int screen_width, int screen_height);

  const std::array<CLabelEx, 4>& labels() const { return labels_; }
  const std::array<CLabelEx, 5>& links() const { return links_; }

 protected:
  void on_paint(ui::Painter& p) override;
  void on_command(int id) override;
  bool on_close() override { return false; }  // only "OK" closes it

 private:
  std::array<CLabelEx, 4> labels_;
  std::array<CLabelEx, 5> links_;
  ui::Button ok_;
};

}  // namespace tavix::widgets
