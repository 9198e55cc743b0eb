#include "root/builtin/vtr_requests.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "root/builtin/request_channel.h"
#include "root/builtin/threads.h"
#include "root/core/commands/run_commands.h"
#include "root/core/handoff/tick_handoff.h"
#include "root/core/state/controller_log.h"
#include "root/core/state/run_vars_core.h"
#include "root/hardware/devices/device_ports.h"
#include "root/hardware/host/device_run.h"

namespace tavix::builtin {

namespace {

// A request's record: the kind (or channel) and the value.
struct Record {
  std::int16_t kind = 0;
  std::int16_t pad = 0;
  std::int32_t value = 0;
};
static_assert(sizeof(Record) == 8);

struct Answer {
  std::int16_t status = 0;
  std::int16_t pad = 0;
  std::int32_t value = 0;
};
static_assert(sizeof(Answer) == 8);

struct VtrRequestState {
  RequestChannel channel;
  std::atomic<bool> running{false};
};

// Never destroyed: the request thread may still wait on it while the
// process ends.
VtrRequestState& vtr_requests() {
  static auto* s = new VtrRequestState;
  return *s;
}

bool takes_record(std::uint8_t tag) {
  return tag == kVtrReqInPoint || tag == kVtrReqOutPoint || tag == kVtrReqCommand;
}

// The tick loop serves the request as its tick message.
Answer serve(std::uint8_t tag, const Record& r) {
  Answer a;
  if (!tick_thread_running()) {
    a.status = hw::kVtrFailed;
    return a;
  }
  root::TickHandoff& h = root::tick_handoff();
  switch (tag) {
    case kVtrReqReview:
      h.sendtick_byte(tag);
      break;
    case kVtrReqCurrentTime:
      h.sendtick_byte(tag);
      a.status = static_cast<std::int16_t>(h.rcvtick_int());
      a.value = h.rcvtick_int();
      break;
    default:
      // The message takes its value first, then the VTR (or channel).
      h.sendtick_byte(tag);
      h.sendtick_int(r.value);
      h.sendtick_int(r.kind);
      a.status = static_cast<std::int16_t>(h.rcvtick_int());
      break;
  }
  return a;
}

void request_thread() {
  VtrRequestState& s = vtr_requests();
  std::uint8_t tag = 0;
  bool record_next = false;
  for (;;) {
    std::uint8_t buffer[sizeof(Record)] = {};
    const int n = s.channel.win_channel_receive(1, buffer, sizeof buffer);
    if (n < 0) break;
    if (!record_next) {
      tag = buffer[0];
      if (n == 1 && takes_record(tag)) {
        record_next = true;
        (void)s.channel.win_channel_answer(0, 0, nullptr, 0);
        continue;
      }
      const Answer a = serve(tag, Record{});
      (void)s.channel.win_channel_answer(0, a.status, &a, sizeof a);
      continue;
    }
    record_next = false;
    Record r;
    std::memcpy(&r, buffer, sizeof r);
    const Answer a = serve(tag, r);
    (void)s.channel.win_channel_answer(0, a.status, &a, sizeof a);
  }
  s.running.store(false);
}

// Posts the tag and, for the requests that carry one, the record; the
// answer of the last post.
Answer tagged(std::uint8_t tag, std::int16_t kind = 0, std::int32_t value = 0) {
  Answer a;
  VtrRequestState& s = vtr_requests();
  if (!s.running.load() || !tick_thread_running()) {
    a.status = hw::kVtrFailed;
    return a;
  }
  int rc = s.channel.win_channel_send(0, &tag, 1, &a, sizeof a);
  if (rc == 0 && takes_record(tag)) {
    const Record r{kind, 0, value};
    a = Answer{};
    rc = s.channel.win_channel_send(0, &r, sizeof r, &a, sizeof a);
  }
  if (rc != 0) a.status = static_cast<std::int16_t>(rc);
  return a;
}

}  // namespace

int vtr_req_set_parameter_word(int device, std::int32_t word) { return hw::hw_run_devices().vtr.vtr_set_parameter(device, word); }

int vtr_req_get_parameter_word(int device, std::int32_t word, std::int32_t& answer) {
  answer = word;
  return hw::hw_run_devices().vtr.vtr_get_parameter(device, answer);
}

int vtr_req_set_parameter(int device, int parameter, std::int16_t value) {
  const auto word = static_cast<std::int32_t>((static_cast<std::uint32_t>(parameter) << 16) |
                                              static_cast<std::uint16_t>(value));
  return vtr_req_set_parameter_word(device, word);
}

int vtr_req_get_parameter(int device, int parameter, std::int16_t& out) {
  std::int32_t answer = 0;
  const int status = vtr_req_get_parameter_word(device, static_cast<std::int32_t>(parameter) << 16, answer);
  if (status == 0) out = static_cast<std::int16_t>(answer & 0xFFFF);
  return status;
}

int vtr_req_command(int command) {
  return tagged(kVtrReqCommand, 0, static_cast<std::int16_t>(command) & 0xFFFF).status;
}

int vtr_req_set_edit(int device, int flag) {
  (void)root::run_commands().setvideosync(flag != 0 ? 2 : 0);
  return hw::hw_run_devices().vtr.vtr_init(device, flag != 0);
}

int vtr_req_set_speed(int device, float speed) {
  return hw::hw_run_devices().vtr.vtr_set_speed(device, static_cast<double>(std::lround(speed)));
}

int vtr_req_set_speed2(int device, float speed) {
  return hw::hw_run_devices().vtr.vtr_set_speed(device, -static_cast<double>(std::lround(speed)));
}

int vtr_req_set_review_point(int index, std::int32_t value) {
  root::logmsg("Z: Review recording from L:%d\n", value);
  hw::hw_run_devices().vtr.set_review_point(index, value);
  return tagged(kVtrReqReview).status;
}

int vtr_req_set_timecode(int kind, std::int32_t value) {
  if (kind == 0 || kind == 1) return tagged(kVtrReqInPoint, static_cast<std::int16_t>(kind), value).status;
  if (kind == 3) {
    root::core_state().plan.tc_trigger = value;
    root::logmsg("Z: Set the trigger point to %ld = This is NOT called ???\n", static_cast<long>(value));
  } else if (kind == 4) {
    root::logmsg("R: VtStin code 4 not used\n");
  }
  return 0;
}

int vtr_req_set_point(int index, std::int32_t value) {
  return tagged(kVtrReqOutPoint, static_cast<std::int16_t>(index), value).status;
}

int vtr_req_set_value(int device, std::int32_t value) { return hw::hw_run_devices().vtr.vtr_cueup(device, value); }

int vtr_req_get_current_timecode(int index, std::int32_t& out) {
  if (index != 0 && index != 1) {
    root::logmsg("Z: Requesting current tc not done\n");
    return 0;
  }
  const Answer a = tagged(kVtrReqCurrentTime);
  if (a.status == 0) out = a.value;
  return a.status;
}

int vtr_req_send_bytes(int device, int count, const std::uint8_t* bytes) {
  if (device < 0 || device > 1 || count <= 0 || bytes == nullptr) return hw::kVtrFailed;
  return hw::device_ports().port_write(device, bytes, count) == count ? 0 : hw::kVtrFailed;
}

int vtr_req_send_text(int device, char character) {
  if (device < 0 || device > 1 || character == '\0') return hw::kVtrFailed;
  const auto letter = static_cast<std::uint8_t>(character);
  return root::run_commands().showdisplaytext(1, &letter, 1);
}

void start_vtr_request_thread() {
  VtrRequestState& s = vtr_requests();
  if (s.running.exchange(true)) return;
  begin_core_thread(request_thread);
}

void reset_vtr_requests() { vtr_requests().running.store(false); }

}  // namespace tavix::builtin
