#include "operator/tools/iconic/iconic_tiles.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/log.h"
#include "common/text_format.h"
#include "operator/jobs/job_request.h"
#include "operator/tools/iconic/iconic_window.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/image_bgr.h"

namespace tavix::iconic {

namespace fs = std::filesystem;

namespace {

// Cell height for a cell width, keeping the icon's proportions.
int cell_height_for(int cell_width, double aspect) {
  return static_cast<int>((cell_width - 14) * aspect + 14);
}

// Whole rows in what is left of `ah` after the cells of height `ch` (a
// fraction of the old cell height `old_ch`): the fraction left, the rows.
void spare_rows(int ah, int ch, int old_ch, double& f, int& rows) {
  f = static_cast<double>(ah % (ch + 5)) / old_ch;
  rows = 0;
  while (f >= 1.0) {
    f -= 1.0;
    rows += 1;
  }
}

}  // namespace

int ComputeGrid(int width, int height, IconicGeometry& g) {
  // Sizes that keep every division and every cell sound: the list may be
  // smaller than one tile, and a computed cell never drops below the least.
  g.cell_width = std::max(g.cell_width, kMinCellSide);
  g.cell_height = std::max(g.cell_height, kMinCellSide);
  g.icon_width = std::max(g.icon_width, 1);
  g.icon_height = std::max(g.icon_height, 1);
  const int aw = std::max(width - 20, 0);
  const int ah = std::max(height - 18, 0);
  const double aspect = static_cast<double>(g.icon_height) / g.icon_width;

  int cols = aw / (g.cell_width + 5);
  const int rw = aw % (g.cell_width + 5);
  const double fw = static_cast<double>(rw) / g.cell_width;
  int extra_cols = 0;
  if (cols < 1) cols = 1;

  // Widened cells.
  const int cw_a = std::max(rw / cols + g.cell_width, kMinCellSide);
  const int ch_a = std::max(cell_height_for(cw_a, aspect), kMinCellSide);
  double f_a = 0;
  int rows_a = 0;
  spare_rows(ah, ch_a, g.cell_height, f_a, rows_a);
  // Narrowed cells, one column more.
  const int cw_b = std::max(g.cell_width - (g.cell_width - rw) / cols, kMinCellSide);
  const int ch_b = std::max(cell_height_for(cw_b, aspect), kMinCellSide);
  double f_b = 0;
  int rows_b = 0;
  spare_rows(ah, ch_b, g.cell_height, f_b, rows_b);

  int adjust = 0;
  int extra_rows = 0;
  const int old_ch = g.cell_height;
  auto adjust_by = [&](double f) {
    if (f < 1 - f) {
      adjust += static_cast<int>(old_ch * f);
    } else {
      adjust -= static_cast<int>(old_ch * (1 - f));
    }
  };
  if (((f_b < f_a && f_b < 1 - f_a) || f_a > 1 - f_b) && fw > 0.75) {
    adjust_by(f_b);
    g.cell_width = cw_b;
    g.cell_height = ch_b;
    extra_cols = 1;
    extra_rows = rows_b;
  } else {
    adjust_by(f_a);
    g.cell_width = cw_a;
    g.cell_height = ch_a;
    extra_rows = rows_a;
  }

  cols += extra_cols;
  int rows = ah / (g.cell_height + 5) + extra_rows;
  if (rows < 1) rows = 1;
  g.cell_height = std::max(g.cell_height + adjust / rows, kMinCellSide);
  if (adjust < 0) rows += 1;
  g.icon_width = g.cell_width - 14;
  g.icon_height = g.cell_height - 14;
  return cols * rows;
}

ui::Size thumbnail_size(int w, int h, int icon_w, int icon_h) {
  const double sx = w != 0 ? static_cast<double>(icon_w) / w : 10.0;
  const double sy = h != 0 ? static_cast<double>(icon_h) / h : 10.0;
  if (sy < sx) return {static_cast<int>(w * sy), icon_h};
  return {icon_w, static_cast<int>(h * sx)};
}

void load_picture(CMoveData& slot, const IconicGeometry& g) {
  slot.picture = ui::Image();
  const ui::Image full = ui::Image::load(slot.icon_path);
  if (full.empty()) return;
  const ui::Size t = thumbnail_size(full.width(), full.height(), g.icon_width, g.icon_height);
  slot.picture = ui::thumbnail_image(full, t.width, t.height);
}

bool store_icon(IconicJobs& jobs, int index, const ui::Image& frame) {
  CMoveData* s = jobs.slot(index);
  if (s == nullptr || s->missing) return false;
  if (frame.empty()) return true;
  const IconicGeometry& g = jobs.geometry();
  const ui::Size t = thumbnail_size(frame.width(), frame.height(), g.icon_width, g.icon_height);
  const std::string job = format_text("Job #%d", index + 1);
  if (s->has_picture() &&
      ui::message_box(nullptr, job + "\n\nThis move already has an icon.\nDo you want to replace it?",
                      "Iconic Window", ui::BoxButtons::YesNo, ui::BoxIcon::Question) != ui::BoxAnswer::Yes) {
    return true;
  }
  // The new file goes beside the old one and replaces it only once whole.
  const std::string part = s->icon_path + ".part";
  std::string why;
  bool saved = ui::save_jpeg(frame, part, &why);
  if (saved) {
    std::error_code ec;
    fs::rename(part, s->icon_path, ec);
    if (ec) {
      saved = false;
      why = ec.message();
    }
  }
  if (!saved) {
    std::error_code ec;
    fs::remove(part, ec);
    log_error("The icon \"%s\" could not be saved: %s\n", s->icon_path.c_str(), why.c_str());
    ui::message_box(nullptr, job + "\n\nThe icon could not be saved:\n" + why, "Iconic Window", ui::BoxButtons::Ok,
                    ui::BoxIcon::Error);
    return true;
  }
  s->picture = ui::thumbnail_image(frame, t.width, t.height);
  if (jobs.redraw) jobs.redraw(index);
  return true;
}

bool is_current_job(const CMoveData& slot) {
  const std::string& current = jobs::job_store().current.full_path;
  return !current.empty() && slot.job_path == current;
}

void draw_tile(ui::Painter& p, const ui::Rect& cell, const CMoveData* slot, bool selected, bool current) {
  const int cw = cell.width();
  const int ch = cell.height();
  const int w = cw - 14;
  const int h = ch - 14;
  const bool missing = slot == nullptr || slot->missing;
  const ui::Colour fill = missing ? kTileMissing : current ? kTileCurrent : kTilePlain;
  p.fill_rect(cell, fill);
  p.set_pen(ui::Pen{ui::rgb(0, 0, 0), selected ? 5 : 1});
  p.set_brush(ui::Brush{ui::rgb(0, 0, 0), true});
  p.rectangle(cell);
  if (missing) return;

  int strip_width = w;
  if (slot->has_picture()) {
    const ui::Image& pic = slot->picture;
    p.draw_image(ui::Point{cell.left + (cw - pic.width()) / 2, cell.top + (ch - pic.height()) / 2}, pic);
    strip_width = pic.width();
  } else {
    const ui::Rect area{cell.left + (cw - w) / 2, cell.top + (ch - h) / 2, cell.left + (cw - w) / 2 + w,
                        cell.top + (ch - h) / 2 + h};
    p.fill_rect(area, kNoIconFill);
    p.set_font(ui::font_from_points("Courier New", 24, 700));
    p.set_text_colour(ui::rgb(215, 215, 235));
    p.text(area, "NO\nICON", ui::kAlignCentre | ui::kAlignVCentre);
  }
  if (!slot->title.empty()) {
    // A pale strip over the bottom of the picture area, the title in it.
    const int left = cell.left + (cw - strip_width) / 2;
    const int bottom = cell.top + (ch - h) / 2 + h;
    const ui::Rect strip{left, bottom - 16, left + strip_width, bottom};
    p.blend_rect(strip, ui::argb(128, 255, 255, 255));
    p.set_font(ui::font_from_points("Arial", 10, 700));
    p.set_text_colour(ui::rgb(0, 0, 0));
    p.text(strip, slot->title, ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
  }
}

void install_iconic_tiles() {
  IconicServices& sv = iconic_services();
  sv.compute_grid = [](int width, int height, IconicGeometry& g) { return ComputeGrid(width, height, g); };
  sv.load_picture = [](CMoveData& slot, const IconicGeometry& g) { load_picture(slot, g); };
  IconicWindowServices& wsv = iconic_window_services();
  wsv.draw_tile = [](ui::Painter& p, const ui::Rect& cell, const CMoveData* slot, int, bool selected) {
    draw_tile(p, cell, slot, selected, slot != nullptr && !slot->missing && is_current_job(*slot));
  };
  wsv.capture_icon = [](int slot) {
    CIconicDlg* w = iconic_window();
    if (w == nullptr || !w->jobs().holds_job(slot)) return false;
    int width = 0, height = 0, stride = 0;
    std::unique_ptr<std::uint8_t[]> pixels;
    if (!w->capture().GrabFrame(width, height, stride, pixels)) return true;
    // The grabbed pixels become the picture itself: no copy of them is made.
    return store_icon(w->jobs(), slot, ui::image_adopting_bgr24(width, height, stride, std::move(pixels)));
  };
}

}  // namespace tavix::iconic
