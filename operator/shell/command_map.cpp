/*
 * Finds the handler for a command id by walking the entries in the order they were added, so
 * earlier ones take precedence. Running a command and greying the menu use the same lookup.
 */
#include "operator/shell/command_map.h"

#include <algorithm>

namespace tavix::shell {

void CommandMap::add(int first, int last, CommandHandler h) {
  // An empty handler is dropped, since calling an empty std::function throws.
  if (h) entries_.push_back(Entry{first, last, std::move(h)});
}

void CommandMap::remove(int first, int last) {
  // Both bounds must match: removing 5..5 leaves an entry 1..10 in place.
  std::erase_if(entries_, [first, last](const Entry& e) { return e.first == first && e.last == last; });
}

const CommandMap::Entry* CommandMap::entry(int id) const {
  for (const Entry& e : entries_) {
    if (id >= e.first && id <= e.last) return &e;
  }
  return nullptr;
}

bool CommandMap::run(int id) const {
  const Entry* e = entry(id);
  if (e == nullptr) return false;
  // A copy: the handler may change the map (installing late handlers).
  CommandHandler h = e->handler;
  h(id);
  return true;
}

CommandMap& main_commands() {
  static CommandMap map;
  return map;
}

void grey_unhandled(ui::MenuTree& menu, const CommandMap& map) {
  menu.for_each([&map](ui::MenuItem& item, ui::MenuTree* sub) {
    if (sub == nullptr && !item.separator && !map.handles(item.command)) item.enabled = false;
  });
}

}  // namespace tavix::shell
