#include "operator/editing/graphs/graph_state.h"

#include "operator/editing/graphs/plot.h"

namespace tavix::graphs {

void destroy_graphics_parts();  // graphics_window.cpp
void close_graph_axes_dialog();  // graph_axes_dialog.cpp

GraphServices& graph_services() {
  static GraphServices s;
  return s;
}

GraphState& graph_state() {
  static GraphState s;
  return s;
}

void reset_graph_state() {
  close_graph_axes_dialog();  // its choices are bound to the state below
  destroy_graphics_parts();
  graph_state() = GraphState{};
}

}  // namespace tavix::graphs
