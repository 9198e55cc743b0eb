#include "common/seam.h"
#include "operator/editing/editor_state.h"
#include "operator/jobs/job_record.h"
#include "operator/jobs/job_state.h"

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

bool hold_move_mode() { return jobs::job_state().job.i32(jobs::jobf::kHoldFrames) != 0; }
void set_hold_move_mode(bool on) { jobs::job_state().job.set_i32(jobs::jobf::kHoldFrames, on ? 1 : 0); }

}  // namespace tavix::editing
