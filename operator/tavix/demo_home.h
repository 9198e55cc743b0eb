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

// Where the demo rig's axes are: on the axis boards (of a controller with
// dummy boards), or dummy axes the controller simulates itself (the
// built-in core without hardware, which has no boards to ask where an axis
// is).
enum class DemoAxes { OnBoards, Simulated };

// Prepares `folder` (made when missing). An existing "Tavix.ini" and
// existing settings data bases are kept, so the operator's changes survive.
// Returns an empty text on success, else what could not be written.
std::string prepare_demo_home(const std::filesystem::path& folder, DemoAxes axes = DemoAxes::OnBoards);

// Frames of the demo move.
inline constexpr int kDemoFrames = 100;
// Frames a second of the demo move.
inline constexpr float kDemoFrameRate = 25.0f;

// Writes the demo job into the jobs folder of a prepared home: "demo.job", a
// move of kDemoFrames frames over three waypoints on every demo axis,
// stepped one frame at a time, and the same move as "autoread.job", which
// the program reads at start-up. The job carries the rig's axis records,
// so `axes` says where they are, as for the home. Existing files are kept. Returns an empty
// text on success, else what could not be written.
std::string prepare_demo_job(const std::filesystem::path& folder, DemoAxes axes = DemoAxes::OnBoards);

}  // namespace tavix::demo
