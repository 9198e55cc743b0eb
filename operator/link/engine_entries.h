#pragma once
// The move engine's entries as the engine API reaches them: one table, named
// as the engine names its entries, each filled with the engine's own
// function. Tests put a recorder in a member; entries the engine does not
// hold yet (bezier editing, tracking points, scaling, mimic editing, the
// kinematic parameters and a few calculations) go through `later`, the one
// engine seam, which answers 7 ("Function as yet unimplemented.") and says
// once per entry that it is not part of this build.
//
// Window thread only.

#include <cstdint>
#include <functional>
#include <span>

namespace tavix::link {

struct EngineEntries {
  using u16 = std::uint16_t;
  using i16 = std::int16_t;

  // Point lists: waypoints, target-tracking waypoints, speed points.
  std::function<u16()> firstwayp, nextwayp, prevwayp;
  std::function<u16(i16)> getwayp, getttwayp;
  std::function<u16()> firstspdpnt, nextspdpnt, prevspdpnt;
  std::function<u16(i16)> getspdpnt;
  std::function<u16()> inswayp, addwayp, delwayp, insspdpnt, addspdpnt, delspdpnt;
  std::function<u16()> store, sstore, checkedit;
  std::function<u16(float)> inserttime;
  // Axes.
  std::function<u16(i16)> getax;
  std::function<u16()> firstaxis, nextaxis, prevaxis;
  // Per-axis values at the current waypoint.
  std::function<u16(i16, const float*)> settension, setgradient, setvelocity, setwayparam, setwaycart;
  std::function<u16(i16, float*)> gettension, getgradient, getvelocity, getwayparam, getwaycart;
  // Positions, times, holds and notional values.
  std::function<u16(const float*)> setpos, settarget, setholdtime, setmoveframes, setfdxlen;
  std::function<u16(float*)> getpos, gettarget, getholdtime, getmoveframes, getfdxlen;
  std::function<u16(i16, const float*)> settime, setnotval, setcamvel;
  std::function<u16(i16, float*)> gettime, getnotval, getcamvel;
  // The end frame of the current speed point's hold (selector 0).
  std::function<u16(i16, const float*)> setrampend;
  std::function<u16(i16, float*)> getrampend;
  std::function<u16(i16*)> gethold, getnexthold, getfdxtype, getlensno;
  std::function<u16(const i16*)> setposhold, setfdxtype;
  // Run-time values.
  std::function<u16(float*)> getrunpos;  // current axis, time in, position out
  std::function<u16(i16, float*)> getrunvel, getrunacc, getnotrunpos;
  std::function<u16(float, std::span<float>)> getruncarts, getrunposall, getrunvelall, getrunaccall;
  std::function<u16(i16, float*)> getttpos;  // Cartesian value at the current waypoint
  // Cartesian value, velocity or acceleration of an index at a time (in/out).
  std::function<u16(i16, float*)> getttrunpos, getttrunvel, getttrunacc;
  std::function<u16(i16, float*)> editttpnt;  // sets a Cartesian value of a tracking point
  std::function<u16(i16)> redistribute;      // re-times the waypoints (-1: by the camera path)
  // Axis positions of the waypoints from their Cartesian values (bit 0x10
  // every waypoint; low four bits what happens to the master axes).
  std::function<u16(i16)> blankvals;
  // Fairings, limit results, calculations, flags, lens, data blocks.
  std::function<u16(i16, float)> setaxparm, setlenscoef;
  std::function<u16(i16, float*)> getaxparm, gotime, convlens;
  using LimitRead = std::function<u16(i16, i16, float*)>;
  LimitRead maxtravfault, maxtravframe, mintravfault, mintravframe, overspeedfault, overspeedframe, revspeedfault,
      revspeedframe, overaccelfault, overaccelframe, overdecelfault, overdecelframe, limitfaulta, limitfaultb;
  LimitRead rollextent;  // axis, kind (pre-roll lowest, highest, post-roll lowest, highest)
  std::function<u16(float*)> fastestframes;
  std::function<u16(int)> limitscheck;
  std::function<u16()> precalc, velcalcs, clearjob;
  std::function<u16(i16)> runjob, setlensno;
  std::function<u16(float)> setmovestart, setmoveend;
  std::function<u16(i16, float)> setmovedur;
  std::function<u16(i16, i16)> setprepost, setflag, setactive;  // setflag: value, flag
  std::function<u16(i16, i16*)> getprepost, getflag, getactive;
  std::function<u16(i16, std::span<const std::uint8_t>)> putdata;
  std::function<u16(i16, std::span<std::uint8_t>)> getdata;

  // Move scaling vectors.
  std::function<u16(i16)> selscaling;
  std::function<u16(i16, float)> setscalevec;
  std::function<u16(i16, float*)> getscalevec;
  std::function<u16(i16, i16, float*)> getscaleref;

  // Mimic curves: conversion, smoothing, bump edits, segment access.
  std::function<u16(i16, i16)> convmimic;
  std::function<u16(i16, float)> setsmoothing, mimicedit, setmimicseg;
  std::function<u16(i16)> supersmooth, selmimic, nextmimicseg, addmimicseg;
  std::function<u16(i16, float*)> getmimicseg;
  std::function<u16(float)> truncatemimic;  // the stop fraction
  std::function<u16()> stopmimic;
  std::function<u16(float*)> insmimic;  // the frames inserted
  std::function<u16(i16, i16)> mimicreverse;  // kind (0 axis, 1 Cartesian value), number
  // Shifts the recorded mimic move of axis or Cartesian value n (kind 0 or 1)
  // by a value in display units (degrees for the Cartesian angles).
  std::function<u16(i16, i16, float)> curveoffset;
  // The last go-to as a two-waypoint move.
  std::function<u16()> gototomove;
  // Bezier point editing.
  std::function<u16(i16, i16)> selbezpath;
  std::function<u16()> firstbezp, nextbezp, prevbezp, delbezp, resetbezp, markbezp, velcopy;
  std::function<u16(i16)> selbezp, insbezp, addbezp, selcpoint;
  std::function<u16(i16, float)> Setbezpnt, setviewangle;
  std::function<u16(i16, float*)> getcpoint, getviewangle;
  std::function<u16(float)> setbezmag;
  // Per-axis retiming.
  std::function<u16(i16)> axisretime;

  // Kinematic parameters of the selected model, by index: select a model
  // class; read a parameter (name of up to 30 characters, type code, value;
  // integers as floats); set one (index, type code, value).
  std::function<u16(i16)> selkinemodule;
  std::function<u16(i16, char*, int*, float*)> getkineparam;
  std::function<u16(i16, i16, float)> setkineparam;

  // The one seam for entries not built yet: the entry's name; its status.
  std::function<u16(const char* entry)> later;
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
