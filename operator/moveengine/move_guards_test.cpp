// Every mutator refuses outside run states 0..2 (10, not stored) and on a
// locked move (57, stored), and a refused call leaves the move as it was.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "operator/moveengine/camera_speed.h"
#include "operator/moveengine/clearjob.h"
#include "operator/moveengine/notional_values.h"
#include "operator/moveengine/test_move.h"
#include "operator/moveengine/waypoint_fields.h"

namespace tavix::engine {
namespace {

// Appends the object's raw bytes, so blanks are compared by bit pattern and not by float equality,
// under which a NaN would differ from itself.
template <class T>
void put(std::vector<unsigned char>& out, const T& v) {
  const auto* p = reinterpret_cast<const unsigned char*>(&v);
  out.insert(out.end(), p, p + sizeof v);
}

// Everything a refused call must not touch, as bytes: the records (values and
// order), the cursors and the recalculation flags.
std::vector<unsigned char> fingerprint() {
  const MoveState& m = move_state();
  std::vector<unsigned char> out;
  int index = 0;
  for (const wayp* w = m.firstwayp; w != nullptr; w = w->next, ++index) {
    put(out, w->time), put(out, w->target), put(out, w->foc_target), put(out, w->horizon);
    put(out, w->focal), put(out, w->fstop), put(out, w->fdxlen), put(out, w->fdxtype);
    put(out, w->poshold), put(out, w->holdframes), put(out, w->moveframes), put(out, w->skip);
    put(out, w->campnts), put(out, w->cart), put(out, w->vel), put(out, w->wparam);
    put(out, w->vupfair), put(out, w->vfairflag);
    // The per-axis arrays are reached through pointers, so their elements are added one at a time;
    // adding the pointers would miss a changed value.
    for (int a = 0; a < m.naxes; ++a) {
      put(out, w->pos[a]), put(out, w->tension[a]), put(out, w->gradient[a]);
      put(out, w->upfair[a]), put(out, w->downfair[a]), put(out, w->fairflag[a]);
    }
    // Stores the position of the current waypoint and -1 for the others, so a moved cursor changes
    // the bytes even when no record does.
    put(out, w == m.cwayp ? index : -1);
  }
  for (const speedpnt* p = m.firstspnt; p != nullptr; p = p->next) {
    put(out, p->frame), put(out, p->rampend), put(out, p->speed), put(out, p == m.cspnt);
  }
  put(out, m.nwayp), put(out, m.caxis), put(out, m.recalc), put(out, m.camspeed);
  put(out, m.jobflags), put(out, m.record_camera_values), put(out, m.camaxon);
  return out;
}

// Pairs a call with the name shown in the failure trace, since the table drives the calls through
// one common signature.
struct Mutator {
  std::string name;
  std::function<std::uint16_t()> call;
};

std::vector<Mutator> mutators() {
  // These are static because the lambdas use their addresses after this function has returned; a
  // static also needs no capture.
  static const float f = 5.0f;
  static const std::int16_t i = 0x0300;
  // Setters that take an index appear with fixed arguments, and setwaytime and setnotval several
  // times, so that different index values are tried. A new mutator must be added here to be
  // covered by both refusal tests.
  return {
      {"addwayp", addwayp},
      {"inswayp", inswayp},
      {"delwayp", delwayp},
      {"addspnt", addspnt},
      {"insspnt", insspnt},
      {"delspnt", delspnt},
      {"clearjob", clearjob},
      {"setwaytime 0", [] { return setwaytime(0, &f); }},
      {"setwaytime 3", [] { return setwaytime(3, &f); }},
      {"setwaytime 1", [] { return setwaytime(1, &f); }},
      {"settarget", [] { return settarget(&f); }},
      {"setfdxlen", [] { return setfdxlen(&f); }},
      {"setfdxtype", [] { return setfdxtype(&i); }},
      {"setposhold", [] { return setposhold(&i); }},
      {"setholdframes", [] { return setholdframes(&f); }},
      {"setmoveframes", [] { return setmoveframes(&f); }},
      {"setposition", [] { return setposition(&f); }},
      {"setwaycart", [] { return setwaycart(7, &f); }},
      {"settension", [] { return settension(1, &f); }},
      {"setgradient", [] { return setgradient(1, &f); }},
      {"setvelocity", [] { return setvelocity(1, &f); }},
      {"setwparam", [] { return setwparam(1, &f); }},
      {"setrampend", [] { return setrampend(0, &f); }},
      {"setnotval 0", [] { return setnotval(0, &f); }},
      {"setnotval 1", [] { return setnotval(1, &f); }},
      {"setnotval 2", [] { return setnotval(2, &f); }},
      {"setnotval 3", [] { return setnotval(3, &f); }},
      {"setnotval 4", [] { return setnotval(4, &f); }},
      {"setnotval 6", [] { return setnotval(6, &f); }},
  };
}

class MoveGuards : public MoveTest {
 protected:
  void SetUp() override {
    MoveTest::SetUp();
    make_move({0, 10, 20});
    // The middle waypoint is current, so the delete and insert calls would have a visible effect
    // if the guard let them through.
    move_state().cwayp = nth(1);
    ASSERT_EQ(addspnt(), 0);
    ASSERT_EQ(addspnt(), 0);
    // Plants a fitted curve as a marker: a refused call must not drop it.
    move_state().curves.fitted[0] = root::cseg_new(0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    // The addspnt calls above set needmove. Clearing the flags lets the fingerprint show a refused
    // call that sets one again.
    move_state().recalc = {};
  }
};

TEST_F(MoveGuards, OutsideIdleRunStatesEveryMutatorRefusesWith10) {
  // Samples states above the accepted range of 0 to 2, the nearest being 3.
  for (std::int16_t state : {3, 7, 40}) {
    for (const Mutator& mut : mutators()) {
      SCOPED_TRACE(mut.name + " in run state " + std::to_string(state));
      MoveState& m = move_state();
      m.runstate = state;
      // 99 is neither refusal status, so a write of 10 or a reset to 0 would be noticed.
      m.engstatus = 99;
      // Taken afresh for each call, so a change is blamed on the mutator that made it.
      const auto before = fingerprint();
      EXPECT_EQ(mut.call(), 10);
      EXPECT_EQ(m.engstatus, 99);  // 10 is not kept
      EXPECT_EQ(fingerprint(), before);
      // Checked separately because the fingerprint does not include the fitted curves.
      EXPECT_TRUE(m.curves.fitted[0]);
    }
  }
}

TEST_F(MoveGuards, LockedMoveEveryMutatorRefusesWith57) {
  MoveState& m = move_state();
  m.movelocked = 1;
  for (const Mutator& mut : mutators()) {
    SCOPED_TRACE(mut.name);
    // Put back before each call, since the previous refusal left 57 there and would hide a mutator
    // that fails to store it.
    m.engstatus = 99;
    const auto before = fingerprint();
    EXPECT_EQ(mut.call(), 57);
    EXPECT_EQ(m.engstatus, 57);
    EXPECT_EQ(fingerprint(), before);
    EXPECT_TRUE(m.curves.fitted[0]);
  }
  // Returns a pointer and not a status, so it does not fit the table. It tests the lock itself and
  // must refuse with the same code.
  EXPECT_FALSE(wayp_new());
  EXPECT_EQ(m.engstatus, 57);
}

TEST_F(MoveGuards, IdleRunStatesAccept) {
  for (std::int16_t state : {0, 1, 2}) {
    // The fixture is not reset between states, so the list grows by one waypoint each round; only
    // acceptance is checked.
    move_state().runstate = state;
    EXPECT_EQ(addwayp(), 0) << state;
  }
}

}  // namespace
}  // namespace tavix::engine
