/*
 * Saves the screen layout, axes, kinematics and spin rig settings as XML files through TinyXML and
 * loads them back. A save gets its live values through the hooks or its arguments, builds a
 * document under a common root and writes it in one step; a load parses the whole file before it
 * changes a setting, then matches elements to settings by name. Both directions make element names
 * from labels with xml_name, so a changed rule there stops older files from matching. The axis
 * functions also share one template record, which they borrow and put back. The hooks must be set
 * before the layout, axis and kinematics functions can do their work.
 */
#include "operator/storage/xml_settings.h"

#include <tinyxml.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/log.h"
#include "common/seam.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/storage/resource_table.h"
#include "operator/storage/storage_messages.h"

namespace tavix::storage {

namespace {

// Written to each file by start_document; the loaders don't read it back.
constexpr const char* kVersionText = " 5.41";

// Bytes from 0x80 up are accepted so that the multi-byte characters of UTF-8 text pass through
// whole. The unsigned parameter matters: isalpha and isdigit are undefined for negative values
// other than EOF.
bool name_start(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool name_char(unsigned char c) { return name_start(c) || std::isdigit(c) || c == '-' || c == '.'; }

// Names compared as the files compare them: without case, 50 characters.
bool same_name(std::string_view a, std::string_view b) {
  // substr cuts to what is there, so names shorter than the limit are fine.
  return iequals(a.substr(0, kXmlNameMax), b.substr(0, kXmlNameMax));
}

// A name as same_name compares it: its first 50 characters without case.
std::string name_key(std::string_view name) {
  // Must keep to the same rule as same_name: the axis settings are found by this key in a hash
  // map, where the other loaders call same_name.
  std::string key(name.substr(0, kXmlNameMax));
  for (char& c : key) c = ascii_lower(c);
  return key;
}

// The element names of labels, each made once for a whole file.
template <class T, class Label>
std::vector<std::string> element_names(const std::vector<T>& items, Label label) {
  // Entry i belongs to items[i]; the loaders use one index for both, so nothing may be left out or
  // reordered here.
  std::vector<std::string> names;
  names.reserve(items.size());
  for (const T& item : items) names.push_back(xml_name(label(item)));
  return names;
}


std::string config_path(const char* name) {
  // Without a hook the folder is empty and the name stays relative to the working directory. The
  // slash is added only to a folder that has text, as otherwise "Layout.xml" would become
  // "/Layout.xml".
  std::string folder = seam::ask_else(xml_hooks().config_folder, "XmlHooks::config_folder",
                                      [&] { return std::string(); });
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + name;
}

// The steady clock keeps the logged time right when the system clock is set during a save or load.
double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// LinkEndChild hands the node to its parent, which deletes it, so no caller may delete what it has
// linked.
void add_text(TiXmlNode& parent, const std::string& name, const std::string& text) {
  auto* e = new TiXmlElement(name);  // owned by the document from here on
  e->LinkEndChild(new TiXmlText(text));
  parent.LinkEndChild(e);
}

// XML allows one element at the top of a document: the date, the version
// and the content sit in this one. Files that hold them side by side at the
// top (as TinyXML accepts) are read too.
constexpr const char* kRootName = "Tavix";

// The document's common start: declaration, comment, the root with the
// date and version. Returns the root, where the content goes.
TiXmlElement& start_document(TiXmlDocument& doc, const char* comment) {
  // The nodes are written in the order they are linked, and an XML declaration has to come first.
  doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
  doc.LinkEndChild(new TiXmlComment(comment));
  // The document owns the root, so the returned reference is good only as long as `doc` lives.
  auto* root = new TiXmlElement(kRootName);
  doc.LinkEndChild(root);
  const std::string now = seam::ask_else(xml_hooks().now_text, "XmlHooks::now_text",
                                         [&] { return local_time_text(); });
  add_text(*root, "Date", now + "\n");
  add_text(*root, "Tavix_Version", kVersionText);
  return *root;
}

// Where a loaded document's content is.
const TiXmlNode& content_of(const TiXmlDocument& doc) {
  // Both results are nodes with the same FirstChildElement call, so the loaders needn't know which
  // of the two file shapes they were given.
  const TiXmlElement* root = doc.FirstChildElement(kRootName);
  return root != nullptr ? static_cast<const TiXmlNode&>(*root) : doc;
}

// Writes the document whole, through a temporary file and a rename. The
// error text when it could not.
std::optional<std::string> write_document(const TiXmlDocument& doc, const std::string& path) {
  // An error already held by the document stops the save before the file is touched.
  if (doc.Error()) return std::string(doc.ErrorDesc());
  TiXmlPrinter printer;
  printer.SetIndent("    ");
  doc.Accept(&printer);
  // This string must live until the write is done, since `bytes` only points into it.
  const std::string text = printer.Str();
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (std::error_code ec = write_file_atomic(path, bytes)) return ec.message();
  return std::nullopt;
}

// Loads a file; the error text when it cannot be read or parsed.
std::optional<std::string> load_document(TiXmlDocument& doc, const std::string& path) {
  std::vector<std::uint8_t> bytes;
  // Read errors and parse errors come back in the same form, so a caller has one failure to
  // handle. The parser copies what it needs into the nodes, so `text` may go when this returns.
  if (std::error_code ec = read_file_bytes(path, bytes)) return ec.message();
  const std::string text = xml_parser_text(bytes);
  doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (doc.Error()) return std::string(doc.ErrorDesc());
  return std::nullopt;
}

// GetText gives null when the element is empty or its first child isn't text; that reads as an
// empty string. Longer text is cut to the same limit as names.
std::string text_of(const TiXmlElement& e) {
  const char* t = e.GetText();
  return t != nullptr ? std::string(t).substr(0, kXmlNameMax) : std::string();
}

// An attribute that begins with "True" (any case); absent counts as false.
bool true_attribute(const TiXmlElement& e, const char* name) {
  // The length is tested first because the view takes four characters without looking for the end.
  // "TRUE" and "Truely" count as true, "Tru" and "1" as false.
  const char* v = e.Attribute(name);
  return v != nullptr && std::strlen(v) >= 4 && iequals(std::string_view(v, 4), "True");
}

// An empty value is written as the word NoValue, so the element always holds some text.
std::string param_text(const KineParamValue& v) {
  std::string t = kine_param_to_text(v);
  return t.empty() ? "NoValue" : t;
}

// These words have to remain ones that true_attribute can read back.
const char* yes_no(bool on) { return on ? "True" : "False"; }

// Shows the saved message, or says why the file was not saved.
bool report_save(const std::optional<std::string>& error, const std::string& path, const char* saved_fmt,
                 std::chrono::steady_clock::time_point t0) {
  // The error formats take the path and then the error; `saved_fmt` is given the path alone and
  // must have exactly one %s.
  if (error) {
    log_error("Could not save XML file %s. Error='%s'\n", path.c_str(), error->c_str());
    storage_error_box("Could not save XML file %s. Error='%s'\n", path.c_str(), error->c_str());
    return false;
  }
  storage_inform_box(saved_fmt, path.c_str());
  log_info("Saving out XML file took %4.3f seconds\n", seconds_since(t0));
  return true;
}

// A null list writes no children, but the caller still links the empty parent element.
void save_items(TiXmlElement& parent, const std::vector<LayoutItem>* items, bool with_on_top) {
  if (items == nullptr) return;
  // Entry 0 is neither saved here nor set by load_items; both loops start at 1 and must stay
  // alike.
  for (size_t i = 1; i < items->size(); ++i) {
    auto* e = new TiXmlElement(xml_name((*items)[i].label));
    if (with_on_top) e->SetAttribute("OnTop", yes_no((*items)[i].on_top));
    e->SetAttribute("Show", yes_no((*items)[i].show));
    parent.LinkEndChild(e);
  }
}

// Items without an element in the file keep their state. An element that lacks an attribute is
// different: the attribute reads as false, so the item is switched off.
void load_items(const TiXmlElement* parent, std::vector<LayoutItem>* items, bool with_on_top) {
  if (parent == nullptr || items == nullptr) return;
  // Made before the loops, as each name is compared with every child element of the file.
  const std::vector<std::string> names = element_names(*items, [](const LayoutItem& item) -> const std::string& { return item.label; });
  for (const TiXmlElement* c = parent->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    for (size_t i = 1; i < items->size(); ++i) {
      // In the numeric layouts the search goes on after a match, so all items whose labels give
      // the same element name get the same flags. If the file repeats an element, the last one
      // wins.
      if (!same_name(names[i], c->Value())) continue;
      (*items)[i].show = true_attribute(*c, "Show");
      if (with_on_top) {
        (*items)[i].on_top = true_attribute(*c, "OnTop");
      } else {
        break;  // side-menu entries: the first of that name
      }
    }
  }
}

}  // namespace

// Returns the bytes followed by kXmlParserPad zero bytes, so a parser that looks a little past the
// end of the text still reads memory of this string. The reserve covers both parts in one
// allocation.
std::string xml_parser_text(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() + kXmlParserPad);
  text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  text.append(kXmlParserPad, '\0');
  return text;
}

// The layout is close to that of ctime but has no newline; start_document adds one. With English
// day and month names the text takes 24 characters, which fits the buffer with its terminator.
std::string local_time_text() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%a %b %d %H:%M:%S %Y", &tm);
  return buf;
}

// The object is made on first use, so the hooks can be set even while other static objects are
// being built. Resetting assigns to the same object, so references taken earlier stay valid but
// then see empty hooks.
XmlHooks& xml_hooks() {
  static XmlHooks h;
  return h;
}
void reset_xml_hooks() { xml_hooks() = XmlHooks{}; }

// Turns a label into a legal element name: separators are dropped and other characters not allowed
// become "_". "Max Speed (ft/s)" gives "MaxSpeed_fts_". Different labels can give one name, as "A
// B" and "A+B" both give "AB", and the loaders have to allow for that.
std::string xml_name(std::string_view label) {
  std::string out;
  // The cut is made on the label, before characters are dropped, so labels that differ only after
  // the limit give the same name.
  for (char c : label.substr(0, kXmlNameMax)) {
    if (c == '\0') break;
    if (c == ' ' || c == '+' || c == ',' || c == '\\' || c == '/') continue;
    out += name_char(static_cast<unsigned char>(c)) ? c : '_';
  }
  // A name may not begin with a digit, "-" or ".", so "2nd Axis" becomes "_2ndAxis". A label with
  // nothing left becomes "_". The added character can make the name one longer than the limit,
  // which same_name then ignores.
  if (out.empty() || !name_start(static_cast<unsigned char>(out[0]))) out.insert(out.begin(), '_');
  return out;
}

// ---- screen layout

bool save_layout_xml() {
  // Without the hook there is nothing to save, and false is returned with no message.
  if (!xml_hooks().screen_layout) return false;
  const auto t0 = std::chrono::steady_clock::now();
  // The layout holds pointers to the live values, and any of them may be null.
  const ScreenLayout l = xml_hooks().screen_layout();
  const std::string path = config_path("Layout.xml");
  TiXmlDocument doc;
  TiXmlElement& top = start_document(doc, "Tavix Numeric Layout Data!");
  // The file holds the value less 10600, and load_layout_xml adds it again: 10603 is saved as "3"
  // and loads as 10603. Both places must use the same number.
  if (l.run_control_bar != nullptr) add_text(top, "RunControlBar", std::to_string(*l.run_control_bar - 10600));
  auto* n1 = new TiXmlElement("NumericLayout1");
  save_items(*n1, l.numeric_layout1, true);
  top.LinkEndChild(n1);
  auto* n2 = new TiXmlElement("NumericLayout2");
  save_items(*n2, l.numeric_layout2, true);
  top.LinkEndChild(n2);
  auto* fc = new TiXmlElement("ShowFootageCounters");
  // With no counter setting the element is still written, with the value 0.
  fc->SetAttribute("Value", l.footage_counters != nullptr ? *l.footage_counters : 0);
  top.LinkEndChild(fc);
  auto* side = new TiXmlElement("SideMenuBars");
  save_items(*side, l.side_menu, false);
  top.LinkEndChild(side);
  const auto error = write_document(doc, path);
  if (error) {
    log_error("Could not Save Layout XML file %s. Error='%s'\n", path.c_str(), error->c_str());
    storage_error_box("Could not Save Layout XML file %s. Error='%s'\n", path.c_str(), error->c_str());
    return false;
  }
  storage_inform_box("Saved the Screen Layout to XML file\n %s", path.c_str());
  log_info("Saving out XML file took %4.3f seconds\n", seconds_since(t0));
  return true;
}

// A file that can't be loaded is only logged here; unlike the other loaders, this one shows no
// error box.
bool load_layout_xml() {
  if (!xml_hooks().screen_layout) return false;
  const ScreenLayout l = xml_hooks().screen_layout();
  const std::string path = config_path("Layout.xml");
  TiXmlDocument doc;
  if (auto error = load_document(doc, path)) {
    log_error("Could not load %s. Error='%s'. Skipping load.\n", path.c_str(), error->c_str());
    return false;
  }
  const TiXmlNode& top = content_of(doc);
  if (const TiXmlElement* bar = top.FirstChildElement("RunControlBar"); bar != nullptr && l.run_control_bar) {
    // An empty element leaves the current bar alone. Text that doesn't start with a number reads
    // as 0 and so gives 10600.
    if (const char* t = bar->GetText()) *l.run_control_bar = std::atoi(t) + 10600;
  }
  load_items(top.FirstChildElement("NumericLayout1"), l.numeric_layout1, true);
  load_items(top.FirstChildElement("NumericLayout2"), l.numeric_layout2, true);
  load_items(top.FirstChildElement("SideMenuBars"), l.side_menu, false);
  if (const TiXmlElement* fc = top.FirstChildElement("ShowFootageCounters"); fc != nullptr && l.footage_counters) {
    // A missing element keeps the current setting, but an element without the attribute sets it to
    // 0.
    const char* v = fc->Attribute("Value");
    *l.footage_counters = v != nullptr ? std::atoi(v) : 0;
  }
  return true;
}

// ---- axes

namespace {

// The element name of each axis setting, in table order. Made once: the
// table never changes.
const std::vector<std::string>& axis_element_names() {
  // The names stop at the End entry and skip nothing before it, so names[i] always belongs to
  // axis_resources()[i]. Saving and the map below rely on this.
  static const auto names = [] {
    std::vector<std::string> list;
    for (const ResourceEntry& e : axis_resources()) {
      if (e.type == ResourceType::End) break;
      list.push_back(xml_name(e.name));
    }
    return list;
  }();
  return names;
}

// The axis settings by their element name as same_name compares it
// (several settings may share one), in table order.
const std::unordered_map<std::string, std::vector<const ResourceEntry*>>& axis_settings_by_element() {
  // The map points straight at the table's entries, which is sound because the table stays in
  // place for the whole run.
  static const auto settings = [] {
    std::unordered_map<std::string, std::vector<const ResourceEntry*>> map;
    const std::vector<std::string>& names = axis_element_names();
    // Settings with one key collect in a list instead of replacing each other, so a load can reach
    // them all.
    for (std::size_t i = 0; i < names.size(); ++i) map[name_key(names[i])].push_back(&axis_resources()[i]);
    return map;
  }();
  return settings;
}

}  // namespace

// Turning a setting into text takes only its table entry, not a record, so each axis is first
// copied into the shared template and its settings are read from there. Nothing else may use the
// template until the old contents are put back.
bool save_axes_xml() {
  XmlHooks& h = xml_hooks();
  if (!h.soft_axes || !h.axis_record) return false;
  const auto t0 = std::chrono::steady_clock::now();
  const std::string path = config_path("Axes.Xml");
  AxisRecord& tmpl = axis_template();
  const AxisRecord saved = tmpl;
  TiXmlDocument doc;
  TiXmlElement& top = start_document(doc, "Tavix Axes Data!");
  auto* axes = new TiXmlElement("Axes");
  for (int a = 0; a < h.soft_axes(); ++a) {
    const std::optional<AxisRecord> rec = h.axis_record(a);
    // An axis without a record is left out, but the others keep their numbers: the axis at index 2
    // is titled "Axis 3" even if index 1 is missing.
    if (!rec) continue;
    tmpl = *rec;
    auto* axis = new TiXmlElement("Axis");
    axis->SetAttribute("title", "Axis " + std::to_string(a + 1));
    const std::vector<std::string>& names = axis_element_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::string text = resource_to_text(axis_resources()[i]);
      add_text(*axis, names[i], text.empty() ? "NoValue" : text);
    }
    axes->LinkEndChild(axis);
  }
  top.LinkEndChild(axes);
  // Put back before the write, so the template is restored whether or not the file can be saved.
  tmpl = saved;
  return report_save(write_document(doc, path), path, "Saved the Configurations to XML file\n %s", t0);
}

// Each axis is built in the template and then stored under the axis found by its name, so neither
// the order in the file nor the title attribute decides where it goes. True means the file was
// read, even if no axis matched.
bool load_axes_xml() {
  XmlHooks& h = xml_hooks();
  const std::string path = config_path("Axes.Xml");
  AxisRecord& tmpl = axis_template();
  // The early returns below needn't restore this, since the template is first changed in the axis
  // loop.
  const AxisRecord saved = tmpl;
  TiXmlDocument doc;
  if (auto error = load_document(doc, path)) {
    log_error("Could not load %s. Error='%s'. Skipping.\n", path.c_str(), error->c_str());
    storage_error_box("Could not load %s. Error='%s'. Skipping.\n", path.c_str(), error->c_str());
    return false;
  }
  const TiXmlElement* axes = content_of(doc).FirstChildElement("Axes");
  if (axes == nullptr) {
    log_error("Axes.xml file not correctly formatted No Axes Tag\n");
    storage_error_box("Axes.xml file not correctly formatted No Axes Tag\n");
    return false;
  }
  const auto t0 = std::chrono::steady_clock::now();
  const auto& settings = axis_settings_by_element();
  for (const TiXmlElement* axis = axes->FirstChildElement("Axis"); axis != nullptr;
       axis = axis->NextSiblingElement("Axis")) {
    for (const TiXmlElement* c = axis->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
      // Elements that match no setting are passed over, so a file with extra elements still loads.
      const auto found = settings.find(name_key(c->Value()));
      if (found == settings.end()) continue;
      // Saving wrote one element for each setting, under a shared name where labels collide; on
      // loading, each such element sets all the settings of that name.
      for (const ResourceEntry* e : found->second) (void)set_resource_from_text(*e, text_of(*c));
    }
    // The name is read only after the axis's settings are in the template, as it comes from the
    // file with them. strnlen bounds the read for a name that fills its field with no terminator.
    const char* raw = reinterpret_cast<const char*>(tmpl.data() + kAxisNameOffset);
    const std::string name(raw, strnlen(raw, kAxisNameSize));
    // The fallback -1 means no such axis, and the axis is then skipped.
    const int index = seam::ask(h.find_axis, "XmlHooks::find_axis", -1, name);
    if (index < 0 || !h.store_axis) continue;
    // The axis is stored from a copy, so the index goes into that record and not into the
    // template.
    AxisRecord rec = tmpl;
    const std::int32_t id = index;
    // The first four bytes of the record take the index found here, whatever number they held
    // before. The log line shows it counted from 1.
    std::memcpy(rec.data(), &id, sizeof id);
    h.store_axis(index, rec);
    log_info("Downloading Axis %s id %d from xml file\n", name.c_str(), index + 1);
  }
  log_info("Reading in XML file took %4.3f seconds\n", seconds_since(t0));
  // Gives the template back its contents from before the load, in place of the last axis read.
  tmpl = saved;
  return true;
}

// ---- kinematics

bool save_kinematics_xml() {
  // Parameters are written in the order the hook gives them, and load_kinematics_xml expects the
  // model to be the first of them.
  XmlHooks& h = xml_hooks();
  if (!h.kine_params) return false;
  const auto t0 = std::chrono::steady_clock::now();
  const std::string path = config_path("Kinematics.Xml");
  TiXmlDocument doc;
  TiXmlElement& top = start_document(doc, "Tavix Kinematics Data!");
  auto* kin = new TiXmlElement("Kinematics");
  for (const XmlParam& p : h.kine_params()) add_text(*kin, xml_name(p.label), param_text(p.value));
  top.LinkEndChild(kin);
  return report_save(write_document(doc, path), path, "Saved the Configurations to XML file\n %s", t0);
}

bool load_kinematics_xml() {
  XmlHooks& h = xml_hooks();
  if (!h.kine_params) return false;
  const auto t0 = std::chrono::steady_clock::now();
  const std::string path = config_path("Kinematics.Xml");
  TiXmlDocument doc;
  if (auto error = load_document(doc, path)) {
    log_error("Could not load %s. Error='%s'. Skipping Load.\n", path.c_str(), error->c_str());
    storage_error_box("Could not load %s. Error='%s'. Skipping Load.\n", path.c_str(), error->c_str());
    return false;
  }
  const TiXmlElement* kin = content_of(doc).FirstChildElement("Kinematics");
  if (kin == nullptr) {
    log_error("Kinematics.xml file not correctly formatted No Kinematics Tag\n");
    storage_error_box("Kinematics.xml file not correctly formatted No Kinematics Tag\n");
    return false;
  }
  // Each entry's value is the target that the second pass writes to, so this list must come from
  // the running settings.
  const std::vector<XmlParam> params = h.kine_params();
  // params[0] is used next, so an empty list has to end the load here.
  if (params.empty()) return false;
  // The model comes first: a file for another model leaves every parameter
  // as it is, those after the model element included.
  const std::string model_name = xml_name(params[0].label);
  // This pass only checks the model and changes nothing. The first element with the model's name
  // decides; a file without one goes on to the second pass.
  for (const TiXmlElement* c = kin->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    if (!same_name(model_name, c->Value())) continue;
    // Compared as numbers: with model 3 running, "3" passes and "4" ends the load. Text that isn't
    // a number counts as 0.
    const int file_model = std::atoi(text_of(*c).c_str());
    const int current = seam::ask(h.kine_model, "XmlHooks::kine_model", 0);
    if (file_model != current) {
      // Where no name can be had from the hook, the message shows the model number instead.
      const std::string a = seam::ask_else(h.kine_model_name, "XmlHooks::kine_model_name",
                                           [&] { return std::to_string(file_model); }, file_model);
      const std::string b = seam::ask_else(h.kine_model_name, "XmlHooks::kine_model_name",
                                           [&] { return std::to_string(current); }, current);
      log_error("This kinematics file is for kinemodel %s, \nbut we are using %s - Data will not be used", a.c_str(),
                b.c_str());
      storage_error_box("This kinematics file is for kinemodel %s, \nbut we are using %s - Data will not be used",
                        a.c_str(), b.c_str());
      return false;
    }
    break;
  }
  bool matched = false;
  const std::vector<std::string> names = element_names(params, [](const XmlParam& p) -> const std::string& { return p.label; });
  for (const TiXmlElement* c = kin->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    // There is no break after a match, so parameters that share an element name all receive its
    // text.
    for (size_t i = 0; i < params.size(); ++i) {
      if (!same_name(names[i], c->Value())) continue;
      // The model itself is never set from the file; its element only records that the file named
      // the running model.
      if (i == 0) {
        matched = true;
      } else {
        (void)set_kine_param_from_text(params[i].value, text_of(*c));
      }
    }
  }
  // Run once, after all parameters are set, so it works on the complete set. A file without a
  // model element sets its parameters but doesn't start this step.
  if (matched) seam::run(h.redownload_kinematics, "XmlHooks::redownload_kinematics");
  log_info("Reading in Kinematics XML file took %4.3f seconds\n", seconds_since(t0));
  return true;
}

// ---- spin rig

namespace {

// The texts that differ between the forms. `saved` is a format for the path, `load_error` one for
// the path and then the error, and `no_root` is printed as plain text.
struct FormInfo {
  const char* root;
  const char* saved;
  const char* load_error;
  const char* no_root;
};
FormInfo form_info(SpinRigForm f) {
  switch (f) {
    case SpinRigForm::Spin:
      return {"Spin", "Saved the Spin settings to XML file\n %s", "Could not load %s. Error='%s'. Skipping Load.\n",
              "SpinRig xml file not correctly formatted. No Spin tag\n"};
    case SpinRigForm::Lift:
      return {"Lift", "Saved the Lift settings to XML file\n %s", "Could not load %s. Error='%s'. Skipping Load.\n",
              "SpinRig xml file not correctly formatted. No Lift tag\n"};
    // Whole leaves the switch and takes the return below it, which also gives every path through
    // the function a result.
    case SpinRigForm::Whole: break;
  }
  return {"SpinRig", "Saved the SpinRig configuration to XML file\n %s", "Could not load %s. Error='%s'.\n",
          "SpinRig xml file not correctly formatted. No SpinRig tag\n"};
}

// `fmt` must hold one integer conversion. With "Height%02d" the entries become Height00, Height01
// and so on; from 100 the number simply takes three digits.
void add_list(TiXmlElement& root, const char* fmt, const std::vector<std::string>& list) {
  for (size_t n = 0; n < list.size(); ++n) {
    char name[32];
    std::snprintf(name, sizeof name, fmt, static_cast<int>(n));
    add_text(root, name, list[n]);
  }
}

}  // namespace

// The form picks the lists as well as the root: Spin writes the spin angles, Lift the lift angles
// and heights, and Whole all three. The tests are written as "not the other form" so that Whole
// passes both.
bool save_spinrig_xml(SpinRigForm form, const std::string& path, const std::vector<XmlParam>& params,
                      const SpinRigLists& lists) {
  const auto t0 = std::chrono::steady_clock::now();
  const FormInfo info = form_info(form);
  TiXmlDocument doc;
  TiXmlElement& top = start_document(doc, "Tavix SpinRig Data!");
  auto* root = new TiXmlElement(info.root);
  for (const XmlParam& p : params) add_text(*root, xml_name(p.label), param_text(p.value));
  if (form != SpinRigForm::Lift) add_list(*root, "SpinAngle%02d", lists.spin_angles);
  if (form != SpinRigForm::Spin) {
    add_list(*root, "LiftAngle%02d", lists.lift_angles);
    add_list(*root, "Height%02d", lists.heights);
  }
  top.LinkEndChild(root);
  return report_save(write_document(doc, path), path, info.saved, t0);
}

// Parameters are written through `params`, and the lists are rebuilt from the file. The form must
// be the one the file was saved with, since the root element is looked up by it.
bool load_spinrig_xml(SpinRigForm form, const std::string& path, const std::vector<XmlParam>& params,
                      SpinRigLists& lists) {
  const FormInfo info = form_info(form);
  TiXmlDocument doc;
  if (auto error = load_document(doc, path)) {
    log_error(info.load_error, path.c_str(), error->c_str());
    storage_error_box(info.load_error, path.c_str(), error->c_str());
    return false;
  }
  const TiXmlElement* root = content_of(doc).FirstChildElement(info.root);
  if (root == nullptr) {
    log_error("%s", info.no_root);
    storage_error_box("%s", info.no_root);
    return false;
  }
  // Cleared only once the file has parsed and its root is found, so a failed load leaves the lists
  // as they were. Lists outside this form are never touched.
  if (form != SpinRigForm::Lift) lists.spin_angles.clear();
  if (form != SpinRigForm::Spin) {
    lists.lift_angles.clear();
    lists.heights.clear();
  }
  const std::vector<std::string> names = element_names(params, [](const XmlParam& p) -> const std::string& { return p.label; });
  for (const TiXmlElement* c = root->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    const std::string name = c->Value();
    // Taken whole here, not through text_of, so values longer than the name limit aren't cut.
    const char* raw = c->GetText();
    const std::string text = raw != nullptr ? raw : "";
    for (size_t i = 0; i < params.size(); ++i) {
      // Only the first parameter of that name is set, unlike in load_kinematics_xml.
      if (same_name(names[i], name)) {
        (void)set_kine_param_from_text(params[i].value, text);
        break;
      }
    }
    // List entries are known by a part of their name, with case, and are added in file order. The
    // number in the name isn't read, so SpinAngle05 standing first becomes entry 0.
    if (form != SpinRigForm::Lift && name.find("SpinAngle") != std::string::npos) lists.spin_angles.push_back(text);
    if (form != SpinRigForm::Spin && name.find("LiftAngle") != std::string::npos) lists.lift_angles.push_back(text);
    if (form != SpinRigForm::Spin && name.find("Height") != std::string::npos) lists.heights.push_back(text);
  }
  return true;
}

// ---- the main menu's default settings

void read_default_setups(int id) {
  // The results are dropped here because the load functions report read and format errors
  // themselves.
  if (id == 171) {
    (void)load_axes_xml();
  } else if (id == 174) {
    (void)load_kinematics_xml();
  } else {
    storage_inform_box("Function Read Default settings %d not implemented.", id);
  }
}

void save_default_configs(int id) {
  // Each save id is 20 below the id that reads the same file: 151 and 171 for the axes, 154 and
  // 174 for the kinematics.
  if (id == 151) {
    (void)save_axes_xml();
  } else if (id == 154) {
    (void)save_kinematics_xml();
  } else {
    storage_inform_box("Function Save Default settings %d not implemented.", id);
  }
}

}  // namespace tavix::storage
