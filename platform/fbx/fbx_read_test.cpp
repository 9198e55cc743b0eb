// The binary and text readers: what they read from good files, and that a
// damaged file gives an error (never a crash, hang or runaway allocation):
// cut at every length and patched at every byte.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/fbx/fbx_read.h"
#include "platform/fbx/fbx_scene.h"
#include "platform/fbx/fbx_scene_build.h"
#include "testing/temp_dir.h"

namespace tavix::fbx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds binary FBX 7.4 records for the tests.
class BinaryBuilder {
 public:
  // Writes 20 + 3 + 4 = 27 bytes, so the first record starts at offset 27, which the patch tests
  // below rely on.
  BinaryBuilder() {
    const char magic[] = "Kaydara FBX Binary  ";
    out_.assign(magic, magic + 20);
    out_.push_back(0);
    out_.push_back(0x1A);
    out_.push_back(0);
    u32(7400);
  }
  // Opens a record; values follow with the add_* calls, then children, then end().
  void begin(const std::string& name) {
    // The record's start is remembered because its end offset, value count and value length are
    // written as zeros now and patched once known.
    open_.push_back(out_.size());
    u32(0);
    u32(0);
    u32(0);
    // The length is a single byte, so names must stay under 256 characters.
    out_.push_back(static_cast<std::uint8_t>(name.size()));
    out_.insert(out_.end(), name.begin(), name.end());
    values_start_.push_back(out_.size());
    nvalues_.push_back(0);
    closed_.push_back(false);
  }
  void add_int(std::int32_t v) {
    out_.push_back('I');
    u32(static_cast<std::uint32_t>(v));
    ++nvalues_.back();
  }
  void add_double(double v) {
    out_.push_back('D');
    std::uint64_t b;
    std::memcpy(&b, &v, 8);
    // Shifts out the low byte first, giving little-endian order on any host.
    for (int k = 0; k < 8; ++k) out_.push_back(static_cast<std::uint8_t>(b >> (8 * k)));
    ++nvalues_.back();
  }
  void add_string(const std::string& s) {
    out_.push_back('S');
    u32(static_cast<std::uint32_t>(s.size()));
    out_.insert(out_.end(), s.begin(), s.end());
    ++nvalues_.back();
  }
  void add_doubles(const std::vector<double>& v, bool compress) {
    out_.push_back('d');
    Bytes raw(v.size() * 8);
    std::memcpy(raw.data(), v.data(), raw.size());
    u32(static_cast<std::uint32_t>(v.size()));
    if (compress) {
      // compressBound gives the worst-case size for the buffer; compress2 then sets n to the real
      // length, and the buffer is cut to it.
      uLongf n = compressBound(static_cast<uLong>(raw.size()));
      Bytes z(n);
      compress2(z.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 9);
      z.resize(n);
      u32(1);
      u32(static_cast<std::uint32_t>(z.size()));
      out_.insert(out_.end(), z.begin(), z.end());
    } else {
      u32(0);
      u32(static_cast<std::uint32_t>(raw.size()));
      out_.insert(out_.end(), raw.begin(), raw.end());
    }
    ++nvalues_.back();
  }
  // Ends the value list (before the first child).
  void values_done() {
    // Within the header the value count sits at offset 4 and the value byte length at offset 8.
    // The length runs up to the current end of the output, so calling this after a child has begun
    // would count the child's bytes as values.
    const std::size_t at = open_.back();
    put32(at + 4, nvalues_.back());
    put32(at + 8, static_cast<std::uint32_t>(out_.size() - values_start_.back()));
    closed_.back() = true;
  }
  void end(bool with_children) {
    const std::size_t at = open_.back();
    // A record without children may skip values_done, as its values reach to the end.
    if (!closed_.back()) values_done();
    closed_.pop_back();
    // The 13 zero bytes are the null record that closes a child list. They go in before the end
    // offset is patched because they belong to this record.
    if (with_children) out_.insert(out_.end(), 13, 0);
    put32(at, static_cast<std::uint32_t>(out_.size()));
    open_.pop_back();
    values_start_.pop_back();
    nvalues_.pop_back();
  }
  Bytes finish() {
    // Another null record closes the top-level list; no footer is added.
    out_.insert(out_.end(), 13, 0);
    return out_;
  }

 private:
  void u32(std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out_.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  }
  void put32(std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out_[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  Bytes out_;
  // These stacks and the two below grow in begin and shrink in end together, so their last entries
  // describe the innermost open record.
  std::vector<std::size_t> open_, values_start_;
  std::vector<std::uint32_t> nvalues_;
  std::vector<bool> closed_;
};

// Objects holds one Model with two children: KeyTime has a compressed array, while KeyValue has a
// plain array followed by a single double. That covers both array encodings as well as integer,
// text and double values in a few hundred bytes, small enough to patch at each offset.
Bytes small_file() {
  BinaryBuilder b;
  b.begin("Objects");
  b.values_done();
  b.begin("Model");
  b.add_int(42);
  // The explicit length of 10 (3 + 2 + 5) keeps the embedded NUL, where a plain C string would
  // stop after "Cam".
  b.add_string(std::string("Cam\0\1Model", 10));
  b.add_string("Camera");
  b.values_done();
  b.begin("KeyTime");
  b.add_doubles({0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0}, true);
  b.end(false);
  b.begin("KeyValue");
  b.add_doubles({1.5, -2.5}, false);
  b.add_double(9.25);
  b.end(false);
  b.end(true);
  b.end(true);
  return b.finish();
}

ReadResult read(const Bytes& b, Document& d) { return read_binary(b, d); }

TEST(BinaryReader, ReadsRecordsValuesAndCompressedArrays) {
  Document d;
  ASSERT_TRUE(read(small_file(), d).ok());
  EXPECT_TRUE(d.binary);
  EXPECT_EQ(d.version, 7400);
  const Element* m = d.root.child("Objects")->child("Model");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->integer(0), 42);
  EXPECT_EQ(m->text(1), "Model::Cam");  // "Name\0\1Class" reads as "Class::Name"
  const Value& kt = m->child("KeyTime")->values[0];
  ASSERT_EQ(kt.array_size(), 8u);
  EXPECT_EQ(kt.real_at(7), 7.0);
  const Element* kv = m->child("KeyValue");
  EXPECT_EQ(kv->values[0].real_at(1), -2.5);
  EXPECT_EQ(kv->real(1), 9.25);
}

TEST(BinaryReader, ReadsABlenderFile) {
  Document d;
  const ReadResult r = read_file(std::string(FBX_TESTDATA) + "/ntsc.fbx", d);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(d.version, 7400);
  ASSERT_NE(d.root.child("Objects"), nullptr);
  ASSERT_NE(d.root.child("Connections"), nullptr);
}

// Patches 4 little-endian bytes.
void patch32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
}

// Gives the first match, or b.size() if there is none, so the callers must search for names that
// are present.
std::size_t find(const Bytes& b, const std::string& s) {
  const auto it = std::search(b.begin(), b.end(), s.begin(), s.end());
  return static_cast<std::size_t>(it - b.begin());
}

TEST(BinaryReader, RefusesLiesAboutSizes) {
  const Bytes good = small_file();
  const std::size_t keytime = find(good, "KeyTime");
  // KeyTime has 7 letters and the type byte follows, so arr is the element count, arr + 4 the
  // encoding, arr + 8 the stored length and arr + 12 the first compressed byte.
  const std::size_t arr = keytime + 7 + 1;  // after the name: type 'd', count, encoding, length
  const std::size_t keyvalue_arr = find(good, "KeyValue") + 8 + 1;
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    ReadError want;
  };
  // Offsets 27 and 31 are the end offset and value count of the first record. A count of
  // 0x40000000 is refused by the expansion-ratio check before inflating, whereas a count of 9
  // passes it and fails later, because the stream yields 64 bytes and 72 are wanted.
  const Case cases[] = {
      {"record end beyond the file", 27, 0x7FFFFFF0u, ReadError::BadRecord},
      {"more values than value bytes", 31, 0xFFFFFFFFu, ReadError::BadRecord},
      {"compressed array claims a huge length", arr, 0x40000000u, ReadError::BadArray},
      {"compressed array claims one more element", arr, 9, ReadError::BadArray},
      {"unknown array encoding", arr + 4, 7, ReadError::BadArray},
      {"stored bytes run past the record", arr + 8, 0x10000000u, ReadError::Truncated},
      {"plain array length disagrees with its bytes", keyvalue_arr, 3, ReadError::BadArray},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    patch32(b, c.at, c.value);
    Document d;
    EXPECT_EQ(read(b, d).error, c.want) << c.what;
  }
  Bytes bad_type = good;
  // KeyValue has 8 letters, so this offset is the type byte of its first value.
  bad_type[find(good, "KeyValue") + 8] = 'Q';
  Document d;
  EXPECT_EQ(read(bad_type, d).error, ReadError::BadValue);
  Bytes bad_zlib = good;
  // Offset 3 of the stream lies past the two-byte zlib header. Damage there can surface in
  // different ways, so the test asks for a failure without naming the error.
  bad_zlib[arr + 12 + 3] ^= 0xFF;  // inside the deflate stream
  EXPECT_FALSE(read(bad_zlib, d).ok());
}

TEST(BinaryReader, RefusesNestingBeyondTheLimit) {
  // With 64 records the deepest element is at depth 63 and its closing null record is read at
  // depth 64, which is allowed. With 65 records an element itself sits at depth 64 and is refused.
  for (const int depth : {kMaxDepth, kMaxDepth + 1}) {
    BinaryBuilder b;
    for (int k = 0; k < depth; ++k) {
      b.begin("N");
      b.values_done();
    }
    for (int k = 0; k < depth; ++k) b.end(true);
    Document d;
    EXPECT_EQ(read(b.finish(), d).error == ReadError::TooDeep, depth > kMaxDepth) << depth;
  }
}

// Every cut and every patched byte gives a result; the sanitizer build checks
// that nothing reads outside the data.
TEST(BinaryReader, SurvivesEveryCutAndPatchedByte) {
  const Bytes good = small_file();
  Document d;
  // One Document serves all the reads, since read_binary resets it at the start of each.
  for (std::size_t n = 0; n < good.size(); ++n) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    (void)read(cut, d);
  }
  for (std::size_t at = 0; at < good.size(); ++at) {
    // Zero, one, the largest and smallest signed bytes and all bits set push counts, lengths and
    // type codes to their edges.
    for (const std::uint8_t v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      Bytes b = good;
      b[at] = v;
      (void)read(b, d);
    }
  }
  // A real file, cut at a spread of lengths.
  std::ifstream f(std::string(FBX_TESTDATA) + "/ntsc.fbx", std::ios::binary);
  // The extra parentheses stop this from being parsed as a function declaration.
  const Bytes real((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Fails if the file did not open, as the cut loop below would then run over nothing and pass.
  ASSERT_GT(real.size(), 1000u);
  for (std::size_t n = 0; n < real.size(); n += 97) {
    const Bytes cut(real.begin(), real.begin() + static_cast<std::ptrdiff_t>(n));
    // Reading stops at the top-level null record, so a cut inside the last 160 bytes may still
    // succeed; any shorter cut must fail.
    EXPECT_FALSE(read(cut, d).ok() && n < real.size() - 160) << n;  // the footer may go
  }
}

// Mixes loose values, an exponent (-1.5e2 reads as -150), empty strings and counted arrays, where
// "*3" announces the length of the list after "a:".
constexpr const char* kText7 = R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXVersion: 7400
}
Objects:  {
	Model: 10, "Model::Cam", "Camera" {
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",250,0,-1.5e2
		}
	}
	AnimationCurve: 20, "AnimCurve::", "" {
		KeyTime: *3 {
			a: 0,1924423250,3848846500
		}
		KeyValueFloat: *3 {
			a: 1,2.5,-3
		}
	}
}
)";

TEST(TextReader, ReadsElementsValuesAndArrays) {
  Document d;
  const ReadResult r = read_text(kText7, d);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_FALSE(d.binary);
  EXPECT_EQ(d.version, 7400);
  const Element* objs = d.root.child("Objects");
  const Element* p = objs->child("Model")->child("Properties70")->child("P");
  EXPECT_EQ(p->text(0), "Lcl Translation");
  EXPECT_EQ(p->real(4), 250.0);
  EXPECT_EQ(p->real(6), -150.0);
  const Element* c = objs->child("AnimationCurve");
  // 3848846500 is above the signed 32-bit maximum of 2147483647, so a reader that narrowed
  // integers would fail here.
  EXPECT_EQ(c->child("KeyTime")->values[0].int_at(2), 3848846500);
  EXPECT_EQ(c->child("KeyValueFloat")->values[0].real_at(1), 2.5);
}

// Version 6 keys mix numbers with bare letters, which must read as text. The comma at the end of
// the first line carries the list onto the next, so both lines give one element with 12 values.
TEST(TextReader, ReadsVersion6KeyLists) {
  Document d;
  ASSERT_TRUE(read_text("Key: 0,1.5,U,a,n,1924423250,2,L,\n  3848846500,3,C,n\n", d).ok());
  const Element* k = d.root.child("Key");
  ASSERT_EQ(k->values.size(), 12u);
  EXPECT_EQ(k->text(2), "U");
  EXPECT_EQ(k->integer(5), 1924423250);
  EXPECT_EQ(k->text(11), "n");
}

TEST(TextReader, RefusesDamagedText) {
  struct Case {
    const char* text;
    ReadError want;
  };
  // Opens kMaxDepth + 1 = 65 elements and closes none, so the depth error has to be raised before
  // the end of the text is noticed as Truncated. The string is a named local because the case
  // table keeps a pointer into it.
  const std::string deep = [] {
    std::string s;
    for (int k = 0; k <= kMaxDepth; ++k) s += "N: {";
    return s;
  }();
  const Case cases[] = {
      {"Name: \"never closed", ReadError::BadValue},
      {"A: *3 { a: 1,2 }", ReadError::BadArray},
      {"A: *-1 { a: 1 }", ReadError::BadArray},
      {"A: *2 { a: 1,x }", ReadError::BadArray},
      {"A: 1, }", ReadError::BadValue},
      {"A: {\n B: 1\n", ReadError::Truncated},
      {"A: 1.2.3", ReadError::BadValue},
      {"} ", ReadError::BadValue},
      {deep.c_str(), ReadError::TooDeep},
  };
  for (const Case& c : cases) {
    Document d;
    EXPECT_EQ(read_text(c.text, d).error, c.want) << c.text;
  }
  Document d;
  // The explicit length of 5 puts a NUL after the digit, and a stray NUL must be an error rather
  // than a quiet end of text.
  EXPECT_FALSE(read_text(std::string("A: 1\0", 5), d).ok());
}

TEST(TextReader, SurvivesEveryCutAndPatchedByte) {
  const std::string good = kText7;
  Document d;
  for (std::size_t n = 0; n < good.size(); ++n) (void)read_text(good.substr(0, n), d);
  for (std::size_t at = 0; at < good.size(); ++at) {
    // Most of these characters carry structure in the text format, so a single swap can open,
    // close or join elements. The results are ignored; the test is that each call returns.
    for (const char v : {'{', '}', '"', ',', '*', ':', 'x', '9'}) {
      std::string b = good;
      b[at] = v;
      (void)read_text(b, d);
    }
  }
}

TEST(ReadFile, ReportsMissingFiles) {
  testing::TempDir dir;
  Document d;
  // The temporary directory has no such file, so opening it must fail.
  EXPECT_EQ(read_file(dir.file("none.fbx").string(), d).error, ReadError::Open);
}

// NURBS surfaces and patches reach the scene from binary 7.x geometry and
// from 6.x models, with their nets whole: orders, forms, steps, points and
// knots; a periodic direction carries its wrapped points' knots.
TEST(SurfaceNets, ReadFromBinaryAndVersion6Text) {
  BinaryBuilder b;
  b.begin("Objects");
  b.values_done();
  b.begin("Geometry");
  b.add_int(7);
  b.add_string(std::string("net\0\1Geometry", 12));
  b.add_string("NurbsSurface");
  b.values_done();
  // Writes a childless record with two integers; end(false) closes the value list itself.
  const auto pair = [&b](const char* name, int u, int v) {
    b.begin(name);
    b.add_int(u);
    b.add_int(v);
    b.end(false);
  };
  pair("NurbsSurfaceOrder", 2, 3);
  pair("Dimensions", 3, 3);
  pair("Step", 2, 5);
  b.begin("Form");
  b.add_string("Periodic");
  b.add_string("Open");
  b.end(false);
  std::vector<double> points;
  // Nine points of four numbers each, with the first direction running fastest: k = 5 gives 2, 1,
  // 0, 1.
  for (int k = 0; k < 9; ++k) points.insert(points.end(), {double(k % 3), double(k / 3), 0.0, 1.0});
  b.begin("Points");
  b.add_doubles(points, true);
  b.end(false);
  b.begin("KnotVectorU");
  b.add_doubles({0, 1, 2, 3, 4, 5}, false);  // 3 points + 1 wrapped, order 2
  b.end(false);
  b.begin("KnotVectorV");
  // Open direction: 3 points + order 3 = 6 knots, with no wrapped points added.
  b.add_doubles({0, 0, 0, 1, 1, 1}, false);
  b.end(false);
  b.end(true);
  b.begin("Model");
  b.add_int(8);
  b.add_string(std::string("sheet\0\1Model", 12));
  b.add_string("NurbsSurface");
  b.end(false);
  b.end(true);
  b.begin("Connections");
  b.values_done();
  // Links Geometry 7 to Model 8, and Model 8 to id 0, for which the file has no object.
  for (const auto& [src, dst] : {std::pair{7, 8}, std::pair{8, 0}}) {
    b.begin("C");
    b.add_string("OO");
    b.add_int(src);
    b.add_int(dst);
    b.end(false);
  }
  b.end(true);
  Document d;
  ASSERT_TRUE(read_binary(b.finish(), d).ok());
  Scene s;
  ASSERT_TRUE(build_scene(d, s).ok());
  ASSERT_EQ(s.surfaces.size(), 1u);
  const Surface& net = s.surfaces[0];
  EXPECT_TRUE(net.nurbs);
  EXPECT_EQ(net.error, "");
  EXPECT_EQ(net.u.order, 2);
  EXPECT_EQ(net.v.order, 3);
  EXPECT_EQ(net.u.form, kFormPeriodic);
  EXPECT_EQ(net.v.step, 5);
  EXPECT_EQ(net.points.size(), 9u);
  // The file has one Model but the scene has two nodes, and the Model is the one at index 1.
  ASSERT_EQ(s.nodes.size(), 2u);
  EXPECT_EQ(s.nodes[1].attr_type, kAttrNurbs);
  EXPECT_EQ(s.nodes[1].surface, 0);
  std::string why;
  const Mesh m = triangulate_surface(net, why);
  EXPECT_EQ(why, "");
  // U: 3 spans of 2 steps and the end (back at the first point); V: 1 span of 5 and the end.
  EXPECT_EQ(m.points.size(), 7u * 6u);
  // The 7 by 6 points enclose 6 * 5 = 30 cells, and two triangles per cell make 60 polygons.
  EXPECT_EQ(m.polygon_sizes.size(), 2u * 6u * 5u);

  // The sheet's V direction has 2 points and order 2, so it needs 4 knots but lists 3; this is the
  // error expected below. The pad lists 24 numbers, which is 6 points for its 2 by 3 net.
  const char* text6 = R"(; FBX 6.1.0 project file
FBXHeaderExtension:  {
	FBXVersion: 6100
}
Objects:  {
	Model: "Model::sheet", "Nurb" {
		NurbOrder: 2,2
		Dimensions: 2,2
		Step: 1,1
		Form: "Open","Open"
		Points: 0,0,0,1,1,0,0,1,0,1,0,1,1,1,0,1
		KnotVectorU: 0,0,1,1
		KnotVectorV: 0,0,1
	}
	Model: "Model::pad", "Patch" {
		PatchType: "Linear","Cardinal"
		Dimensions: 2,3
		Step: 1,1
		Closed: 0,1
		Points: 0,0,0,1,1,0,0,1,0,1,0,1,1,1,0,1,0,2,0,1,1,2,0,1
	}
}
Connections:  {
	Connect: "OO", "Model::sheet", "Model::Scene"
	Connect: "OO", "Model::pad", "Model::Scene"
}
)";
  // d and s still hold the binary scene, so finding exactly 2 surfaces also shows that both calls
  // start afresh.
  ASSERT_TRUE(read_text(text6, d).ok());
  ASSERT_TRUE(build_scene(d, s).ok());
  ASSERT_EQ(s.surfaces.size(), 2u);
  EXPECT_EQ(s.nodes[static_cast<std::size_t>(s.find_node_nocase("sheet"))].attr_type, kAttrNurbs);
  EXPECT_EQ(s.nodes[static_cast<std::size_t>(s.find_node_nocase("pad"))].attr_type, kAttrPatch);
  // The short knot vector does not stop build_scene. It shows up at triangulation, as an empty
  // mesh with the reason in why.
  EXPECT_EQ(triangulate_surface(s.surfaces[0], why).points.size(), 0u);
  EXPECT_EQ(why, "knot vector V has 3 knots, 4 expected");
  const Surface& pad = s.surfaces[1];
  EXPECT_FALSE(pad.nurbs);
  EXPECT_EQ(pad.u.basis, kPatchLinear);
  EXPECT_EQ(pad.v.basis, kPatchCardinal);
  EXPECT_EQ(pad.v.form, kFormClosed);
  // U: 1 span and the end; V closed: 3 spans and the end.
  EXPECT_EQ(triangulate_surface(pad, why).points.size(), 2u * 4u);
  // why still held the knot message from the sheet, so an empty string shows that a successful
  // call clears it.
  EXPECT_EQ(why, "");
}

}  // namespace
}  // namespace tavix::fbx
