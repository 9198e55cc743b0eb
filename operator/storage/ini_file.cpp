/*
 * Loads the main settings from a key-line text file and writes changed values back while keeping
 * the rest of the file as its user left it. Reading applies the defaults first and then lets the
 * file override them, so a key missing from the file never keeps a stale value. Saving goes
 * through the lines once, rewriting those whose key is bound to a variable, and then appends
 * settings that are not named in the file and whose text differs from the default's. Both
 * directions work on the variables behind the ResourceIndex, and the default comparison changes
 * them for a moment.
 */
#include "operator/storage/ini_file.h"

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/log.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/storage/text_lines.h"

namespace tavix::storage {
namespace {

// Copies `from` to `to`, replacing it; false when the copy fails.
bool copy_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) log_error("Could not copy %s to %s: %s\n", from.c_str(), to.c_str(), ec.message().c_str());
  return !ec;
}

// The value text a rewritten key line carries.
std::string current_text(const ResourceEntry& e) {
  switch (e.type) {
    case ResourceType::Bool:
      return resource_bool(e) ? "TRUE" : "FALSE";
    case ResourceType::Int: {
      // A value within the option list is written as its option's name, otherwise as a number.
      // With 4 in Hardware the line reads "Intime"; a value outside the list still keeps its
      // number this way.
      std::int32_t v = resource_int(e);
      if (e.count > 0 && v >= 0 && v < e.count && e.options[static_cast<std::size_t>(v)] != nullptr)
        return e.options[static_cast<std::size_t>(v)];
      return std::to_string(v);
    }
    case ResourceType::Float: {
      char buf[64];
      // Pads to ten characters, so 25 becomes " 25.000000" with a leading space. The longest float
      // takes 47 characters with its sign, which fits the buffer.
      std::snprintf(buf, sizeof buf, "%10.6f", static_cast<double>(resource_float(e)));
      return buf;
    }
    default:
      return resource_text(e);
  }
}

// Whether current_text gives another text for the entry's default than for
// its value: the default is put in the variable for the moment, and the
// value is put back.
bool differs_from_default(const ResourceIndex& index, const ResourceEntry& e) {
  // Shared by all value types: `value` reads the variable and `put_back` restores it. Both ways
  // out must call put_back, or the setting would be left at its default.
  const auto probe = [&](const auto& now, auto value, auto put_back) {
    index.apply_default(e);
    if (value() == now) {  // equal values give equal texts
      put_back(now);
      return false;
    }
    // The default's text has to be taken before put_back and the value's text after it. A float
    // one step above 0.75 differs as a number, but both print as 0.750000, so it does not count as
    // changed.
    const std::string def = current_text(e);
    put_back(now);
    return def != current_text(e);
  };
  switch (e.type) {
    case ResourceType::Bool:
      return probe(resource_bool(e), [&e] { return resource_bool(e); }, [&e](bool v) { set_resource_bool(e, v); });
    case ResourceType::Int:
      return probe(resource_int(e), [&e] { return resource_int(e); },
                   [&e](std::int32_t v) { set_resource_int(e, v); });
    case ResourceType::Float:
      return probe(resource_float(e), [&e] { return resource_float(e); },
                   [&e](float v) { set_resource_float(e, v); });
    default:
      return probe(resource_text(e), [&e] { return resource_text(e); },
                   [&e](const std::string& v) { set_resource_text(e, v); });
  }
}

bool is_single(const ResourceEntry& e) {
  return e.type != ResourceType::IntArray && e.type != ResourceType::FloatArray &&
         e.type != ResourceType::End;
}

// The key of a "*key: value" line, or empty.
std::string key_of(const std::string& line) {
  if (line.empty() || line[0] != '*') return {};
  // A space does not end the key, so "*include extra.ini" gives "include extra.ini" as its key.
  // That is why the caller tests for includes by prefix.
  std::size_t i = 1;
  while (i < line.size() && std::string_view("?;:\"!|\t").find(line[i]) == std::string_view::npos) ++i;
  return line.substr(1, i - 1);
}

}  // namespace

// Tries three places in turn, each one only when the stream is still not open. A successful open
// clears the stream's failed state, so the later tests skip the remaining fallbacks.
std::int16_t read_main_ini() {
  const ResourceIndex& index = main_resource_index();
  index.apply_defaults();
  const std::string& home = home_folder();
  std::filesystem::path path = find_path_nocase(home.empty() ? "." : home, "Tavix.ini");
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::filesystem::path old = find_path_nocase(home.empty() ? "." : home, "Tavix5.ini");
    if (std::ifstream(old).good()) {
      log_info("Tavix.ini not found, found Tavix5.ini, copying to Tavix.ini\n");
      if (copy_over(old, path)) in.open(path, std::ios::binary);
    }
  }
  if (!in) {
    std::filesystem::path nt = find_path_nocase(".", "TavixNT.ini");
    if (std::ifstream(nt).good()) {
      log_info("Tavix.ini not found, found TavixNT.ini, copying to Tavix.ini\n");
      std::filesystem::path here = find_path_nocase(".", "Tavix.ini");
      if (copy_over(nt, here)) in.open(here, std::ios::binary);
    }
  }
  if (!in) {
    log_error("Resource file Tavix.ini could not be opened - does not exist?");
    return -1;
  }
  return read_resources(in, index, "Tavix.ini", 0, home.empty() ? "." : home);
}

bool update_resource_file(const std::filesystem::path& path, const ResourceIndex& index) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string raw;
  std::string line_end;
  // The file keeps the line ends it was written with (the first one found).
  std::string eol;
  // A file that cannot be opened gives no lines, and the output then consists of the appended
  // settings. Line ends are stripped here and put back as `eol`, so a file with mixed ends comes
  // out with the first kind throughout.
  while (in && read_raw_line(in, raw, &line_end)) {
    if (eol.empty()) eol = line_end;
    lines.push_back(raw);
  }
  if (eol.empty()) eol = "\n";
  std::set<const ResourceEntry*> written;
  std::ostringstream out;
  for (const std::string& line : lines) {
    std::string key = key_of(line);
    const ResourceEntry* e = key.empty() ? nullptr : index.find(key);
    // Array entries are left alone because current_text gives a single value.
    if (e == nullptr || !is_single(*e) || istarts_with(key, "include")) {
      out << line << eol;
      continue;
    }
    // Keep a trailing comment (after ";" or another value end) as it stood.
    std::size_t sep = 1 + key.size();
    // The search starts behind the key's own separator. In "*Hardware: None ; none here" the
    // separator is at 9 and the ";" at 16, so the tail becomes " ; none here" and the old value is
    // dropped.
    std::size_t end = line.find_first_of("?;\"!|", sep < line.size() ? sep + 1 : line.size());
    std::string tail = end == std::string::npos ? std::string() : " " + line.substr(end);
    out << '*' << key << ":\t\t" << current_text(*e) << tail << eol;
    written.insert(e);
  }
  // Settings changed away from their default but not named in the file.
  for (const ResourceEntry& e : index.table().first(static_cast<std::size_t>(index.size()))) {
    if (!is_single(e) || e.type == ResourceType::OwnedText || written.count(&e)) continue;
    if (!index.is_first_of_name(e)) continue;  // a second entry of the same key
    bool duplicate_binding = false;
    // Two keys can be bound to one variable. When one of them is in the file it already carries
    // the value, and adding the other would set the variable twice.
    for (const ResourceEntry* w : written) duplicate_binding = duplicate_binding || w->variable == e.variable;
    if (duplicate_binding) continue;
    if (differs_from_default(index, e)) out << '*' << e.name << ":\t\t" << current_text(e) << eol;
  }
  return write_file_atomically(path, out.str());
}

bool save_main_ini() {
  const std::string& home = home_folder();
  // Saves to the home path that read_main_ini tries first, with the current folder standing in
  // when no home is set.
  return update_resource_file(find_path_nocase(home.empty() ? "." : home, "Tavix.ini"), main_resource_index());
}

}  // namespace tavix::storage
