#include "root/core/tick/board_seam.h"

#include <atomic>
#include <optional>

namespace tavix::root {

namespace {
NoBoardLink g_no_link;
std::optional<DummyPipe> g_default_pipe{std::in_place, g_no_link};
std::atomic<BoardIo*> g_board_io{nullptr};
}  // namespace

BoardIo& board_io() {
  BoardIo* io = g_board_io.load();
  return io ? *io : *g_default_pipe;
}

void set_board_io(BoardIo* io) { g_board_io.store(io); }

void reset_board_seam() {
  g_board_io.store(nullptr);
  g_default_pipe.emplace(g_no_link);
}

}  // namespace tavix::root
