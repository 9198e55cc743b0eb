#pragma once
// The one-byte numbers of the tick messages that the host-link thread posts
// to the tick thread through the single-slot hand-off. Numbers without a
// name here (0, 1, 10-12, 34, 44-46, 49, 53, 54, 70, 71 and everything above
// 75) are no message: the tick thread logs them as bad and does nothing.

#include <cstdint>

namespace tavix::root {

inline constexpr std::uint8_t TM_DISENGAGE = 2;
inline constexpr std::uint8_t TM_ENABLEAXIS = 3;
inline constexpr std::uint8_t TM_DISABLEAXIS = 4;
inline constexpr std::uint8_t TM_SENDCOEFFS = 5;
inline constexpr std::uint8_t TM_SETREADY = 6;
inline constexpr std::uint8_t TM_GOTO = 7;
inline constexpr std::uint8_t TM_STARTMOVE = 8;
inline constexpr std::uint8_t TM_STOP = 9;
inline constexpr std::uint8_t TM_BOOT = 13;
inline constexpr std::uint8_t TM_HHBON = 14;
inline constexpr std::uint8_t TM_HHBOFF = 15;
inline constexpr std::uint8_t TM_GETAXISSTATE = 16;
inline constexpr std::uint8_t TM_LIMITSOVERRIDE = 17;
inline constexpr std::uint8_t TM_LIMITSNORMAL = 18;
inline constexpr std::uint8_t TM_ZEROAXIS = 19;
inline constexpr std::uint8_t TM_CAMERAAXIS = 20;
inline constexpr std::uint8_t TM_OUTPUTSET = 21;
inline constexpr std::uint8_t TM_OUTPUTCLEAR = 22;
inline constexpr std::uint8_t TM_RESETAXISPOS = 23;
inline constexpr std::uint8_t TM_AXISPOSAT = 24;
inline constexpr std::uint8_t TM_BOARDCMD0C = 25;
inline constexpr std::uint8_t TM_BOARDQUERY0D = 26;
inline constexpr std::uint8_t TM_MIMICPOS = 27;
inline constexpr std::uint8_t TM_STOPEOF = 28;
inline constexpr std::uint8_t TM_SYNCON = 29;
inline constexpr std::uint8_t TM_SYNCOFF = 30;
inline constexpr std::uint8_t TM_TRIGGERSET = 31;
inline constexpr std::uint8_t TM_ZEROSTICK = 32;
inline constexpr std::uint8_t TM_GETSTICK = 33;
inline constexpr std::uint8_t TM_LINKSTATS = 35;
inline constexpr std::uint8_t TM_BOARDCMD15 = 36;
inline constexpr std::uint8_t TM_FWDKINE = 37;
inline constexpr std::uint8_t TM_VTRCUE = 38;
inline constexpr std::uint8_t TM_VTRREVIEW = 39;
inline constexpr std::uint8_t TM_VTRGETTIME = 40;
inline constexpr std::uint8_t TM_VTRINPOINT = 41;
inline constexpr std::uint8_t TM_VTROUTPOINT = 42;
inline constexpr std::uint8_t TM_SENDCOEFFS2 = 43;
inline constexpr std::uint8_t TM_BROWSEGOTO = 47;
inline constexpr std::uint8_t TM_DISPLAYTEXT = 48;
inline constexpr std::uint8_t TM_INVKINE = 50;
inline constexpr std::uint8_t TM_VTRCOMMAND = 51;
inline constexpr std::uint8_t TM_SERIALINIT = 52;
inline constexpr std::uint8_t TM_MIMICGOTO = 55;
inline constexpr std::uint8_t TM_NOP56 = 56;
inline constexpr std::uint8_t TM_CURRLIMIT1 = 57;
inline constexpr std::uint8_t TM_CURRLIMIT2 = 58;
inline constexpr std::uint8_t TM_ENGAGE = 59;
inline constexpr std::uint8_t TM_VYQBOARDS = 60;
inline constexpr std::uint8_t TM_DISPLAYFIELD = 61;
inline constexpr std::uint8_t TM_BOARDVERSION = 62;
inline constexpr std::uint8_t TM_AXISACTIVE = 63;
inline constexpr std::uint8_t TM_SENDAXISPARAMS = 64;
inline constexpr std::uint8_t TM_VYQLINKRESET = 65;
inline constexpr std::uint8_t TM_AUXBOARDS = 66;
inline constexpr std::uint8_t TM_RESETPIPE = 67;
inline constexpr std::uint8_t TM_LINKSTATSBOARD = 68;
inline constexpr std::uint8_t TM_BOARDCMD = 69;
inline constexpr std::uint8_t TM_NWDUSERPACKET = 72;
inline constexpr std::uint8_t TM_BOARDPACKETK = 73;
inline constexpr std::uint8_t TM_BOARDPACKETL = 74;
inline constexpr std::uint8_t TM_BOARDPACKETM = 75;

// The display text message carries the text itself, not where it lies: a
// fixed piece of this many bytes (the longest text the command sends, 31
// characters, and its terminator).
inline constexpr std::int16_t kDisplayTextBytes = 32;

}  // namespace tavix::root
