#pragma once
// Mimic moves: axis (or Cartesian value) moves kept as chains of curve
// segments over normalised move time 0..1 instead of being fitted from
// waypoints, either learnt live or converted from a fitted move. This file
// holds the engine's operations on those chains: conversion, deletion,
// reversing, offsetting, smoothing, fitting and bumps.
//
// Chains built here are cubics through four equally spaced values
// (cseg_table); a learnt chain may hold four-point table segments, which
// every operation reads through cseg_eval. Window thread only.

#include <cstdint>

#include "root/curves/cseg.h"

namespace tavix::engine {

// Mimic state groups of one axis or Cartesian value.
inline bool ismim123(std::int16_t s) { return s == 1 || s == 2 || s == 3; }
inline bool ismim36(std::int16_t s) { return s == 3 || s == 6; }
std::int16_t axis_mimic(int axis);
std::int16_t cart_mimic(int n);

// Value and slope of one segment at t (a table segment by its straight pieces).
double seg_value(const root::cseg* s, double t);
float seg_slope(const root::cseg* s, float t);

// Frees the mimic moves a new run or recalculation rebuilds (all: every one
// not kept for saving).
void mimicdelete(int all);
// Reverses the current mimic move of `axis` (selector 0) or of Cartesian
// value `axis` (selector 1) in time: 2 without one, 10 outside run state 0.
std::uint16_t mimicreverse(std::int16_t selector, std::int16_t axis);
// Adds an offset (display units, degrees for Cartesian angles) to the mimic
// move of `caxis` (kind 0) or of Cartesian value `caxis`: 12 unless its
// mimic state is 3.
std::uint16_t mimicoffset(std::int16_t kind, float v);

// New smoothed chains over the zone [b, c] (normalised time); the rest is
// copied. Empty with `engstatus` 1 when memory runs out. mimicsmooth puts the
// input chain into table form first (absorbing segments shorter than a third
// of their predecessor).
root::CsegChain mimicsmooth(root::cseg* chain, float b, float c);
root::CsegChain mimicsmoothend(const root::cseg* chain, float a, float b);
root::CsegChain mimicfit(const root::cseg* chain, float b, float c);

// Raises the chain over [a, b] by a half-sine bump of `amplitude`, in place.
void mimicbump(root::cseg* chain, float a, float b, float amplitude);

// Puts the pre-roll learnt with a mimic move in front of the move: the move
// grows by `*frames` at its start, the learnt axes' mimic moves are squeezed
// into its later part and their learnt pre-roll joined before them. 10
// outside run states 0..2, 57 on a locked move, 12 without a camera speed,
// 5 on a move without length, the link's status when the controller's
// values of the learn cannot be had; nothing changes then. Without a learnt
// pre-roll `*frames` is 1 and nothing changes either.
std::uint16_t insmimicdata(float* frames);

// Converts the fitted move of axis `index` (kind 0) or the tracking curve of
// Cartesian value `index` into its mimic move: 10 outside run states 0..2,
// 15 for an index out of range, 30 when it is a mimic move already.
std::uint16_t convertmimic(std::int16_t kind, std::int16_t index);
// Samples `source` once a frame into `slot` (see convertmimic); a tracked
// value samples the target-tracking run time instead.
std::uint16_t movetomimic(const root::cseg* source, root::CsegChain& slot, int index, bool cart);

}  // namespace tavix::engine
