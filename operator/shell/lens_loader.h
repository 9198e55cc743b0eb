#pragma once
// The start-up's lens loader: the names of the lenses in lens.dbf and the
// current lens, for the lens menu and the lens pages. Lens 0 is the job's
// lens; a current lens of -1 is none.

#include <string>
#include <vector>

#include "operator/storage/dbf_slots.h"

namespace tavix::shell {

// Lenses a start-up handles at most.
inline constexpr int kMaxLenses = 100;

struct LensTable {
  std::vector<std::string> names;  // lens i's name
  int current = 0;                 // head 0's current lens (lens.dbf's first two bytes), -1 none
  storage::LensSlot current_record;
};
LensTable& lens_table();
void reset_lens_table();

// Reads the names of lenses 0 .. n - 1 (n at most 100) and the current lens
// from lens.dbf in the configuration folder. A lens whose name starts with a
// character that is neither NUL nor a letter or digit, and every lens the
// file lacks, is written as an "Empty Lens". Returns the number of lenses
// handled, or -1 when lens.dbf cannot be opened (reported; start-up ends).
int load_lens_file(int n);

}  // namespace tavix::shell
