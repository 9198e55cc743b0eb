/*
 * Builds a whole scene as one text string and puts it on disk through a temporary file. The text
 * is made section by section in a fixed order: header, definitions, objects, connections, takes
 * and settings, with helpers appending to the string they are handed. Nodes are identified by
 * their "Model::" name alone, so object entries, connections and takes refer to the same model
 * only while all of them go through model_ref. Node 0 is the scene root: it is named as a parent
 * but not written as an object.
 */
#include "platform/fbx/fbx_write_text6.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/fbx/fbx_time.h"

namespace tavix::fbx {

namespace {

// Nine significant digits are enough to bring a float back exactly, while a double is rounded: one
// third becomes 0.333333333.
std::string num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

// Text values cannot hold a double quote or a line break.
std::string quoted(const std::string& s) {
  std::string o = "\"";
  // Replaces character by character instead of escaping, so the original text cannot be recovered:
  // a double quote turns into a single one, and a carriage return with line feed into two spaces.
  for (char c : s) o += (c == '"') ? '\'' : (c == '\n' || c == '\r') ? ' ' : c;
  return o + "\"";
}

// The word serves both as the model's type and as its TypeFlags. Attribute kinds without a case of
// their own are written as "Null".
const char* kind_name(int attr) {
  switch (attr) {
    case kAttrCamera:
      return "Camera";
    case kAttrMarker:
      return "Marker";
    case kAttrMesh:
      return "Mesh";
    case kAttrLight:
      return "Light";
    case kAttrSkeleton:
      return "Limb";
    default:
      return "Null";
  }
}

std::string model_ref(const Scene& s, int n) {
  // Zero and negative indices both name the scene root, so a node without a parent can be passed
  // straight in.
  return n <= 0 ? quoted("Model::Scene") : quoted("Model::" + s.nodes[static_cast<std::size_t>(n)].name);
}

// Name, type and flags are put between quotes as they are, so pass plain literals there. `values`
// must already be formatted, with commas between its parts.
void prop(std::string& o, const char* name, const char* type, const char* flags, const std::string& values) {
  o += "\t\t\tProperty: \"" + std::string(name) + "\", \"" + type + "\", \"" + flags + "\"";
  // An object property has no value, and its line ends after the flags with no trailing comma.
  if (!values.empty()) o += "," + values;
  o += "\n";
}

std::string vec(const Vec3& v) { return num(v.x) + "," + num(v.y) + "," + num(v.z); }

// Writes the node's own static values. Animated values go into the takes, so nothing is sampled
// here.
void write_model(std::string& o, const Scene& s, int id) {
  const Node& n = s.nodes[static_cast<std::size_t>(id)];
  o += "\tModel: " + model_ref(s, id) + ", \"" + kind_name(n.attr_type) + "\" {\n";
  o += "\t\tVersion: 232\n\t\tProperties60:  {\n";
  prop(o, "RotationOffset", "Vector3D", "", vec(n.rotation_offset));
  prop(o, "RotationPivot", "Vector3D", "", vec(n.rotation_pivot));
  prop(o, "ScalingOffset", "Vector3D", "", vec(n.scaling_offset));
  prop(o, "ScalingPivot", "Vector3D", "", vec(n.scaling_pivot));
  prop(o, "PreRotation", "Vector3D", "", vec(n.pre_rotation_deg));
  prop(o, "PostRotation", "Vector3D", "", vec(n.post_rotation_deg));
  prop(o, "RotationOrder", "enum", "", std::to_string(n.rotation_order));
  prop(o, "RotationActive", "bool", "", n.rotation_active ? "1" : "0");
  prop(o, "InheritType", "enum", "", std::to_string(n.inherit_type));
  prop(o, "Lcl Translation", "Lcl Translation", "A+", vec(n.translation));
  prop(o, "Lcl Rotation", "Lcl Rotation", "A+", vec(n.rotation_deg));
  prop(o, "Lcl Scaling", "Lcl Scaling", "A+", vec(n.scaling));
  // Only declares the property. The node it refers to is given in the connections section, by an
  // "OP" line that ends with this same property name, so the two spellings must match.
  if (n.target >= 0) prop(o, "LookAtProperty", "object", "", "");
  if (n.up >= 0) prop(o, "UpVectorProperty", "object", "", "");
  if (n.attr_type == kAttrCamera) {
    const CameraAttr& c = n.camera;
    prop(o, "Position", "Vector", "A", vec(c.position));
    prop(o, "UpVector", "Vector", "A", vec(c.up_vector));
    prop(o, "InterestPosition", "Vector", "A", vec(c.interest));
    prop(o, "Roll", "Roll", "A+", num(c.roll_deg));
    prop(o, "FilmWidth", "double", "", num(c.film_width_in));
    prop(o, "FilmHeight", "double", "", num(c.film_height_in));
    prop(o, "FilmSqueezeRatio", "double", "", num(c.squeeze));
    prop(o, "ApertureMode", "enum", "", std::to_string(c.aperture_mode));
    prop(o, "FieldOfView", "FieldOfView", "A+", num(c.field_of_view_deg));
    prop(o, "FocalLength", "Real", "A+", num(c.focal_length_mm));
  }
  o += "\t\t}\n\t\tMultiLayer: 0\n\t\tMultiTake: 1\n\t\tShading: Y\n\t\tCulling: \"CullingOff\"\n";
  o += "\t\tTypeFlags: \"" + std::string(kind_name(n.attr_type)) + "\"\n";
  // Position, up vector and interest appear a second time as plain fields outside the property
  // block. Both copies come from the same camera attributes, so a change to one should be made to
  // the other.
  if (n.attr_type == kAttrCamera) {
    o += "\t\tGeometryVersion: 124\n\t\tPosition: " + vec(n.camera.position) + "\n";
    o += "\t\tUp: " + vec(n.camera.up_vector) + "\n\t\tLookAt: " + vec(n.camera.interest) + "\n";
  }
  o += "\t}\n";
}

// `indent` is the indentation of the Channel line itself, and inner lines add tabs to it, which
// lets the same code serve nested axis channels and top-level camera channels. A curve with no
// keys still gets its default and a count of 0, but no Key entry.
void write_curve(std::string& o, const std::string& indent, const std::string& name, const Curve& c) {
  o += indent + "Channel: " + quoted(name) + " {\n";
  o += indent + "\tDefault: " + num(c.default_value) + "\n";
  o += indent + "\tKeyVer: 4005\n";
  o += indent + "\tKeyCount: " + std::to_string(c.size()) + "\n";
  if (c.size() > 0) {
    o += indent + "\tKey: ";
    for (std::size_t k = 0; k < c.size(); ++k) {
      // Each key's fields end without a comma, and the separator is put before the next key, so
      // the list has no comma at its end.
      if (k > 0) o += ",\n" + indent + "\t\t";
      o += std::to_string(c.times[k]) + "," + num(c.values[k]) + ",";
      switch (c.interp[k]) {
        case Interp::Constant:
          o += "C,n";
          break;
        case Interp::Linear:
          o += "L";
          break;
        case Interp::Cubic:
          if (c.auto_tangent[k]) {
            // Automatic tangents are written without slopes.
            o += "U,a,n";
          } else {
            // A key carries the slopes at both ends of the segment that follows it: its own right
            // slope and the left slope of the next key. If key 0 leaves with slope 2 and key 1 is
            // entered with slope 3, key 0 gets "U,s,2,3,n". The last key has no segment after it
            // and writes 0.
            const float next_left = k + 1 < c.size() ? c.left_slope[k + 1] : 0.0f;
            o += "U,s," + num(c.right_slope[k]) + "," + num(next_left) + ",n";
          }
          break;
      }
    }
    o += "\n";
  }
  o += indent + "}\n";
}

void write_take(std::string& o, const Scene& s, const AnimStack& st) {
  o += "\tTake: " + quoted(st.name) + " {\n";
  // The take keeps its real name above, and only the file name is altered: "Take 001" becomes
  // "Take_001.tak".
  std::string file = st.name;
  for (char& ch : file) {
    if (ch == ' ' || ch == '/' || ch == '\\' || ch == '"') ch = '_';
  }
  o += "\t\tFileName: " + quoted(file + ".tak") + "\n";
  o += "\t\tLocalTime: " + std::to_string(st.local_start) + "," + std::to_string(st.local_stop) + "\n";
  o += "\t\tReferenceTime: " + std::to_string(st.reference_start) + "," + std::to_string(st.reference_stop) + "\n";
  // A stack without layers still yields a take with its name and times. The block has to be closed
  // here, because the code below reads the first layer.
  if (st.layers.empty()) {
    o += "\t}\n";
    return;
  }
  const AnimLayer& layer = st.layers[0];
  // The layer name sits in a comment that ends with the line. quoted() turns line breaks into
  // spaces, which keeps the rest of a name from spilling into the data.
  o += "\t\t; Animation layer " + quoted(layer.name) + "\n";
  for (std::size_t id = 1; id < s.nodes.size(); ++id) {
    const int n = static_cast<int>(id);
    bool any = false;
    // One binding in the layer is enough for the node to get a Model block. Nodes without bindings
    // are left out of the take.
    for (const Binding& b : layer.bindings) any = any || b.node == n;
    if (!any) continue;
    o += "\t\tModel: " + model_ref(s, n) + " {\n\t\t\tVersion: 1.1\n";
    static const char* kAxis[] = {"X", "Y", "Z"};
    bool transform_open = false;
    for (const auto& [ch, letter] : {std::pair{Channel::Translation, "T"}, std::pair{Channel::Rotation, "R"},
                                     std::pair{Channel::Scaling, "S"}}) {
      bool have = false;
      for (int k = 0; k < 3; ++k) have = have || s.find_curve(&layer, n, ch, k);
      if (!have) continue;
      // The "Transform" wrapper is opened by the first of T, R and S that has a curve, and closed
      // once after the loop. A node that animates only camera values therefore gets no empty
      // wrapper, and the braces stay paired.
      if (!transform_open) {
        o += "\t\t\tChannel: \"Transform\" {\n";
        transform_open = true;
      }
      o += std::string("\t\t\t\tChannel: \"") + letter + "\" {\n";
      for (int k = 0; k < 3; ++k) {
        // Components without a curve are skipped, so a channel may hold X and Z with no Y.
        if (const Curve* c = s.find_curve(&layer, n, ch, k)) write_curve(o, "\t\t\t\t\t", kAxis[k], *c);
      }
      o += "\t\t\t\t}\n";
    }
    if (transform_open) o += "\t\t\t}\n";
    // Camera channels stand beside the Transform block and not inside it. They hold one number
    // each, hence component 0.
    for (const auto& [ch, name] : {std::pair{Channel::FocalLength, "FocalLength"},
                                   std::pair{Channel::FieldOfView, "FieldOfView"}, std::pair{Channel::Roll, "Roll"}}) {
      if (const Curve* c = s.find_curve(&layer, n, ch, 0)) write_curve(o, "\t\t\t", name, *c);
    }
    o += "\t\t}\n";
  }
  o += "\t}\n";
}

}  // namespace

// The scene must hold at least its root node, as the model count is the number of nodes less one.
std::string fbx6_text(const Scene& s) {
  std::string o;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // Time is broken down as UTC, and one tm fills both the header fields and the CreationTime text,
  // so the two agree. tm_year counts from 1900 and tm_mon from 0, hence the additions.
  gmtime_r(&now, &tm);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d:000", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  o += "; FBX 6.1.0 project file\n; ----------------------------------------------------\n\n";
  o += "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 6100\n";
  o += "\tCreationTimeStamp:  {\n\t\tVersion: 1000\n\t\tYear: " + std::to_string(tm.tm_year + 1900) +
       "\n\t\tMonth: " + std::to_string(tm.tm_mon + 1) + "\n\t\tDay: " + std::to_string(tm.tm_mday) +
       "\n\t\tHour: " + std::to_string(tm.tm_hour) + "\n\t\tMinute: " + std::to_string(tm.tm_min) +
       "\n\t\tSecond: " + std::to_string(tm.tm_sec) + "\n\t\tMillisecond: 0\n\t}\n";
  o += "\tCreator: \"Tavix scene exchange\"\n\tOtherFlags:  {\n\t\tFlagPLE: 0\n\t}\n";
  o += "\tSceneInfo: \"SceneInfo::GlobalInfo\", \"UserData\" {\n\t\tType: \"UserData\"\n\t\tVersion: 100\n";
  o += "\t\tMetaData:  {\n\t\t\tVersion: 100\n";
  o += "\t\t\tTitle: " + quoted(s.info.title) + "\n\t\t\tSubject: " + quoted(s.info.subject) + "\n";
  o += "\t\t\tAuthor: " + quoted(s.info.author) + "\n\t\t\tKeywords: " + quoted(s.info.keywords) + "\n";
  o += "\t\t\tRevision: " + quoted(s.info.revision) + "\n\t\t\tComment: " + quoted(s.info.comment) + "\n";
  o += "\t\t}\n\t}\n}\n";
  o += "CreationTime: " + quoted(stamp) + "\nCreator: \"Tavix scene exchange\"\n\n";

  o += "; Object definitions\n;------------------------------------------------------------------\n\n";
  const std::size_t models = s.nodes.size() - 1;
  // The total adds one for the global settings entry: three models give a count of 4.
  o += "Definitions:  {\n\tVersion: 100\n\tCount: " + std::to_string(models + 1) + "\n";
  o += "\tObjectType: \"Model\" {\n\t\tCount: " + std::to_string(models) + "\n\t}\n";
  o += "\tObjectType: \"GlobalSettings\" {\n\t\tCount: 1\n\t}\n}\n\n";

  o += "; Object properties\n;------------------------------------------------------------------\n\n";
  o += "Objects:  {\n";
  for (std::size_t id = 1; id < s.nodes.size(); ++id) write_model(o, s, static_cast<int>(id));
  const GlobalSettings& g = s.settings;
  o += "\tGlobalSettings:  {\n\t\tVersion: 1000\n\t\tProperties60:  {\n";
  // The axis settings are constants and do not follow the scene, while the unit, colour and time
  // values below come from its settings.
  prop(o, "UpAxis", "int", "", "1");
  prop(o, "UpAxisSign", "int", "", "1");
  prop(o, "FrontAxis", "int", "", "2");
  prop(o, "FrontAxisSign", "int", "", "1");
  prop(o, "CoordAxis", "int", "", "0");
  prop(o, "CoordAxisSign", "int", "", "1");
  prop(o, "UnitScaleFactor", "double", "", num(g.unit_scale_factor));
  prop(o, "AmbientColor", "ColorRGB", "", num(g.ambient[0]) + "," + num(g.ambient[1]) + "," + num(g.ambient[2]));
  prop(o, "TimeMode", "enum", "", std::to_string(g.time_mode));
  prop(o, "TimeProtocol", "enum", "", std::to_string(g.time_protocol));
  prop(o, "CustomFrameRate", "double", "", num(g.custom_frame_rate));
  prop(o, "TimeSpanStart", "KTime", "", std::to_string(g.span_start));
  prop(o, "TimeSpanStop", "KTime", "", std::to_string(g.span_stop));
  o += "\t\t}\n\t}\n}\n\n";

  o += "; Object connections\n;------------------------------------------------------------------\n\n";
  o += "Connections:  {\n";
  // Parent links name the child first and its parent second. Every node except the root gets one,
  // and all of them come before the property links.
  for (std::size_t id = 1; id < s.nodes.size(); ++id) {
    const Node& n = s.nodes[id];
    const int me = static_cast<int>(id);
    o += "\tConnect: \"OO\", " + model_ref(s, me) + ", " + model_ref(s, n.parent < 0 ? 0 : n.parent) + "\n";
  }
  for (std::size_t id = 1; id < s.nodes.size(); ++id) {
    const Node& n = s.nodes[id];
    const int me = static_cast<int>(id);
    // The node being pointed at comes first, and the owner of the property second.
    if (n.target > 0) o += "\tConnect: \"OP\", " + model_ref(s, n.target) + ", " + model_ref(s, me) + ", \"LookAtProperty\"\n";
    if (n.up > 0) o += "\tConnect: \"OP\", " + model_ref(s, n.up) + ", " + model_ref(s, me) + ", \"UpVectorProperty\"\n";
  }
  o += "}\n\n";

  o += ";Takes and animation section\n;----------------------------------------------------\n\n";
  // The first stack is taken as the current one. Without stacks an empty name is written and the
  // section holds no takes.
  o += "Takes:  {\n\tCurrent: " + quoted(s.stacks.empty() ? std::string() : s.stacks[0].name) + "\n";
  for (const AnimStack& st : s.stacks) write_take(o, s, st);
  o += "}\n;Version 5 settings\n;------------------------------------------------------------------\n\n";
  o += "Version5:  {\n\tAmbientRenderSettings:  {\n\t\tVersion: 101\n\t\tAmbientLightColor: " + num(g.ambient[0]) +
       "," + num(g.ambient[1]) + "," + num(g.ambient[2]) + "," + num(g.ambient[3]) + "\n\t}\n";
  // Here the rate is worked out from the time mode and the custom rate, and stored as quoted text.
  // The global settings above hold the two raw values instead.
  o += "\tFogOptions:  {\n\t\tFlogEnable: 0\n\t}\n\tSettings:  {\n\t\tFrameRate: " +
       quoted(num(frame_rate(g.time_mode, g.custom_frame_rate))) + "\n\t\tTimeFormat: 1\n\t\tSnapOnFrames: 0\n";
  o += "\t\tReferenceTimeIndex: -1\n\t\tTimeLineStartTime: " + std::to_string(g.span_start) +
       "\n\t\tTimeLineStopTime: " + std::to_string(g.span_stop) + "\n\t}\n}\n";
  return o;
}

// The text is complete in memory before the disk is touched, and the existing file stays as it is
// until the rename at the end.
bool write_fbx6_file(const Scene& scene, const std::string& path, std::string& error) {
  const std::string text = fbx6_text(scene);
  // Keeping the temporary file in the same directory keeps the rename within one file system,
  // where POSIX replaces the old file in a single step.
  const std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    error = "cannot create " + tmp + ": " + std::strerror(errno);
    return false;
  }
  const bool wrote = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fflush hands the buffered bytes to the system and fsync then pushes them to disk, so the order
  // matters. Renaming before this could leave the final name on incomplete data after a crash.
  const bool flushed = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
  // Runs even when a write failed, so that the handle is released. A close can report an error of
  // its own, which also counts as a failed save.
  const bool closed = std::fclose(f) == 0;
  if (!wrote || !flushed || !closed) {
    error = "cannot write " + tmp;
    std::remove(tmp.c_str());
    return false;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    error = "cannot replace " + path + ": " + std::strerror(errno);
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace tavix::fbx
