#pragma once
// The motion, axis and curve commands as rows of the command table and of the
// RunOp table of command 12. RootMain only.

#include <cstdint>

#include "root/core/commands/dispatcher.h"

namespace tavix::root {

std::int16_t cmd_engage(CommandArgs& a);             // 51
std::int16_t cmd_preparerun(CommandArgs& a);         // 11
std::int16_t cmd_getmovetime(CommandArgs& a);        // 14
std::int16_t cmd_moveaxis(CommandArgs& a);           // 16
std::int16_t cmd_getstopreason(CommandArgs& a);      // 17
std::int16_t cmd_getcompletioncode(CommandArgs& a);  // 18
std::int16_t cmd_overridelimits(CommandArgs& a);     // 19
std::int16_t cmd_gotostart(CommandArgs& a);          // 20
std::int16_t cmd_setcameraaxis(CommandArgs& a);      // 22
std::int16_t cmd_getrunstate(CommandArgs& a);        // 23
std::int16_t cmd_getstopframe(CommandArgs& a);       // 24, 98
std::int16_t cmd_readpos(CommandArgs& a);            // 25
std::int16_t cmd_gethhbinput(CommandArgs& a);        // 26
std::int16_t cmd_zerostick(CommandArgs& a);          // 27
std::int16_t cmd_getaxisposition(CommandArgs& a);    // 32
std::int16_t cmd_setaxisposition(CommandArgs& a);    // 35
std::int16_t cmd_settrigger(CommandArgs& a);         // 37
std::int16_t cmd_gettrigger(CommandArgs& a);         // 38
std::int16_t cmd_getinputbits(CommandArgs& a);       // 39
std::int16_t cmd_showdisplaytext(CommandArgs& a);    // 40
std::int16_t cmd_runcamera(CommandArgs& a);          // 41
std::int16_t cmd_setoutput(CommandArgs& a);          // 44
std::int16_t cmd_clearoutput(CommandArgs& a);        // 45
std::int16_t cmd_getaxisstate(CommandArgs& a);       // 54
std::int16_t cmd_browsegoto(CommandArgs& a);         // 55
std::int16_t cmd_homeaxis(CommandArgs& a);           // 56
std::int16_t cmd_getboardlinkstats(CommandArgs& a);  // 58
std::int16_t cmd_enableaxis(CommandArgs& a);         // 66
std::int16_t cmd_disableaxis(CommandArgs& a);        // 67
std::int16_t cmd_settestbit(CommandArgs& a);         // 82
std::int16_t cmd_setvyqboards(CommandArgs& a);       // 87
std::int16_t cmd_setactiveaxes(CommandArgs& a);      // 100
std::int16_t cmd_setdisplayfield(CommandArgs& a);    // 101
std::int16_t cmd_getboardversion(CommandArgs& a);    // 102
std::int16_t cmd_getmimstate(CommandArgs& a);        // 106
std::int16_t cmd_resetvyqlink(CommandArgs& a);       // 111
std::int16_t cmd_setauxboards(CommandArgs& a);       // 112
std::int16_t cmd_setvideosync(CommandArgs& a);       // 113
std::int16_t cmd_getactiveaxes(CommandArgs& a);      // 115
std::int16_t cmd_getrobotdata(CommandArgs& a);       // 118
std::int16_t cmd_bdpacketk(CommandArgs& a);          // 154
std::int16_t cmd_setmiscvalue(CommandArgs& a);       // 156
std::int16_t cmd_bdpacketl(CommandArgs& a);          // 157
std::int16_t cmd_bdpacketm(CommandArgs& a);          // 158

// Curve downloads and uploads, bezier paths and path curves.
std::int16_t cmd_extractaxiscurve(CommandArgs& a);      // 7
std::int16_t cmd_extractcartcurve(CommandArgs& a);      // 8
std::int16_t cmd_extractnotionalcurve(CommandArgs& a);  // 9
std::int16_t cmd_extractaxismimic(CommandArgs& a);      // 95
std::int16_t cmd_extractcartmimic(CommandArgs& a);      // 96
std::int16_t cmd_setsparecurves(CommandArgs& a);        // 97
std::int16_t cmd_getprerollcurves(CommandArgs& a);      // 69
std::int16_t cmd_getpostrollcurves(CommandArgs& a);     // 70
std::int16_t cmd_getaxismimiccurves(CommandArgs& a);    // 71
std::int16_t cmd_getcartmimiccurves(CommandArgs& a);    // 72
std::int16_t cmd_getsparecurves(CommandArgs& a);        // 73
std::int16_t cmd_getaxisprerollcurves(CommandArgs& a);  // 116
std::int16_t cmd_getcartprerollcurves(CommandArgs& a);  // 117
std::int16_t cmd_setbezierpath(CommandArgs& a);         // 89
std::int16_t cmd_buildcurvebez(CommandArgs& a);         // 90

// RunOps of command 12.
std::int16_t runop_disengage(CommandArgs& a);
std::int16_t runop_setready(CommandArgs& a);
std::int16_t runop_startrun(CommandArgs& a);
std::int16_t runop_stoprun(CommandArgs& a);
std::int16_t runop_hhbon(CommandArgs& a);
std::int16_t runop_hhboff(CommandArgs& a);
std::int16_t runop_stop_eof(CommandArgs& a);
std::int16_t runop_getversion(CommandArgs& a);
std::int16_t runop_startmimicgoto(CommandArgs& a);
std::int16_t runop_shutdown(CommandArgs& a);
std::int16_t runop_stub(CommandArgs& a);  // 70, 71

// The boot request of the board pipes (commands 76 and 109).
std::int16_t core_bootrequest(int code);

}  // namespace tavix::root
