#include "operator/shell/job_file_dialog.h"

#include <utility>

#include "platform/ui/dialogs.h"

namespace tavix::shell {

int CXFileDialog::details_mode = 1;

CXFileDialog::CXFileDialog(bool open, std::string default_ext, std::string initial_name, std::string filter,
                           ui::Window* owner)
    : open_(open),
      default_ext_(std::move(default_ext)),
      initial_name_(std::move(initial_name)),
      filter_(std::move(filter)),
      owner_(owner) {}

std::vector<std::string> CXFileDialog::filter_names(const std::string& filter) {
  // Name and pattern alternate; an empty name ends the list.
  std::vector<std::string> names;
  std::size_t at = 0;
  bool name = true;
  while (at < filter.size()) {
    const std::size_t bar = filter.find('|', at);
    const std::string part = filter.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
    if (name) {
      if (part.empty()) break;
      names.push_back(part);
    }
    name = !name;
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  return names;
}

bool CXFileDialog::DoModal() {
  ui::FileDialogOptions o;
  o.save = !open_;
  o.title = title;
  o.folder = folder;
  o.initial_name = initial_name_;
  o.filters = filter_names(filter_);
  o.default_suffix = default_ext_;
  // The box only serves when saving.
  if (!open_) o.check_box = "Export CGI Data";
  o.checked = export_cgi_flag != 0;
  o.details_view = details_mode != 0;
  const auto answer = ui::file_dialog(owner_, o);
  if (!answer) return false;
  path = answer->path;
  filter_index = answer->filter + 1;
  export_cgi_flag = answer->checked ? 1 : 0;
  return true;
}

}  // namespace tavix::shell
