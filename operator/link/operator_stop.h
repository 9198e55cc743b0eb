#pragma once
// What hears of every operator stop (`tio_stop`) before the rig is stopped:
// the shooting tools end their sequences. Filled by the composition root.
//
// Window thread only.

#include <functional>

namespace tavix::link {

struct OperatorStopServices {
  std::function<void()> operator_stopped;
};
OperatorStopServices& operator_stop_services();

}  // namespace tavix::link
