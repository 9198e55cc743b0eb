#pragma once
// The camera format drawn to scale: the full sensor in white, the aperture
// (black, or red for a safe area) and the inner frame lines, with a centre
// cross, on grey.
//
// Window thread only.

#include "operator/setup/camera/camera_formats.h"
#include "platform/ui/window.h"

namespace tavix::setup {

inline constexpr ui::Colour kApertureGrey = ui::rgb(170, 170, 170);
inline constexpr ui::Colour kSafeAreaRed = ui::rgb(196, 0, 0);

class CAperture : public ui::Window {
 public:
  // Keeps a copy of the row and redraws.
  void show_format(const CameraFormat& row);
  const CameraFormat& format() const { return row_; }

 protected:
  void on_paint(ui::Painter& p) override;

 private:
  CameraFormat row_;
};

}  // namespace tavix::setup
