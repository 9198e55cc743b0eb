#pragma once
// The go-to targets that match the heads of a several-head rig to its
// master head (go-to flag 1024): with proportional matching (tracking-33
// set to 1) every other head's axis takes the place between its limits that
// the master's axis of the same role holds between its own; otherwise every
// other head's zoom frames the field the master's zoom frames, each at its
// own distance to the target. Runs on the host-link thread in the idle run
// states, from the go-to planner's target derivation.

namespace tavix::root {

struct CoreState;

// Writes the targets into the planner's go-to targets (which hold the
// commanded positions on entry); true when it wrote any.
bool set_head_matching_targets(CoreState& s);

}  // namespace tavix::root
