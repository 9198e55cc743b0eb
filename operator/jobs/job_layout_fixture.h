#pragma once
// Job files built byte by byte from the layout tables of each version, not
// by the writer: the reference the reader and the writer are held to. Each
// optional block can be present or absent; the file remembers where every
// block starts and where every marker stands, for cuts and patches.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "operator/jobs/job_image.h"

namespace tavix::jobs::test {

struct LayoutSpec {
  const char* version = "5.41";  // the header's version text
  int carts = kCarts;            // C
  bool v4 = false;               // 4.x: 1253-byte triggers, cart limits, old lens, old kinematics
  bool six_scaling_sets = true;  // 6 x 32 (else 5 x (H + 1))
  bool scaling_refs = true;
  std::size_t kine = 0;          // rig bytes: 0 none, 1160, 720; 4.x: any non-zero gives a parameter list
  int axes = 5;                  // A
  int hard = 7;                  // H
  int waypoints = 3;
  // Optional blocks.
  bool speed = false;      // job flag 6 on, two speed points
  bool bezier = false;     // job flags 0 and 17 on, three paths of 1, 0 and 2 points
  int velocity_paths = 0;  // 0, 1 or 2
  bool mimic = false;      // hard axis 2 with two segments, virtual axis 3 with one
  int dmx_channels = 1;
};

struct LayoutFile {
  std::vector<std::uint8_t> bytes;
  std::vector<std::pair<std::string, std::size_t>> blocks;  // a block and where it starts
  std::vector<std::pair<std::string, std::size_t>> stamps;  // the block a marker ends, and where it stands
};

// Recognisable values of the later blocks.
inline constexpr float kSpeedPoints[2][3] = {{1.5f, 2.5f, 3.5f}, {4.5f, 5.5f, 6.5f}};
inline constexpr float kGotoMark = 42.25f;  // go-to set 3, axis 1
inline constexpr std::int32_t kDmxPeriod = 100;

inline LayoutFile layout_file(const LayoutSpec& L) {
  LayoutFile f;
  auto& b = f.bytes;
  b.assign(kHeaderBytes, '#');
  char text[200];
  std::snprintf(text, sizeof text, "#%8s Tavix Motion Control Job file version %s \n\rWritten %s", L.version,
                L.version, "Mon Dec 14 09:47:34 2026\n");
  std::memcpy(b.data(), text, std::strlen(text) + 1);
  b[std::strlen(text) + 1] = 0x1A;
  auto i16 = [&](int v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto i32 = [&](std::int32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * k)));
  };
  auto f32 = [&](float v) { i32(std::bit_cast<std::int32_t>(v)); };
  auto f64 = [&](double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    i32(static_cast<std::int32_t>(bits & 0xffffffffu));
    i32(static_cast<std::int32_t>(bits >> 32));
  };
  auto fill = [&](std::size_t n, std::uint8_t v = 0) { b.insert(b.end(), n, v); };
  auto block = [&](const char* name) { f.blocks.emplace_back(name, b.size()); };
  auto stamp = [&](const char* name) {
    f.stamps.emplace_back(name, b.size());
    i32(Teststamp);
  };
  const auto A = static_cast<std::size_t>(L.axes);
  const auto H = static_cast<std::size_t>(L.hard);
  const auto C = static_cast<std::size_t>(L.carts);

  block("axes code");
  i16(L.axes | (L.hard << 8));
  stamp("axes code");
  block("waypoint count");
  i16(L.waypoints);
  stamp("waypoint count");
  for (int k = 0; k < L.waypoints; ++k) {
    block("waypoint");
    f32(10.0f * static_cast<float>(k + 1));
    fill(394 + 176 * A + 20 * C - 8);
    stamp("waypoint");
  }
  stamp("end of waypoints");
  block("Mimic flags");
  for (std::size_t h = 0; h < H; ++h) i32(L.mimic && h == 2 ? 1 : 0);
  stamp("Mimic flags");
  block("Mimic3D flags");
  for (std::size_t v = 0; v < C; ++v) i32(L.mimic && v == 3 ? 2 : 0);
  stamp("Mimic3D flags");
  block("Job");
  f32(25.0f);
  fill(408);
  stamp("Job");
  for (const auto& [name, n] : {std::pair<const char*, std::size_t>{"Keypad", 1152}, {"Camexdat", 844}, {"Camaxdat", 1004}}) {
    block(name);
    fill(n);
    stamp(name);
  }
  for (const char* name : {"Fairup", "Fairuptype", "Fairdn", "Fairdntype", "Flags"}) {
    block(name);
    for (int s = 0; s < 33; ++s) i32(7);
    stamp(name);
  }
  for (const char* name : {"VFairup", "VFairuptype", "VFairdn", "VFairdntype", "VFlags"}) {
    block(name);
    fill(4 * (C + 1));
    stamp(name);
  }
  for (const char* name : {"Expup", "Expdn"}) {
    block(name);
    fill(132);
    stamp(name);
  }
  for (const char* name : {"VExpup", "VExpdn"}) {
    block(name);
    fill(4 * (C + 1));
    stamp(name);
  }
  block("Jobflags");
  for (int k = 0; k < 45; ++k) {
    int v = 0;
    if (k == 6 && L.speed) v = 1;
    if ((k == 0 || k == 17) && L.bezier) v = 1;
    i32(v);
  }
  stamp("Jobflags");
  block("Syncdata");
  fill(224);
  stamp("Syncdata");
  block("Inpdata");
  fill(232);
  stamp("Inpdata");
  block("Trigdata");
  fill(L.v4 ? 13783 : 13816);
  stamp("Trigdata");
  if (L.v4) {
    block("Cart Limits");
    fill(176);
    stamp("Cart Limits");
  }
  block("Miscdat");
  fill(160);
  stamp("Miscdat");
  block("axes");
  fill(636 * A);
  stamp("axes");
  block("lens");
  fill(L.v4 ? 3618 : 1696 + 4 * 636);
  stamp("lens");

  block("axis mimic curves");
  if (L.mimic) {
    for (int s = 0; s < 2; ++s) {
      for (int k = 0; k < 32; ++k) f32(k < 8 ? 300.0f + static_cast<float>(10 * s + k) : 0.0f);
    }
    stamp("axis mimic curve");
  }
  stamp("axis mimic curves");
  block("virtual mimic curves");
  if (L.mimic) {
    for (int k = 0; k < 32; ++k) f32(k < 8 ? 400.0f + static_cast<float>(k) : 0.0f);
    stamp("virtual mimic curve");
  }
  stamp("virtual mimic curves");
  block("variable camera speed path");
  if (L.speed) {
    for (const auto& p : kSpeedPoints) {
      for (float v : p) f32(v);
    }
  }
  stamp("variable camera speed path");
  stamp("variable camera speed path end");
  block("bezier 3D paths");
  if (L.bezier) {
    const int counts[3] = {1, 0, 2};
    for (int p = 0; p < 3; ++p) {
      i16(counts[p]);
      // Priority 0: control point 1, magnitude and three view angles.
      for (int k = 0; k < counts[p] * 7; ++k) f32(500.0f + static_cast<float>(100 * p + k));
      stamp("bezier 3D path");
    }
  }
  stamp("bezier 3D paths");
  block("velocity paths");
  for (int p = 0; p < L.velocity_paths; ++p) {
    i16(2);
    for (int k = 0; k < 8; ++k) f32(600.0f + static_cast<float>(10 * p + k));
    stamp("velocity path");
  }
  if (L.velocity_paths < 2) i16(0);
  stamp("velocity paths");
  block("scaling vectors");
  const std::size_t sets = L.six_scaling_sets ? 6 : 5;
  const std::size_t entries = L.six_scaling_sets ? 32 : H + 1;
  for (std::size_t s = 0; s < sets; ++s) {
    for (std::size_t e = 0; e < entries; ++e) f32(static_cast<float>(s) + 0.5f);
  }
  stamp("scaling vectors");
  if (L.scaling_refs) {
    block("scaling references");
    fill(6 * 128);
    stamp("scaling references");
  }
  block("kinematics");
  if (L.kine > 0) {
    if (L.v4) {
      // Model 4 (a pan/tilt head): pan axis 1, tilt 2, roll 3, height 1.25, aux axes -1.
      i32(4);
      i32(11);
      for (double v : {1.0, 2.0, 3.0, 1.25, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0}) f64(v);
    } else {
      i32(4);
      i32(0);
      fill(L.kine - 8);
    }
  }
  stamp("kinematics");
  block("carts");
  for (int k = 0; k < 9; ++k) {
    fill(20);
    i32(k);
    fill(868 - 24);
  }
  stamp("carts");
  block("CGI");
  fill(2517);
  stamp("CGI");
  block("active");
  i16(1);
  fill(62);
  stamp("active");
  block("goto positions");
  for (int g = 0; g < 20; ++g) {
    for (int a = 0; a < 32; ++a) f32(g == 3 && a == 1 ? kGotoMark : 0.0f);
  }
  stamp("goto positions");
  block("DMX");
  i32(kDmxPeriod);
  i32(L.dmx_channels);
  for (int c = 0; c < L.dmx_channels; ++c) {
    i32(7 + c);
    b.push_back(1);
    i32(2);
    i32(3);
    i32(1);
    i32(10);
    i32(20);
    b.push_back(1);
  }
  stamp("DMX");
  return f;
}

}  // namespace tavix::jobs::test
