#pragma once
// The controller's log prints. logmsg queues the line for the host (one line
// rides on each reply) and prints it on the console; conprint prints on the
// console only (lines printed every tick, which would flood the host's
// ring); dbgmsg is the detail trace, which prints nothing; hprintf prints on
// the console only, with "H:". Callable from every controller thread.

#include "root/core/state/msg_ring.h"

namespace tavix::root {

// Formats into 256 bytes (the limit on every caller), queues and prints it.
// Returns the formatted length.
int logmsg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int conprint(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int dbgmsg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int hprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The ring the host link drains.
MsgRing& msgring();
int msgring_put(char* line);
int msgring_get(char* dest, int capacity);

}  // namespace tavix::root
