#pragma once
// The move archiver's serial port, chosen from the main menu: the list of
// "Com1".."Com20" items (command 7000 + n) that open now, with the chosen
// port checked, and the choice of one. The archiver dialog opens the chosen
// port itself; these only probe it. Window thread only.

#include "platform/ui/menus.h"

namespace tavix::app {

// The chosen port (1..21), -1 when none.
int archiver_port();
// Rebuilds the port items in `menu`: the items 7001-7020 are taken out, then
// every port that opens, and the chosen one even when it does not, is put
// back (checked when it is the chosen one). The items go into the submenu
// holding "QRD&20 Archiver..." (7030), or `menu` itself when it has none.
void list_archiver_ports(ui::MenuTree& menu);
// Chooses port `command` - 7000: the previous choice is dropped first; a
// port that does not open is reported and leaves none chosen.
void select_archiver_port(int command, ui::MenuTree& menu);

void install_archiver_port_commands();
void uninstall_archiver_port_commands();

}  // namespace tavix::app
