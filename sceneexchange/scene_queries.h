#pragma once
// Checks and selections shared by the import calls.

namespace tavix::quobel {

// Checks a take and a camera index against the last counts and selects
// them; an index out of range goes to the error log, its selection falls back
// to 0 and the result is false.
bool select_take_and_camera(int take, int camera);

}  // namespace tavix::quobel
