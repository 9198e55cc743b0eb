#pragma once
// The program's open and save dialog for every file picker: the window
// layer's file dialog opened on its details view, with the pickers' filter
// lists ("Text Files (*.txt)|*.txt|All Files (*.*)|*.*||"), a default
// extension for a name typed without one, a starting folder and name, and
// the choices a picker flags. Runs on the window thread; modal.

#include <string>

namespace tavix::ui {
class Window;
}

namespace tavix::widgets {

// Dialog flags a picker may combine.
enum : unsigned {
  kFileOverwritePrompt = 0x0002,  // saving: ask before a file that exists is replaced
  kFileHideReadOnly = 0x0004,     // no read-only choice (the dialog has none anyway)
  kFileMustExist = 0x1000,        // opening: only a file that exists may be chosen
  kFileExplorer = 0x80000,        // the current look (the only one there is)
  kFileResizable = 0x800000,      // a sizing border (the dialog always has one)
};

class CFileExDialog {
 public:
  // `open`: an open dialog, else a save dialog. `default_ext` without its
  // dot; empty for none. `initial_name`: a name to start on, or a pattern
  // ("*.zip") that only filters the list.
  CFileExDialog(bool open, std::string default_ext, std::string initial_name, unsigned flags, std::string filter,
                ui::Window* parent);
  virtual ~CFileExDialog() = default;

  // Shows the dialog and waits: true on OK, with the path chosen.
  bool DoModal();
  const std::string& GetPathName() const { return path_; }
  // The filter chosen, from 1.
  int filter_index() const { return filter_index_; }

  std::string title;   // empty: "Open" or "Save As"
  std::string folder;  // where the dialog starts; empty: the working folder

 private:
  bool open_;
  std::string default_ext_;
  std::string initial_name_;
  unsigned flags_;
  std::string filter_;
  ui::Window* parent_;
  std::string path_;
  int filter_index_ = 1;
};

// The same dialog, under the name the rig view's movie-file picker uses.
class CJobFileDialog : public CFileExDialog {
 public:
  using CFileExDialog::CFileExDialog;
};

}  // namespace tavix::widgets
