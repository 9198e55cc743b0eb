#pragma once
// The move engine's entries as the engine API reaches them: one table, named
// as the engine names its entries, each filled with the engine's own
// function. Tests put a recorder in a member. The kinematic parameters
// belong to the kinematics set-up, which the program installs over them;
// until then they go through `later`, the one engine seam, which answers 7
// ("Function as yet unimplemented.") and says once per entry that it is not
// part of this build.
//
// Window thread only.

#include <cstdint>
#include <functional>
#include <span>
#include <type_traits>
#include <utility>

namespace tavix::link {

// One entry of the table. The engine's own functions (and lambdas without
// captures) are kept as plain pointers and called directly: the editor reads
// every cell through an entry or two, and a std::function call costs a second
// indirect jump. Anything else (a recorder in a test, a part installed later)
// is kept in a std::function. Calling an empty entry throws
// std::bad_function_call, as a std::function does.
template <class Sig>
class EngineEntry;
template <class R, class... A>
class EngineEntry<R(A...)> {
 public:
  using Plain = R (*)(A...);

  EngineEntry() = default;
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, EngineEntry>)
  EngineEntry(F&& f) {  // NOLINT: as assignable as the std::function it stands for
    *this = std::forward<F>(f);
  }
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, EngineEntry>)
  EngineEntry& operator=(F&& f) {
    if constexpr (std::is_convertible_v<F, Plain>) {
      plain_ = f;
      other_ = nullptr;
    } else {
      plain_ = nullptr;
      other_ = std::forward<F>(f);
    }
    return *this;
  }

  R operator()(A... a) const { return plain_ != nullptr ? plain_(a...) : other_(a...); }
  explicit operator bool() const { return plain_ != nullptr || static_cast<bool>(other_); }

 private:
  Plain plain_ = nullptr;
  std::function<R(A...)> other_;
};

struct EngineEntries {
  using u16 = std::uint16_t;
  using i16 = std::int16_t;

  // Point lists: waypoints, target-tracking waypoints, speed points.
  EngineEntry<u16()> firstwayp, nextwayp, prevwayp;
  EngineEntry<u16(i16)> getwayp, getttwayp;
  EngineEntry<u16()> firstspdpnt, nextspdpnt, prevspdpnt;
  EngineEntry<u16(i16)> getspdpnt;
  EngineEntry<u16()> inswayp, addwayp, delwayp, insspdpnt, addspdpnt, delspdpnt;
  EngineEntry<u16()> store, sstore, checkedit;
  EngineEntry<u16(float)> inserttime;
  // Axes.
  EngineEntry<u16(i16)> getax;
  EngineEntry<u16()> firstaxis, nextaxis, prevaxis;
  // Per-axis values at the current waypoint.
  EngineEntry<u16(i16, const float*)> settension, setgradient, setvelocity, setwayparam, setwaycart;
  EngineEntry<u16(i16, float*)> gettension, getgradient, getvelocity, getwayparam, getwaycart;
  // Positions, times, holds and notional values.
  EngineEntry<u16(const float*)> setpos, settarget, setholdtime, setmoveframes, setfdxlen;
  EngineEntry<u16(float*)> getpos, gettarget, getholdtime, getmoveframes, getfdxlen;
  EngineEntry<u16(i16, const float*)> settime, setnotval, setcamvel;
  EngineEntry<u16(i16, float*)> gettime, getnotval, getcamvel;
  // The end frame of the current speed point's hold (selector 0).
  EngineEntry<u16(i16, const float*)> setrampend;
  EngineEntry<u16(i16, float*)> getrampend;
  EngineEntry<u16(i16*)> gethold, getnexthold, getfdxtype, getlensno;
  EngineEntry<u16(const i16*)> setposhold, setfdxtype;
  // Run-time values.
  EngineEntry<u16(float*)> getrunpos;  // current axis, time in, position out
  EngineEntry<u16(i16, float*)> getrunvel, getrunacc, getnotrunpos;
  EngineEntry<u16(float, std::span<float>)> getruncarts, getrunposall, getrunvelall, getrunaccall;
  EngineEntry<u16(i16, float*)> getttpos;  // Cartesian value at the current waypoint
  // Cartesian value, velocity or acceleration of an index at a time (in/out).
  EngineEntry<u16(i16, float*)> getttrunpos, getttrunvel, getttrunacc;
  EngineEntry<u16(i16, float*)> editttpnt;  // sets a Cartesian value of a tracking point
  EngineEntry<u16(i16)> redistribute;      // re-times the waypoints (-1: by the camera path)
  // Axis positions of the waypoints from their Cartesian values (bit 0x10
  // every waypoint; low four bits what happens to the master axes).
  EngineEntry<u16(i16)> blankvals;
  // Fairings, limit results, calculations, flags, lens, data blocks.
  EngineEntry<u16(i16, float)> setaxparm, setlenscoef;
  EngineEntry<u16(i16, float*)> getaxparm, gotime, convlens;
  using LimitRead = EngineEntry<u16(i16, i16, float*)>;
  LimitRead maxtravfault, maxtravframe, mintravfault, mintravframe, overspeedfault, overspeedframe, revspeedfault,
      revspeedframe, overaccelfault, overaccelframe, overdecelfault, overdecelframe, limitfaulta, limitfaultb;
  LimitRead rollextent;  // axis, kind (pre-roll lowest, highest, post-roll lowest, highest)
  EngineEntry<u16(float*)> fastestframes;
  EngineEntry<u16(int)> limitscheck;
  EngineEntry<u16()> precalc, velcalcs, clearjob, rebuildprof;
  EngineEntry<u16(i16)> runjob, setlensno;
  EngineEntry<u16(float)> setmovestart, setmoveend;
  EngineEntry<u16(i16, float)> setmovedur;
  EngineEntry<u16(i16, i16)> setprepost, setflag, setactive;  // setflag: value, flag
  EngineEntry<u16(i16, i16*)> getprepost, getflag, getactive;
  // Rig-model and lens-0 values by kind (13, 14 the track's limits, 15 the
  // arm's reach, 6 the snorkel flag).
  EngineEntry<u16(i16, float*)> getarmlen;
  EngineEntry<u16(i16, std::span<const std::uint8_t>)> putdata;
  EngineEntry<u16(i16, std::span<std::uint8_t>)> getdata;

  // Move scaling vectors.
  EngineEntry<u16(i16)> selscaling;
  EngineEntry<u16(i16, float)> setscalevec;
  EngineEntry<u16(i16, float*)> getscalevec;
  EngineEntry<u16(i16, i16, float*)> getscaleref;

  // Mimic curves: conversion, smoothing, bump edits, segment access.
  EngineEntry<u16(i16, i16)> convmimic;
  EngineEntry<u16(i16, float)> setsmoothing, mimicedit, setmimicseg;
  EngineEntry<u16(i16)> supersmooth, selmimic, nextmimicseg, addmimicseg;
  EngineEntry<u16(i16, float*)> getmimicseg;
  EngineEntry<u16(float)> truncatemimic;  // the stop fraction
  EngineEntry<u16()> stopmimic;
  EngineEntry<u16(float*)> insmimic;  // the frames inserted
  EngineEntry<u16(i16, i16)> mimicreverse;  // kind (0 axis, 1 Cartesian value), number
  // Shifts the recorded mimic move of axis or Cartesian value n (kind 0 or 1)
  // by a value in display units (degrees for the Cartesian angles).
  EngineEntry<u16(i16, i16, float)> curveoffset;
  // The last go-to as a two-waypoint move.
  EngineEntry<u16()> gototomove;
  // Bezier point editing.
  EngineEntry<u16(i16, i16)> selbezpath;
  EngineEntry<u16()> firstbezp, nextbezp, prevbezp, delbezp, resetbezp, markbezp, velcopy;
  EngineEntry<u16(i16)> selbezp, insbezp, addbezp, selcpoint;
  EngineEntry<u16(i16, float)> Setbezpnt, setviewangle;
  EngineEntry<u16(i16, float*)> getcpoint, getviewangle, getbezpval;
  EngineEntry<u16(float)> setbezmag;
  // Per-axis retiming.
  EngineEntry<u16(i16)> axisretime;
  // Each axis's fairing defaults to the log; the speed table at a move time
  // (in/out); a value through the current axis's lookup curve; the flag an
  // axis record download raises; a curve dropped (operation, axis or
  // Cartesian axis).
  EngineEntry<u16()> printfairings;
  EngineEntry<u16(float*)> speedtable;
  EngineEntry<u16(float, float*)> lookupval;
  EngineEntry<u16(i16*)> getaxchanged;
  EngineEntry<u16(i16, i16)> axiscurve;

  // Kinematic parameters of the selected model, by index: select a model
  // class; read a parameter (name of up to 30 characters, type code, value;
  // integers as floats); set one (index, type code, value).
  EngineEntry<u16(i16)> selkinemodule;
  EngineEntry<u16(i16, char*, int*, float*)> getkineparam;
  EngineEntry<u16(i16, i16, float)> setkineparam;

  // The one seam for entries not built yet: the entry's name; its status.
  EngineEntry<u16(const char* entry)> later;
};

// The table the engine API calls through (read on every wrapper call: one
// object, no guarded start-up).
extern EngineEntries g_engine_entries;
inline EngineEntries& engine_entries() { return g_engine_entries; }
// Every member back to the engine's own entry (and `later` to "not built").
void reset_engine_entries();

// The "not built" answer of `later`: logs "Engine entry <name> is not part of
// this build" once per entry and returns 7.
std::uint16_t engine_entry_not_built(const char* entry);

}  // namespace tavix::link
