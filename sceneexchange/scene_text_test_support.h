/*
 * Turns a plain description of a scene into FBX text held in one string. Objects are written in
 * order while the links between them gather in a second string, which is appended once the object
 * section is closed. The two halves meet only through numeric ids: 1 for the stack, 2 for the
 * layer, and separate ranges for nodes, attributes and curves. Tests give times in frames, and the
 * scene's rate turns them all into ticks.
 */
#pragma once
// Writes small FBX 7.4 text scenes for the tests: nodes with transforms,
// cameras with targets and up nodes, one take of curves.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fbx/fbx_time.h"

namespace tavix::quobel::testing {

struct TextCurve {
  std::string property{};  // "Lcl Translation", "Lcl Rotation", "Roll", "FocalLength", "FieldOfView"
  // Picks X, Y or Z as 0, 1 or 2 for the "Lcl" properties; for the others it is ignored.
  int component = 0;
  std::vector<std::pair<double, double>> keys{};  // (frame, value)
  bool cubic = false;
};

struct TextNode {
  std::string name{};
  std::string kind = "Camera";  // "Camera", "Null", "Marker"
  std::string parent{};         // empty: under the root
  double t[3] = {0, 0, 0};
  double r[3] = {0, 0, 0};
  int rotation_order = 0;
  // Written only when the kind is "Camera".
  int aperture_mode = 3;
  std::string target{}, up{};
  std::vector<TextCurve> curves{};
};

struct TextScene {
  double unit_scale = 100.0;  // metres
  int time_mode = 11;         // 24 frames a second
  // Converts every frame number below and in the curves, so it has to agree with time_mode: at 24,
  // frame 48 falls at 2 seconds, and a reader assuming another rate would see a different frame.
  double rate = 24.0;
  double span_start = 0, span_stop = 48;  // frames
  std::string take = "Take 001";
  bool take_info = true;
  // Also in frames; used only when take_info is set, and free to differ from the span above.
  double take_start = 0, take_stop = 100;
  std::vector<TextNode> nodes;
};

inline std::string fbx7_text(const TextScene& s) {
  auto ticks = [&s](double frame) { return std::to_string(fbx::frame_to_ticks(frame, s.rate)); };
  auto num = [](double v) {
    char b[64];
    // Seventeen significant digits let a double survive the trip through text unchanged.
    std::snprintf(b, sizeof b, "%.17g", v);
    return std::string(b);
  };
  std::string o = "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7400\n}\n";
  o += "GlobalSettings:  {\n\tProperties70:  {\n";
  o += "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\"," + num(s.unit_scale) + "\n";
  o += "\t\tP: \"TimeMode\", \"enum\", \"\", \"\"," + std::to_string(s.time_mode) + "\n";
  o += "\t\tP: \"CustomFrameRate\", \"double\", \"Number\", \"\"," + num(s.rate) + "\n";
  o += "\t\tP: \"TimeSpanStart\", \"KTime\", \"Time\", \"\"," + ticks(s.span_start) + "\n";
  o += "\t\tP: \"TimeSpanStop\", \"KTime\", \"Time\", \"\"," + ticks(s.span_stop) + "\n\t}\n}\n";
  std::string conns = "Connections:  {\n";
  o += "Objects:  {\n";
  o += "\tAnimationStack: 1, \"AnimStack::" + s.take + "\", \"\" {\n\t}\n";
  o += "\tAnimationLayer: 2, \"AnimLayer::BaseLayer\", \"\" {\n\t}\n";
  conns += "\tC: \"OO\",2,1\n";
  // Ids come from a node's position, so a parent, target or up node may stand later in the list
  // than the node naming it: the third node is 1000002 wherever it is mentioned. With duplicate
  // names the first wins, and an unknown name gives 0, the root's id.
  auto id_of = [&s](const std::string& name) {
    for (std::size_t k = 0; k < s.nodes.size(); ++k) {
      if (s.nodes[k].name == name) return 1000000 + static_cast<int>(k);
    }
    return 0;
  };
  // Each curve takes two ids in a row, 5000000 and 5000001 for the first, counted across all nodes
  // so that none repeats.
  int next = 5000000;
  for (std::size_t k = 0; k < s.nodes.size(); ++k) {
    const TextNode& n = s.nodes[k];
    const std::string id = std::to_string(1000000 + k);
    // A marker's model is declared as "Null"; only its attribute below carries the kind "Marker".
    o += "\tModel: " + id + ", \"Model::" + n.name + "\", \"" + (n.kind == "Camera" ? "Camera" : "Null") + "\" {\n";
    o += "\t\tProperties70:  {\n";
    o += "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\"," + num(n.t[0]) + "," + num(n.t[1]) + "," + num(n.t[2]) + "\n";
    o += "\t\t\tP: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\"," + num(n.r[0]) + "," + num(n.r[1]) + "," + num(n.r[2]) + "\n";
    o += "\t\t\tP: \"RotationOrder\", \"enum\", \"\", \"\"," + std::to_string(n.rotation_order) + "\n";
    o += "\t\t\tP: \"RotationActive\", \"bool\", \"\", \"\",1\n\t\t}\n\t}\n";
    conns += "\tC: \"OO\"," + id + "," + std::to_string(n.parent.empty() ? 0 : id_of(n.parent)) + "\n";
    const std::string attr = std::to_string(2000000 + k);
    o += "\tNodeAttribute: " + attr + ", \"NodeAttribute::" + n.name + "\", \"" + n.kind + "\" {\n";
    if (n.kind == "Camera") {
      o += "\t\tProperties70:  {\n\t\t\tP: \"ApertureMode\", \"enum\", \"\", \"\"," + std::to_string(n.aperture_mode) + "\n";
      o += "\t\t\tP: \"FilmWidth\", \"double\", \"Number\", \"\",1.417\n";
      o += "\t\t\tP: \"FilmHeight\", \"double\", \"Number\", \"\",0.945\n\t\t}\n";
    }
    o += "\t\tTypeFlags: \"" + n.kind + "\"\n\t}\n";
    conns += "\tC: \"OO\"," + attr + "," + id + "\n";
    if (!n.target.empty()) conns += "\tC: \"OP\"," + std::to_string(id_of(n.target)) + "," + id + ", \"LookAtProperty\"\n";
    if (!n.up.empty()) conns += "\tC: \"OP\"," + std::to_string(id_of(n.up)) + "," + id + ", \"UpVectorProperty\"\n";
    for (const TextCurve& c : n.curves) {
      const std::string cn = std::to_string(next++), cv = std::to_string(next++);
      // Properties other than the three transforms, such as "FocalLength", are animated on the
      // node's attribute, so their curve node is linked to that id instead of the model's.
      const bool on_attr = c.property != "Lcl Translation" && c.property != "Lcl Rotation" && c.property != "Lcl Scaling";
      o += "\tAnimationCurveNode: " + cn + ", \"AnimCurveNode::x\", \"\" {\n\t}\n";
      o += "\tAnimationCurve: " + cv + ", \"AnimCurve::\", \"\" {\n\t\tDefault: 0\n";
      std::string kt, kv;
      for (const auto& [f, v] : c.keys) {
        // The comma goes before every entry but the first, so keys at frames 0 and 24 give two
        // tick counts with one comma between them.
        kt += (kt.empty() ? "" : ",") + ticks(f);
        kv += (kv.empty() ? "" : ",") + num(v);
      }
      const std::string n_keys = std::to_string(c.keys.size());
      o += "\t\tKeyTime: *" + n_keys + " {\n\t\t\ta: " + kt + "\n\t\t}\n";
      o += "\t\tKeyValueFloat: *" + n_keys + " {\n\t\t\ta: " + kv + "\n\t\t}\n";
      // One flags entry serves the whole curve, because the reference count below says that it
      // covers all the keys. The values differ only in their low bits: 264 is 256 + 8 and 260 is
      // 256 + 4.
      o += std::string("\t\tKeyAttrFlags: *1 {\n\t\t\ta: ") + (c.cubic ? "264" : "260") + "\n\t\t}\n";
      o += "\t\tKeyAttrDataFloat: *4 {\n\t\t\ta: 0,0,0,0\n\t\t}\n";
      o += "\t\tKeyAttrRefCount: *1 {\n\t\t\ta: " + n_keys + "\n\t\t}\n\t}\n";
      static const char* kComp[] = {"d|X", "d|Y", "d|Z"};
      conns += "\tC: \"OO\"," + cn + ",2\n";
      conns += "\tC: \"OP\"," + cn + "," + (on_attr ? attr : id) + ", \"" + c.property + "\"\n";
      // The channel name must fit the property: "d|Y" for component 1 of a transform,
      // "d|FocalLength" for a focal length curve.
      conns += "\tC: \"OP\"," + cv + "," + cn + ", \"" + (on_attr ? "d|" + c.property : kComp[c.component]) + "\"\n";
    }
  }
  o += "}\n" + conns + "}\n";
  if (s.take_info) {
    // The take bears the same name as the animation stack above, which ties its times to that
    // stack.
    o += "Takes:  {\n\tTake: \"" + s.take + "\" {\n";
    o += "\t\tLocalTime: " + ticks(s.take_start) + "," + ticks(s.take_stop) + "\n";
    o += "\t\tReferenceTime: " + ticks(s.take_start) + "," + ticks(s.take_stop) + "\n\t}\n}\n";
  }
  return o;
}

}  // namespace tavix::quobel::testing
