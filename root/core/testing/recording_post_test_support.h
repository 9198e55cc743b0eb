#pragma once
// A tick side for handler tests: every message the handlers post is only
// recorded, in order, with its arguments.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "root/core/handoff/tick_post.h"

namespace tavix::root::testing {

struct RecordingPost final : TickPost {
  struct Msg {
    std::uint8_t msg;
    std::vector<std::int32_t> args;
    bool operator==(const Msg&) const = default;
  };
  std::vector<Msg> sent;
  bool on = true;
  std::int32_t answer = 0;
  bool connected() const override { return on; }
  void post(std::uint8_t msg, std::initializer_list<std::int32_t> args) override {
    if (on) sent.push_back({msg, std::vector<std::int32_t>(args)});
  }
  std::int32_t ask(std::uint8_t msg, std::initializer_list<std::int32_t> args) override {
    post(msg, args);
    return on ? answer : -1;
  }
  std::vector<std::string> pieces;
  void post_data(std::uint8_t msg, const void* data, std::int16_t size) override {
    if (!on) return;
    sent.push_back({msg, {}});
    pieces.emplace_back(static_cast<const char*>(data), static_cast<std::size_t>(size));
  }
};

}  // namespace tavix::root::testing
