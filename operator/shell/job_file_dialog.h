#pragma once
// The file dialog through which jobs are opened and saved: the standard
// file dialog with an "Export CGI Data" check box under the file name
// (saving only), opened on its details view when the job store asks.
// Runs on the window thread; modal.

#include <string>
#include <vector>

namespace tavix::ui {
class Window;
}

namespace tavix::shell {

class CXFileDialog {
 public:
  // `open`: an open dialog (the file must exist), else a save dialog.
  // `filter` as the job store writes it: "Name|pattern|Name|pattern||".
  CXFileDialog(bool open, std::string default_ext, std::string initial_name, std::string filter,
               ui::Window* owner);

  // Shows the dialog: true on OK, with `path`, `filter_index` (from 1) and
  // `export_cgi_flag` set.
  bool DoModal();

  std::string title;
  std::string folder;    // where it starts
  int export_cgi_flag = 0;  // 1 when the box is ticked
  std::string path;
  int filter_index = 1;

  // "Open File Dialog in Details mode  ": on at start-up.
  static int details_mode;

 private:
  bool open_;
  std::string default_ext_;
  std::string initial_name_;
  std::string filter_;
  ui::Window* owner_;
};

}  // namespace tavix::shell
