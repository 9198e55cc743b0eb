/*
 * Finds panel pictures on disk and keeps each loaded image, keyed by file name, for the rest of
 * the run. A number becomes a file name, the name a path, and the path is read only on the first
 * request.
 */
#include "operator/widgets/panel_images.h"

#include <filesystem>
#include <map>

namespace tavix::widgets {

namespace {

namespace fs = std::filesystem;

std::map<std::string, ui::Image>& loaded() {
  static std::map<std::string, ui::Image> images;
  return images;
}

}  // namespace

std::string panel_image_path(const std::string& name) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // The error-code overloads keep a failed lookup from throwing; it falls through to the data
  // directory, whose path is returned without checking that the file exists.
  if (!ec) {
    const fs::path beside = self.parent_path() / "images" / name;
    if (fs::exists(beside, ec)) return beside.string();
  }
  return (fs::path(TAVIX_DATA_DIR) / "images" / name).string();
}

const ui::Image& panel_image_file(const std::string& name) {
  auto& images = loaded();
  auto it = images.find(name);
  // The result is stored even when the load yields an empty image, so a missing file is not tried
  // again. Map nodes do not move, so references returned earlier survive later insertions.
  if (it == images.end()) it = images.emplace(name, ui::Image::load(panel_image_path(name))).first;
  return it->second;
}

const ui::Image& panel_bitmap(int id) { return panel_image_file("panel-" + std::to_string(id) + ".png"); }

}  // namespace tavix::widgets
