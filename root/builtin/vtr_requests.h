#pragma once
// The operator program's VTR requests to the VTR code of the controller core
// built into it. Some call the VTR code at once; the tagged ones (review 39,
// current time 40, in point 41, out point 42, command 51) go through the
// request channel to the core's VTR request thread, which hands each to the
// tick loop as its tick message and answers with the tick side's reply.
// While the core's tick loop is not running a tagged request answers 28 at
// once: nothing waits on a thread that is not there.
//
// Requests: the window thread. The request thread: one of the core's threads.

#include <cstdint>

namespace tavix::builtin {

inline constexpr std::uint8_t kVtrReqReview = 39;
inline constexpr std::uint8_t kVtrReqCurrentTime = 40;
inline constexpr std::uint8_t kVtrReqInPoint = 41;
inline constexpr std::uint8_t kVtrReqOutPoint = 42;
inline constexpr std::uint8_t kVtrReqCommand = 51;

int vtr_req_set_parameter(int device, int parameter, std::int16_t value);
int vtr_req_get_parameter(int device, int parameter, std::int16_t& out);
// The parameter as one word: its number in the high 16 bits.
int vtr_req_set_parameter_word(int device, std::int32_t word);
int vtr_req_get_parameter_word(int device, std::int32_t word, std::int32_t& answer);
int vtr_req_command(int command);
// Video sync 2 (VTR edit) or 0, then the VTR on (identified) or off.
int vtr_req_set_edit(int device, int flag);
int vtr_req_set_speed(int device, float speed);
int vtr_req_set_speed2(int device, float speed);
int vtr_req_set_review_point(int index, std::int32_t value);
int vtr_req_set_timecode(int kind, std::int32_t value);
int vtr_req_set_point(int index, std::int32_t value);
// Cues the VTR to the frame count.
int vtr_req_set_value(int device, std::int32_t value);
int vtr_req_get_current_timecode(int index, std::int32_t& out);
int vtr_req_send_bytes(int device, int count, const std::uint8_t* bytes);
// The one-letter VTR text (the run's "P"): the recorder has no text output of
// its own, so the letter goes to the controller's text display (the "Frame
// Out" slot) as the host's display text does, through the tick. VTR 0 or 1;
// a NUL or a device outside them answers 28 and sends nothing.
int vtr_req_send_text(int device, char character);

// Starts the request thread among the core's threads (once while it runs).
void start_vtr_request_thread();
// Forgets the thread and its channel (the process reset; the thread has
// already ended with the core's threads).
void reset_vtr_requests();

}  // namespace tavix::builtin
