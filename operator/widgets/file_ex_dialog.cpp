#include "operator/widgets/file_ex_dialog.h"

#include <utility>

#include "platform/ui/dialogs.h"

namespace tavix::widgets {

CFileExDialog::CFileExDialog(bool open, std::string default_ext, std::string initial_name, unsigned flags,
                             std::string filter, ui::Window* parent)
    : open_(open),
      default_ext_(std::move(default_ext)),
      initial_name_(std::move(initial_name)),
      flags_(flags),
      filter_(std::move(filter)),
      parent_(parent) {}

bool CFileExDialog::DoModal() {
  ui::FileDialogOptions o;
  o.save = !open_;
  o.title = !title.empty() ? title : open_ ? "Open" : "Save As";
  o.folder = folder;
  o.initial_name = initial_name_;
  o.filters = ui::file_filters(filter_);
  o.default_suffix = default_ext_;
  o.must_exist = (flags_ & kFileMustExist) != 0;
  o.overwrite_prompt = (flags_ & kFileOverwritePrompt) != 0;
  // The file list opens on its details view: names with sizes, types and dates.
  o.details_view = true;
  const auto answer = ui::file_dialog(parent_, o);
  if (!answer) return false;
  path_ = answer->path;
  filter_index_ = answer->filter + 1;
  return true;
}

}  // namespace tavix::widgets
