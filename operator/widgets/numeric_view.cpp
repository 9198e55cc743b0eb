/*
 * Keeps one shared NumericView, made on first use; a reset overwrites it in place, so references
 * already held stay valid.
 */
#include "operator/widgets/numeric_view.h"

namespace tavix::widgets {

NumericView& numeric_view() {
  static NumericView v;
  return v;
}

void reset_numeric_view() { numeric_view() = NumericView{}; }

}  // namespace tavix::widgets
