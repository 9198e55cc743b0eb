#pragma once
// The network-direct service windows in the operator program: "Network
// Setup" (menu command and the "Network Has Died" button) with its refresh
// timer, the node service worker and its running flag that the poll reads,
// the node lamps, and the reflash dialog of reflash mode.

#include "operator/remote/nwd_nodes.h"

namespace tavix::app {

void install_network_setup();
void install_network_setup_commands();
// Joins the worker and closes the window.
void uninstall_network_setup();
// The node service worker kept from starting while the window thread works
// on the nodes' record (false: an operation runs).
bool hold_node_worker();
void release_node_worker();

// The node start's pieces (remote_wiring.cpp).
remote::NodeServices node_services();
remote::NodeSettings node_settings();
const remote::NodeStart& node_start_results();

}  // namespace tavix::app
