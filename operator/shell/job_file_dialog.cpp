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

bool CXFileDialog::DoModal() {
  ui::FileDialogOptions o;
  o.save = !open_;
  o.title = title;
  o.folder = folder;
  o.initial_name = initial_name_;
  o.filters = ui::file_filters(filter_);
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
