#pragma once
// The "FBX Import Selection" dialog: the camera and the take of the open
// FBX scene to import. Its Import samples them into the move; Exit (or the
// close box) closes the scene. Window thread only.

#include <functional>

namespace tavix::widgets {
class CDialogWindow;
}

namespace tavix::exchange {

// What the dialog needs of the rest of the program.
struct FbxImportServices {
  std::function<int()> import_move;   // imports the chosen camera and take; 1 on success
  std::function<void()> close_scene;  // closes the open FBX scene
};
FbxImportServices& fbx_import_services();

// Builds the dialog for the scene just opened (an open one is rebuilt).
void show_fbx_import_selection();
// The open dialog, or null.
widgets::CDialogWindow* fbx_import_selection();
// The "Import" button's action.
void import_fbx_move(widgets::CDialogWindow* dialog);
// "Exit" and the close box: the scene is closed, then the window.
void close_fbx_import_selection(widgets::CDialogWindow* dialog);

}  // namespace tavix::exchange
