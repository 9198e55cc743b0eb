#include "common/seam.h"
#include "operator/editing/editor_state.h"

#include <array>

namespace tavix::editing {

namespace {
constexpr std::array<const char*, kColumnKinds> kKindNames{"Frames", "Time", "Inc Frms", "Inc Time", "Timecode"};
}  // namespace

const char* column_kind_name(int kind) {
  return kind >= 0 && kind < kColumnKinds ? kKindNames[static_cast<size_t>(kind)] : "";
}

EditorState& editor_state() {
  static EditorState s;
  return s;
}
void reset_editor_state() { editor_state() = EditorState{}; }

float editor_current_frame() {
  const EditorState& s = editor_state();
  return seam::ask(s.links.rig_frame, "EditorLinks::rig_frame", s.job.current_frame);
}

void save_undo(int action) {
  seam::run(editor_state().links.save_undo, "EditorLinks::save_undo", action);
}

}  // namespace tavix::editing
