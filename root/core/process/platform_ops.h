#pragma once
// The controller's platform operations for sockets, and the board-pipe and
// hand-held box channel operations that do nothing on this platform (the
// board pipe and box channel belong to the controller box, not to Keldrun).

#include <cstdint>

namespace tavix::root {

inline int sock_startup() { return 0; }
// Closes a socket descriptor (negative: nothing to close).
void sock_close(int socket);
// The last socket error (errno of the calling thread).
int sock_lasterror();
// Formats the caller's message, appends the text of the last socket error and
// logs the line; returns the error number.
int sock_errtext(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The text sock_errtext appends for an error number.
const char* sock_error_text(int err);

// No-ops on this platform, answering as the callers expect.
inline int pipeout_stub() { return 0; }
inline int chan_read(int, void*, int count, std::uint32_t) { return count == 0 ? 1 : 0; }
inline int chan_reset(int) { return 0; }
inline int serial_flush(int) { return 0; }
inline void serial_init() {}

}  // namespace tavix::root
