#pragma once
// The main window's command map: command ids, alone or in ranges, each with
// its handler. Where an id lies in more than one entry, the first entry
// that holds it wins. An id no entry holds has no handler in this build:
// its menu item is shown greyed.

#include <functional>
#include <vector>

#include "platform/ui/menus.h"

namespace tavix::shell {

// A handler gets the command id it was chosen with.
using CommandHandler = std::function<void(int command)>;

class CommandMap {
 public:
  void add(int id, CommandHandler h) { add(id, id, std::move(h)); }
  void add(int first, int last, CommandHandler h);
  // Takes away the handlers added for exactly `first`..`last`.
  void remove(int id) { remove(id, id); }
  void remove(int first, int last);
  bool handles(int id) const { return entry(id) != nullptr; }
  // Runs the handler of `id`; false when there is none.
  bool run(int id) const;
  void clear() { entries_.clear(); }

 private:
  struct Entry {
    int first;
    int last;
    CommandHandler handler;
  };
  const Entry* entry(int id) const;
  std::vector<Entry> entries_;
};

// The program's map, filled at start-up.
CommandMap& main_commands();

// Greys every command item of `menu` that `map` has no handler for;
// pull-downs and items already greyed stay as they are.
void grey_unhandled(ui::MenuTree& menu, const CommandMap& map);

}  // namespace tavix::shell
