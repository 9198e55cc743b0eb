#pragma once
// The command dispatcher: one host request becomes one call of the handler
// that its command number names. Runs on RootMain between unpacking the
// request and building its reply. A command without a handler in the table
// is answered with status 7 ("Z: Command %d not supported").

#include <cstdint>
#include <string_view>

#include "root/core/state/host_cells.h"

namespace tavix::root {

// What a handler sees of its request: the small argument (0..31), the
// parameter kind and size (for blocks the packet length - 3), and the
// host-link cells (value cells, block in place, reply fields).
struct CommandArgs {
  int command;
  int sub;
  int kind;
  int size;
  HostLinkState& link;
  std::uint8_t* block() const { return link.blockptr; }
};

// A handler returns the int16 status the dispatcher stores in replystatus.
using CommandHandler = std::int16_t (*)(CommandArgs&);

// One row of the command table. A row whose handler is not built yet has a
// null handler and is answered with 7 until its handler joins the table.
struct CommandEntry {
  std::uint8_t code;
  CommandHandler handler;
};

// The row of a command code; null for a code without a row.
const CommandEntry* find_command(int code);
// Number of rows (every code 1..158 that has a handler named).
int command_rows();

// Handlers of subsystems built outside the core (the board link, devices):
// a composition root installs them for their commands before the host link
// starts; an installed handler takes the place of the table's. Null removes it.
void set_command_handler(int code, CommandHandler handler);
// Removes every installed handler (the process reset).
void clear_command_handlers();

// Runs the handler of the command and leaves its status in st.replystatus.
void hostcommand(HostLinkState& st, int command, int subarg, int kind, int size);

// The RunOp sub-commands of command 12, with their own table.
struct RunOpEntry {
  std::int16_t runop;
  CommandHandler handler;   // null: not built yet (answers 7)
  bool drops_result;        // the status is 0 whatever the handler answers
};
const RunOpEntry* find_runop(int runop);
std::int16_t command_root(HostLinkState& st, std::int16_t runop);

}  // namespace tavix::root

namespace tavix::root {
// No operation (command 94, RunOp 12): status 0; the reply brings a log line.
std::int16_t nopcommand();
}  // namespace tavix::root
