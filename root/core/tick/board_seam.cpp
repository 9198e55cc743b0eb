#include "root/core/tick/board_seam.h"

#include <atomic>

namespace tavix::root {

namespace {
NoBoardLink g_no_link;
DummyPipe g_default_pipe(g_no_link);
std::atomic<BoardIo*> g_board_io{nullptr};
}  // namespace

BoardIo& board_io() {
  BoardIo* io = g_board_io.load();
  return io ? *io : g_default_pipe;
}

void set_board_io(BoardIo* io) { g_board_io.store(io); }

}  // namespace tavix::root
