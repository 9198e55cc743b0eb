#pragma once
// Calls through a seam: a std::function member by which one part of a
// program reaches another that this build may not hold. An empty member is
// never skipped quietly: the call logs "<what> is not part of this build"
// (log level 5) the first time this run meets it, and answers the caller's
// not-built value. `what` names the member as "Struct::member", or the step
// the caller was about to take.
//
// Any thread.

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavix::seam {

// Logs "<what> is not part of this build" once per run for each `what`.
void not_built(std::string_view what);
// Forgets what was logged, as a new run starts with nothing said.
void reset_reports();

// Calls f, leaving any answer; an empty f is reported.
template <typename R, typename... P, typename... A>
void run(const std::function<R(P...)>& f, std::string_view what, A&&... args) {
  if (!f) {
    not_built(what);
    return;
  }
  (void)f(std::forward<A>(args)...);
}

// f's answer; an empty f is reported and answers `absent`.
template <typename R, typename... P, typename... A>
R ask(const std::function<R(P...)>& f, std::string_view what, std::type_identity_t<R> absent, A&&... args) {
  if (!f) {
    not_built(what);
    return absent;
  }
  return f(std::forward<A>(args)...);
}

// f's answer; an empty f is reported and answers what `otherwise()` gives,
// for a not-built answer that must only be worked out when it is needed.
template <typename R, typename... P, typename O, typename... A>
R ask_else(const std::function<R(P...)>& f, std::string_view what, O&& otherwise, A&&... args) {
  if (!f) {
    not_built(what);
    return otherwise();
  }
  return f(std::forward<A>(args)...);
}

// Whether f is there; an empty f is reported. For callers that test before
// they gather what the call needs.
template <typename F>
bool built(const std::function<F>& f, std::string_view what) {
  if (!f) not_built(what);
  return static_cast<bool>(f);
}

// What a program's composition put in each seam: one line a member,
// "Struct::member filled" or "Struct::member empty", so a seam left empty is
// a visible line in a reviewed list.
class SeamList {
 public:
  template <typename F>
  void add(std::string_view owner, std::string_view member, const std::function<F>& f) {
    add_state(owner, member, static_cast<bool>(f));
  }
  void add_pointer(std::string_view owner, std::string_view member, const void* p) {
    add_state(owner, member, p != nullptr);
  }
  void add_state(std::string_view owner, std::string_view member, bool filled);
  // The lines sorted, each ending in a newline.
  std::string text() const;

 private:
  std::vector<std::string> lines_;
};

// Writes the list whole to `path` (through a temporary name, so a reader
// never sees half of it); false when it could not be written.
bool write_seam_list(const SeamList& list, const std::string& path);

}  // namespace tavix::seam
