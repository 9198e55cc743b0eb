// Go-to targets derived from the rig: crane angles, the level horizon, the
// master of a two-axis pair, focus along a track, lookup axes and the field
// size kept for XYZ control.

#include <algorithm>
#include <cmath>

#include "common/engine_error.h"
#include "root/core/state/controller_log.h"
#include "root/core/plan/planner.h"
#include "root/curves/kinematics.h"
#include "root/curves/kinematics_xform.h"
#include "root/curves/lens_model.h"

namespace tavix::root {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
// The rig word that says the camera's roll is a Cartesian value of its own.
constexpr std::size_t kCartRollWord = rig::kAuxiliaryCameraRoll;

}  // namespace

// Gives the crane target in counts that puts the crane at a chosen angle relative to the lift arm.
// The arm angle a comes from the lift's demand through liftmodel, and the mode picks the
// reference: 1 gives -a, 2 gives a quarter turn less a, 64 a half turn less a, 256 the stored
// cranp less a. With a = 0.2 rad and a scale of 0.001 rad per count, mode 2 gives about 1371
// counts. Another mode, or a rig with no lift, keeps the present demand; no crane axis gives 0.
std::int32_t Planner::craneangle(int mode) {
  const Rigdata& rig = s_.rec.rig;
  AxisTables& t = s_.axes;
  const int crane = rig.i32(rgf::kHeadLevelAxis);
  const int lift = rig.i32(rgf::kLiftAxis);
  if (!t.valid_axis(crane)) return 0;
  const std::int32_t cmd = t.cmd(crane);
  if (!t.valid_axis(lift)) return cmd;
  float lp = static_cast<float>(t.cmd(lift)) * t.axis[static_cast<std::size_t>(lift)].internal_scale;
  const float a = liftmodel(lp, nullptr, rig);
  const float scale = t.axis[static_cast<std::size_t>(crane)].internal_scale;
  switch (mode) {
    case 1: return to_counts(-a / scale, cmd);
    case 2: return to_counts((kHalfPi - a) / scale, cmd);
    case 64: return to_counts((kPi - a) / scale, cmd);
    case 256: return to_counts((s_.plan.cranp - a) / scale, cmd);
    default: return cmd;
  }
}

// Works out the roll target that levels the horizon by feeding the demands of pan, tilt, roll,
// lift and crane to the horizon model. Without bit 4 in flags the answer is just the present
// demand, so a caller has to pass that bit on.
std::int32_t Planner::horizonrollpos(int flags) {
  Rigdata& rig = s_.rec.rig;
  AxisTables& t = s_.axes;
  const int roll = rig.i32(rgf::kRollAxis);
  if (!t.valid_axis(roll)) return 0;
  const std::int32_t cmd = t.cmd(roll);
  if (!(flags & 4)) return cmd;
  // Here roll is not solved on the axis: the XYZ state is set up again and the roll axis holds its
  // demand.
  if (rig.i32(kCartRollWord) != 0) {
    svc_.initxyz(s_, 0);
    return cmd;
  }
  // Without a horizon model the level roll is unknown: the roll holds where
  // it is rather than going to the model's empty answer of 0.
  if (!svc_.has_horizonroll()) return cmd;
  // An axis the rig lacks counts as 0 in internal units, so the model can still be asked on a rig
  // without a lift or crane.
  auto internal = [&](int a) {
    return t.valid_axis(a) ? static_cast<float>(t.cmd(a)) * t.axis[static_cast<std::size_t>(a)].internal_scale : 0.0f;
  };
  const int lift = rig.i32(rgf::kLiftAxis), crane = rig.i32(rgf::kHeadLevelAxis);
  float lp = internal(lift);
  const float arm = t.valid_axis(lift) ? liftmodel(lp, nullptr, rig) : 0.0f;
  const float crane_angle = outer_arm_as_forward(rig, t.valid_axis(crane), internal(crane), arm);
  const float r = svc_.horizonroll(s_, internal(rig.i32(rig::kAxisPan)), internal(rig.i32(rig::kAxisTilt)),
                                   internal(roll), arm, crane_angle);
  return to_counts(r / t.axis[static_cast<std::size_t>(roll)].internal_scale, cmd);
}

// Decides which axis of a two-axis pair leads. Models 1 and 8 pair track with extend, model 11
// pairs track with the outer arm; on other models, or with either axis missing, the axis types
// stay untouched.
void Planner::setmasters() {
  Rigdata& rig = s_.rec.rig;
  AxisTables& t = s_.axes;
  const int model = rig.model();
  const int track = rig.i32(rig::kAxisTrack);
  int other = -1;
  const char* line = nullptr;
  if ((model == 1 || model == 8) && t.valid_axis(track) && t.valid_axis(rig.i32(rig::kAxisExtend))) {
    other = rig.i32(rig::kAxisExtend);
    line = "Z: Set Extend master \n";
  } else if (model == 11 && t.valid_axis(track) && t.valid_axis(rig.i32(rig::kAxisOuterArm))) {
    other = rig.i32(rig::kAxisOuterArm);
    line = "Z: Set Outer master \n";
  } else {
    return;
  }
  // The one rig word decides for both kinds of pair: zero makes track the master, any other value
  // makes it the slave.
  const bool track_master = rig.i32(rig::kMasterTrackExtend) == 0;
  const int master = track_master ? track : other;
  const int slave = track_master ? other : track;
  // This overwrites the types in the axis tables, so the roles last beyond the go-to being set up.
  t.axis[static_cast<std::size_t>(master)].type = kTypeMaster;
  t.axis[static_cast<std::size_t>(slave)].type = kTypeTargetTracking;
  dbgmsg("%s", track_master ? "Z: Set Track master \n" : line);
}

// Fills gotoposns from the flag bits and then, if go is set, starts the go-to. The blocks run in a
// fixed order and share gotoposns, so a later one overrides an earlier one on the same axis, and
// some blocks change flags or go for those below. The answer is E_OK whatever gotogotopos returns.
std::int16_t Planner::setgoto(int flags, int go) {
  Rigdata& rig = s_.rec.rig;
  MoveRecord& m = s_.rec.move;
  AxisTables& t = s_.axes;
  PlanState& p = s_.plan;
  // Every target starts at the axis's demand, so an axis that no flag touches stays where it is.
  for (int a = 0; a < t.naxes; ++a) p.gotoposns[static_cast<std::size_t>(a)] = t.cmd(a);
  const int crane = rig.i32(rgf::kHeadLevelAxis), lift = rig.i32(rgf::kLiftAxis);
  const int roll = rig.i32(rgf::kRollAxis), pan = rig.i32(rig::kAxisPan), tilt = rig.i32(rig::kAxisTilt);
  auto internal = [&](int a) {
    return t.valid_axis(a) ? static_cast<float>(t.cmd(a)) * t.axis[static_cast<std::size_t>(a)].internal_scale : 0.0f;
  };
  const bool cart_roll = rig.i32(kCartRollWord) != 0;
  // 0x43 keeps bits 1, 2 and 64. craneangle knows them only singly, so a combination such as 3
  // falls to its default and the crane holds.
  if ((flags & 0x43) && t.valid_axis(crane)) p.gotoposns[static_cast<std::size_t>(crane)] = craneangle(flags & 0x43);
  // Records the summed arm and crane angle without moving anything. With the arm at 0.3 rad and
  // the crane at 0.5, cranp is 0.8; if the arm later stands at 0.1, mode 256 of craneangle asks
  // for 0.7, which keeps the sum.
  if ((flags & 256) && t.valid_axis(crane) && t.valid_axis(lift)) {
    float lp = internal(lift);
    p.cranp = liftmodel(lp, nullptr, rig) + internal(crane);
    logmsg("R: Set the cranp to %4.3f outer to %4.3f\n", static_cast<double>(p.cranp * 180.0f / kPi),
           static_cast<double>(static_cast<float>(p.gotoposns[static_cast<std::size_t>(crane)]) *
                               t.axis[static_cast<std::size_t>(crane)].display_scale));
  }
  if ((flags & 16) && !cart_roll && t.valid_axis(lift) && t.valid_axis(tilt) && t.valid_axis(pan) && t.valid_axis(roll)) {
    float roll_value = internal(roll);
    if (m.i32(mvd::xyz_control_setting) == 9 && m.i32(mvd::r_mkho)) {
      const float rt = svc_.rtin_roll_offset();
      roll_value = rt;
      // The compare is exact, so any change in the offset switches the roll horizon off, in the
      // move record and in both rig copies, and stores the new offset.
      if (rt != p.notroll) {
        m.set_i32(mvd::r_mkho, 0);
        rig.set_i32(rgf::kRunCopies + 0, 0);
        rig.set_i32(rgf::kRunCopies + 5, 0);
        logmsg("I: Roll Hrzn OFF\n");
        p.notroll = rt;
      }
    }
    // notroll becomes the roll's distance from level: a roll of 0.10 rad where the model says 0.03
    // leaves 0.07. This replaces a value stored just above.
    if (m.i32(mvd::r_mkh) == 2) {
      float lp = internal(lift);
      const float arm = liftmodel(lp, nullptr, rig);
      const float crane_angle = outer_arm_as_forward(rig, t.valid_axis(crane), internal(crane), arm);
      p.notroll = roll_value - svc_.horizonroll(s_, internal(pan), internal(tilt), internal(roll), arm, crane_angle);
    }
  }
  if ((flags & 4) && !cart_roll && t.valid_axis(roll)) p.gotoposns[static_cast<std::size_t>(roll)] = horizonrollpos(flags);
  if ((flags & (4 | 16)) && cart_roll) {
    svc_.initxyz(s_, 0);
    if ((flags & 4) && m.i32(mvd::xyz_control_active)) {
      m.set_i32(mvd::xyz_control_active, 0);
      // Adding bit 8 here makes the tracking block below run, so this has to come before it.
      flags |= 8;
    }
  }
  if (flags & 1024) {
    // Head matching needs the multi-head roles of target tracking.
    const int matched = svc_.head_matching_targets(s_);
    if (matched < 0) logmsg("R: Head matching is not available in this controller\n");
    // A match starts the go-to even when the caller passed go as 0.
    if (matched > 0) go = 1;
  }
  if (flags & 8) {
    // The master and slave types are set first because the tracking service is handed the same
    // state and should find the roles in place.
    setmasters();
    if (!svc_.tracking_goto_targets(s_)) logmsg("R: Target tracking go-to is not available in this controller\n");
  }
  const int track = rig.i32(rig::kAxisTrack);
  const int focus = s_.rec.focus_axis[0];
  if ((flags & 32) && t.valid_axis(track) && t.valid_axis(focus)) {
    const Lensdata& lens = s_.rec.lens[0].data;
    float node = 0.0f, dist = 0.0f, fpos = 0.0f;
    (void)fp2dist(internal(track), internal(focus), lens, node, dist);
    // Saved between the two lens calls: the first turns the track and focus demands into a node
    // and a distance, the second turns that distance into a focus position for a track input of 0.
    // Track is then sent to the node and focus to that position.
    p.lens_node = node;
    (void)dist2fp(0.0f, dist, lens, node, fpos);
    p.gotoposns[static_cast<std::size_t>(track)] =
        to_counts(node / t.axis[static_cast<std::size_t>(track)].internal_scale, t.cmd(track));
    p.gotoposns[static_cast<std::size_t>(focus)] =
        to_counts(fpos / t.axis[static_cast<std::size_t>(focus)].internal_scale, t.cmd(focus));
  }
  if (flags & 128) {
    for (int a = 0; a < t.naxes; ++a) {
      const auto i = static_cast<std::size_t>(a);
      const Axisdata& ax = t.axis[i];
      if (ax.type != kTypeLookup || !t.lookup_curve[i] || !t.valid_axis(ax.lookup_control_axis)) continue;
      const int c = ax.lookup_control_axis;
      // The input is the control axis's actual position, not its demand, in display units. The
      // curve's result is in display units too, so 12.5 at a display scale of 0.01 becomes 1250
      // counts.
      const float input = static_cast<float>(t.act(c)) * t.axis[static_cast<std::size_t>(c)].display_scale;
      const float result = calc_algo(t.lookup_curve[i].get(), input);
      p.gotoposns[i] = to_counts(result / ax.display_scale, t.cmd(a));
      if (m.i32(mvd::r_prelog)) {
        logmsg("Z: ALGO input %5.3f from %d  %d \n", static_cast<double>(input), c, a);
        logmsg("Z: ALGO Go to pos from calc_algo %5.3f seg %d do_goto %d \n", static_cast<double>(result), 0, go);
      }
    }
  }
  if (flags & 512) {
    float width = p.aperture_width;
    // Written as a negated test so that a NaN width also takes the one-inch default; the stored
    // aperture width is left alone.
    if (!(width > 0.0f)) {
      logmsg("R: Ap width is 0? set to 1\"\n");
      width = 0.0254f;
    }
    const LensModel& lens = s_.rec.lens[0];
    float dist = 2.0f;
    // The distance stays at 2 unless computer focus is on with a valid focus axis, and is capped
    // at 20.
    if (m.i32(mvd::computer_focus) && t.valid_axis(focus)) dist = std::min(fp2md(internal(focus), lens.data), 20.0f);
    const int zoom = s_.rec.zoom_axis[0];
    float field = 2.0f;
    if (t.valid_axis(zoom)) {
      const float zpos = static_cast<float>(t.cmd(zoom)) * t.axis[static_cast<std::size_t>(zoom)].display_scale;
      field = fieldsize(zpos, dist, lens, width);
      logmsg("Z: At notdist %6.3f, fld size of %4.3f zoom %4.3f width %6.4f\n", static_cast<double>(dist),
             static_cast<double>(field), static_cast<double>(zpos2fl(zpos, lens, width) * 1000.0f),
             static_cast<double>(width));
    }
    p.field_size = field;
    // Bit 512 alone only measures the field size. Together with another bit, such as 516, the
    // caller's go still counts.
    if (flags == 512) go = 0;
  }
  if (go) (void)gotogotopos(kGotoTargets);
  return E_OK;
}

}  // namespace tavix::root
