#pragma once
// The lens calibration wizard: one lens of lens.dbf calibrated in up to six
// steps (the lens and its kind, the focus, the measure and infinity offsets,
// the nodal offsets, then optionally the zoom and the iris) on the focus,
// zoom and iris axes of head 0. On the way it puts default motion settings
// into those axes and sends them and the lens to the controller; Finish
// writes the axes to axis.dbf and the lens to lens.dbf. Cancel writes
// nothing and puts back what the wizard sent: the axis records as they were
// and the lens that was current before.
//
// Window thread only.

#include "platform/ui/wizard_sheet.h"

namespace tavix::setup {

// Opens the wizard (modal); a wizard already open comes to the front.
void show_lens_wizard();
// Cancels an open wizard.
void close_lens_wizard();
ui::WizardSheet* lens_wizard_window();
// The step (1 to 6) of the page shown, 0 without a wizard.
int lens_wizard_step();
// The control with this id on the page shown, or null.
ui::Window* lens_wizard_control(int id);

// Control ids of the pages (several pages use the same ids).
namespace wizard_ids {
inline constexpr int kLensSlot = 7209, kLensName = 7200, kFocalLength = 7049;
inline constexpr int kLensMoves = 7203, kSnorkel = 7207, kSnorkelRolls = 7206;
inline constexpr int kEnableZoom = 7204, kEnableIris = 7205;
inline constexpr int kDirectZero = 7214;
inline constexpr int kHalfFocus = 7207, kHalfTarget = 7210, kCloseFocus = 7216, kCloseTarget = 7215;
inline constexpr int kOptional = 7295, kSetMinimum = 7128, kSetMaximum = 7129, kMimicStyle = 7296,
                     kMimicController = 7297;
inline constexpr int kMeasureOffset = 7223, kOpticalOffset = 7227, kNormalOffset = 7212;
inline constexpr int kInfinityCheck = 7222, kInfinityOffset = 7224;
inline constexpr int kViewOffset = 7213, kXNodal = 7228, kYNodal = 7229, kZNodal = 7230;
inline constexpr int kTableZero = 7293, kPositionCount = 7292;
// Zoom rows 1 to 12: positions and focal lengths.
inline constexpr int kZoomPositions[12] = {7261, 7262, 7263, 7264, 7265, 7266, 7267, 7268, 7269, 7270, 7271, 7272};
inline constexpr int kZoomFocals[12] = {7243, 7251, 7250, 7244, 7245, 7246, 7247, 7248, 7249, 7252, 7254, 7253};
// Iris rows 1 to 10: positions and f-stops.
inline constexpr int kIrisPositions[10] = {7207, 7208, 7210, 7211, 7212, 7213, 7214, 7215, 7216, 7209};
inline constexpr int kIrisStops[10] = {7217, 7218, 7220, 7221, 7222, 7223, 7224, 7225, 7226, 7219};
}  // namespace wizard_ids

}  // namespace tavix::setup
