#pragma once
// The output rate a terminal's line is set to, also when it was set with the
// kernel's arbitrary rate call; -1 when it cannot be read.

namespace tavix::testing {

int line_speed(int fd);

}  // namespace tavix::testing
