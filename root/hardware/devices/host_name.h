#pragma once
// The machine's name and addresses in the controller's log, as a socket
// slot is set up: "This machine is <name>.", then its first IPv4 address
// with the address's length, and a second one when it has one. Host-link
// thread; the look-up may ask the resolver.

namespace tavix::hw {

void host_name_report();

}  // namespace tavix::hw
