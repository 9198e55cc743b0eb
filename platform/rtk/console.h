#pragma once
// The controller's console: every line the controller prints goes through
// here, whole lines at a time, from any thread.
//
// Written straight to standard output by default. With the hand-off on (the
// controller process, whose tick thread prints), a line is copied into a
// fixed ring of lines and a console thread of its own writes it out: a
// printing thread never makes the write itself, so a console that is slow to
// read (a full pipe) never holds up the tick, and the line costs it no
// system call while lines keep coming (the console thread then passes them
// on every few milliseconds; after a quiet spell it sleeps until the next
// line wakes it). Lines keep their order. A full ring drops lines and the
// console says how many, once it has room. The hand-off's end (console_flush,
// and at the process's exit) writes out whatever is still waiting.

#include <cstdint>
#include <functional>
#include <string_view>

namespace tavix::rtk {

// Writes text to the console (standard output, unbuffered) as one piece.
void console_write(std::string_view text);

// Sends console text to a function instead (tests); an empty one restores
// standard output. Returns nothing; not to be changed while threads print.
void set_console_sink(std::function<void(std::string_view)> sink);

// Starts the console thread (once; later calls do nothing). Set-up.
void console_hand_off();
// Ends the console thread after it has written every line waiting; printing
// goes straight to standard output again. Safe to call more than once.
void console_flush();
// Lines dropped so far because the ring was full.
std::uint64_t console_dropped();

}  // namespace tavix::rtk
