#pragma once
// A home folder to run the operator program without hardware: "Tavix.ini"
// with every key at its default and a small rig of axes, and in the
// configuration folder fresh settings data bases, "Frameout.ini" and
// "Timecoder.ini".

#include <filesystem>
#include <string>

namespace tavix::demo {

// Axes of the demo rig.
inline constexpr int kDemoAxes = 8;
// Axis boards of the demo rig.
inline constexpr int kDemoBoards = 4;
// Lens slots after the header slot: with it, as many lenses as the Lenses
// setting's default (20), so the start-up finds every one.
inline constexpr int kDemoLenses = 19;

// Prepares `folder` (made when missing). An existing "Tavix.ini" is kept, so
// the operator's changes survive. Returns an empty text on success, else
// what could not be written.
std::string prepare_demo_home(const std::filesystem::path& folder);

// Frames of the demo move.
inline constexpr int kDemoFrames = 100;
// Frames a second of the demo move.
inline constexpr float kDemoFrameRate = 25.0f;

// Writes the demo job into the jobs folder of a prepared home: "demo.job", a
// move of kDemoFrames frames over three waypoints on every demo axis, and
// the same move as "autoread.job", which the program reads at start-up.
// Existing files are kept. Returns an empty text on success, else what could
// not be written.
std::string prepare_demo_job(const std::filesystem::path& folder);

}  // namespace tavix::demo
