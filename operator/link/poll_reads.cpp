#include "operator/link/poll_reads.h"

#include <cstring>

#include "common/host_packet.h"
#include "common/param_kind.h"
#include "operator/link/controller_boot.h"
#include "operator/link/ctl_compound.h"
#include "operator/link/ctl_send.h"
#include "operator/link/link_state.h"
#include "operator/link/link_transact.h"
#include "operator/storage/config_keys.h"

namespace tavix::link {

namespace {

enum Step : int { kKeys = 0, kReadings, kCart, kRunInfo, kMessage, kDone };

enum class Got { Answered, Waiting, Busy };

// Ticks an answered request of another caller may wait for its taker (its
// owner takes it on its own next tick, 100 ms at most).
constexpr int kUntakenTicks = 20;

// One request of the pass: begun once, then waited for on later calls. A
// request another caller's begin displaced (settled and took the slot) is
// asked again. `value` is an int16 for the message fetch, else none.
Got request(PollReadState& st, std::uint8_t command, const std::int16_t* value, int wait_ms, void* reply,
            std::size_t capacity, std::uint16_t& status) {
  const AwaitedRequest& a = link_state().awaited;
  if (st.sent && !(a.active && a.sequence == st.sequence)) st.sent = false;
  AwaitStatus r = AwaitStatus::Answered;
  if (!st.sent) {
    if (a.active) {
      // Another caller's request holds the link: its reply is collected
      // for it, and left to it to take. One left untaken for a long while
      // has no taker any more.
      if (!a.answered) {
        st.busy_ticks = 0;
        (void)ctl_continue_awaited(wait_ms);
        return Got::Busy;
      }
      if (++st.busy_ticks < kUntakenTicks) return Got::Busy;
    }
    st.busy_ticks = 0;
    if (value != nullptr) {
      const auto param = static_cast<std::uint8_t>(ParamKind::Int16);
      r = link_begin_awaited(command, param, value, sizeof *value, wait_ms);
    } else {
      r = ctl_begin_awaited(command, ParamKind::None, 0, wait_ms);
    }
    st.sent = true;
    st.sequence = link_state().awaited.sequence;
  } else {
    r = ctl_continue_awaited(wait_ms);
  }
  if (r == AwaitStatus::Waiting) return Got::Waiting;
  st.sent = false;
  status = ctl_take_awaited(reply, capacity);
  return Got::Answered;
}

bool no_key(std::int16_t key) { return key == 255 || key == -1; }

}  // namespace

bool poll_reads(PollReadState& st, int axes, bool read_keys, int wait_ms) {
  PollReads& r = st.reads;
  if (st.step == kKeys && st.keys_read == 0 && !st.sent) {
    r.keys.clear();
    r.key_status = 0;
    st.read_keys = read_keys;
    st.axes = axes;
  }
  const bool network_direct = storage::main_settings().NetworkDirect != 0;
  while (st.step != kDone) {
    std::uint16_t status = 0;
    Got got = Got::Answered;
    switch (st.step) {
      case kKeys: {
        if (!st.read_keys || st.keys_read >= kPollKeys) {
          st.step = kReadings;
          continue;
        }
        std::int16_t key = 255;
        got = request(st, CMD_GET_HHB_KEY, nullptr, wait_ms, &key, sizeof key, status);
        if (got != Got::Answered) return false;
        ++st.keys_read;
        if (status != 0) {
          r.key_status = status;
          st.step = kReadings;
        } else if (no_key(key)) {
          st.step = kReadings;
        } else {
          r.keys.push_back(key);
        }
        break;
      }
      case kReadings: {
        std::array<std::uint8_t, kAxisReadingsBytes> buf;
        buf.fill(0xAA);
        got = request(st, CMD_GET_AXIS_READINGS, nullptr, wait_ms, buf.data(), buf.size(), status);
        if (got != Got::Answered) return false;
        r.readings_status = status;
        if (status == 0 || network_direct) {
          unpack_axis_readings(buf.data(), st.axes, r.position.data(), r.velocity.data(), r.state_a.data(),
                               r.state_b.data());
        }
        st.step = kCart;
        break;
      }
      case kCart: {
        // A failed network node keeps the last values.
        if (r.readings_status != 0 && network_direct) {
          st.step = kRunInfo;
          continue;
        }
        std::array<float, 24 + 32> buf{};
        got = request(st, CMD_GET_CART_VALUES, nullptr, wait_ms, buf.data(), sizeof buf, status);
        if (got != Got::Answered) return false;
        r.cart_status = status;
        if (status == 0) convert_cart_values(buf.data(), r.cart.data(), r.notional.data());
        st.step = kRunInfo;
        break;
      }
      case kRunInfo: {
        std::array<float, kPollRunInfoValues> info{};
        got = request(st, CMD_GET_RUN_INFO, nullptr, wait_ms, info.data(), sizeof info, status);
        if (got != Got::Answered) return false;
        r.info_status = status;
        if (status == 0) r.info = info;
        st.step = kMessage;
        break;
      }
      default: {
        // The information channel: read without waiting on the real-time
        // link; on another controller's link a fetch whose reply's line the
        // link shows.
        const LinkState& ls = link_state();
        if (ls.rootinfo || ls.settings.controller_type == CT_NONE || !ls.transport) {
          poll_controller_messages();
        } else {
          const std::int16_t op = RUNOP_POLL;
          got = request(st, CMD_COMMAND_ROOT, &op, wait_ms, nullptr, 0, status);
          if (got != Got::Answered) return false;
        }
        st.step = kDone;
        break;
      }
    }
    // A link that failed answers nothing more this pass: its failure was
    // reported once.
    if (status == kLinkFailStatus) {
      if (st.step <= kReadings) r.readings_status = status;
      if (st.step <= kCart) r.cart_status = status;
      if (st.step <= kRunInfo) r.info_status = status;
      st.step = kDone;
    }
  }
  st.step = kKeys;
  st.keys_read = 0;
  return true;
}

}  // namespace tavix::link
