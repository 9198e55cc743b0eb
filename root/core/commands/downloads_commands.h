#pragma once
// The record handlers as rows of the command table: each takes its inputs
// from the request (small argument, value cells, block in place) and leaves
// its reply in the host-link cells. RootMain only.

#include <cstdint>

#include "root/core/commands/dispatcher.h"
#include "root/core/commands/downloads.h"

namespace tavix::root {

// Sizes the core's axis tables after a system start, on the first request
// that follows it (both run on RootMain, so no request sees half of it).
void take_system_start();

// The seams the process's record handlers were made with.
const DownloadSeams& installed_download_seams();
// The same seams for a composition root to fill (the device layer's figures),
// before the host link serves its first request.
DownloadSeams& installable_download_seams();

// Leaves a handler's reply in the host-link cells; returns the status.
std::int16_t reply_with(CommandArgs& a, std::int16_t status, const HandlerReply& r);

std::int16_t cmd_setaxisdata(CommandArgs& a);        // 3
std::int16_t cmd_setlensdata(CommandArgs& a);        // 4
std::int16_t cmd_setrigdata(CommandArgs& a);         // 5
std::int16_t cmd_setcartdata(CommandArgs& a);        // 6
std::int16_t cmd_setcameradata(CommandArgs& a);      // 104
std::int16_t cmd_setcoefficients(CommandArgs& a);    // 53
std::int16_t cmd_setmaptables(CommandArgs& a);       // 75
std::int16_t cmd_setsafetyparam(CommandArgs& a);     // 42
std::int16_t cmd_setrecordblock(CommandArgs& a);     // 140
std::int16_t cmd_initgotoxyz(CommandArgs& a);        // 81
std::int16_t cmd_getaxisreadings(CommandArgs& a);    // 1
std::int16_t cmd_getcartvalues(CommandArgs& a);      // 2
std::int16_t cmd_getruninfo(CommandArgs& a);         // 13
std::int16_t cmd_getmimicinsertinfo(CommandArgs& a); // 49
std::int16_t cmd_getaxistable(CommandArgs& a);       // 92
std::int16_t cmd_getcameradata(CommandArgs& a);      // 103
std::int16_t cmd_getmimicinputrange(CommandArgs& a); // 105
std::int16_t cmd_getcartsets(CommandArgs& a);        // 107
std::int16_t cmd_getaxisgoto(CommandArgs& a);        // 110
std::int16_t cmd_getruncounter(CommandArgs& a);      // 114
std::int16_t cmd_getaxisdata(CommandArgs& a);        // 138
std::int16_t cmd_printtrigger(CommandArgs& a);       // 83

}  // namespace tavix::root
