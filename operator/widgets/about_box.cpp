#include "operator/widgets/about_box.h"

#include <algorithm>
#include <memory>

#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"

namespace tavix::widgets {

namespace {

constexpr int kStaticId = 0xFFFF;
constexpr ui::Colour kLinkBlue = 0xFF0000;  // blue, as the stored colours write it

// The maker's contact lines.
constexpr const char* kVersionBlock =
    "Version  5.41 - Tavix team"
    "\nBuilt 27 January 2016 (g++) Debug "
    "\nVostellander Motion Control"
    "\nCamera motion control";
constexpr const char* kContactLeft = "Vostellander\nSales: M. Lindqvist\nTel: 020 7946 0123\nFax: 020 7946 0124";
constexpr const char* kContactRight = "Vostellander\nSupport: T. Brenner\nTel: 020 7946 0125\nFax: 020 7946 0126";
constexpr const char* kWebLeft = "www.vmc.example";
constexpr const char* kWebRight = "help.vmc.example";
constexpr const char* kMailLeft = "sales@vmc.example";
constexpr const char* kMailRight = "support@vmc.example";
constexpr const char* kForumName = "User forum:";
constexpr const char* kForumLink = "forum.vmc.example";

// The window's texts are laid out in lines of a small font: above 12 pixels
// the lines would run into the "OK" button of a 360-pixel window.
constexpr int kMostPixels = 12;

}  // namespace

CAboutBox* CAboutBox::open() {
  auto box = std::make_unique<CAboutBox>();
  if (!box->created()) return nullptr;
  return static_cast<CAboutBox*>(ui::Window::adopt_self(std::move(box)));
}

ui::Rect CAboutBox::place(int screen_width, int screen_height) {
  const int cx = screen_width / 2;
  const int cy = screen_height / 2;
  return ui::Rect{cx - 170, cy - 155, cx + 170, cy + 205};
}

CAboutBox::CAboutBox() {
  const WindowMetrics& m = window_metrics();
  if (!create(nullptr, place(m.screen_width, m.screen_height), 0, "About Tavix", ui::WindowKind::CaptionOnly)) return;
  const ui::Size c = client_size();
  const int mid = c.width / 2;
  ok_.create(this, ui::Rect{mid - 50, c.height - 37, mid + 70, c.height - 10}, kCmdAboutOk, "OK");
  ok_.set_font(m.dialog_font);
  ok_.show();
  ui::Font font = m.dialog_font;
  font.pixel_height = std::min(font.pixel_height, kMostPixels);
  // One line of that font, so four lines fill a four-line block.
  const int h = ui::measure_text(font, "Ag").height;
  int y = 104;
  auto place_label = [&](CLabelEx& l, const ui::Rect& r, const char* text) {
    l.create(this, r, kStaticId, text);
    l.set_alignment(ui::kAlignCentre);
    l.set_font(font);
    l.show();
  };
  place_label(labels_[0], ui::Rect{10, y, c.width - 10, y + 4 * h}, kVersionBlock);
  y += 5 * h;
  place_label(labels_[1], ui::Rect{5, y, mid - 5, y + 4 * h}, kContactLeft);
  place_label(labels_[2], ui::Rect{mid + 5, y, c.width - 5, y + 4 * h}, kContactRight);
  y += 4 * h;
  place_label(links_[0], ui::Rect{5, y, mid - 5, y + h}, kWebLeft);
  place_label(links_[1], ui::Rect{mid + 5, y, c.width - 5, y + h}, kWebRight);
  links_[0].SetLink(true, false);
  links_[1].SetLink(true, false);
  y += h;
  place_label(links_[2], ui::Rect{5, y, mid - 5, y + h}, kMailLeft);
  place_label(links_[3], ui::Rect{mid + 5, y, c.width - 5, y + h}, kMailRight);
  links_[2].SetLink(true, true);
  links_[3].SetLink(true, true);
  y += 2 * h;
  place_label(labels_[3], ui::Rect{5, y, mid - 5, y + h}, kForumName);
  place_label(links_[4], ui::Rect{mid + 5, y, c.width - 5, y + h}, kForumLink);
  links_[4].SetLink(true, false);
  for (CLabelEx& l : links_) {
    l.SetTextColor(kLinkBlue);
    l.SetFontUnderline(true);
  }
  show();
}

void CAboutBox::on_paint(ui::Painter& p) {
  const ui::Size s = client_size();
  p.fill_rect(ui::Rect{0, 0, s.width, s.height}, ui::button_face_colour());
  // The logo bitmap is not shipped with this build (as for the splash
  // window): the face colour shows in its place.
}

void CAboutBox::on_command(int id) {
  if (id == kCmdAboutOk) destroy();
}

}  // namespace tavix::widgets
