#pragma once
// The lesson check: one probe of the front window of the app the user works in, from its
// accessibility tree alone. It never takes a picture, never calls a model and keeps nothing
// between probes but what `Lessons` holds for the life of the process.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace your_turn {

inline constexpr size_t kMaxAskChars = 160;
inline constexpr size_t kMaxRoleChars = 40;
inline constexpr std::string_view kInvalid = "Invalid lesson check.";
inline constexpr std::string_view kStopped = "The lesson check stopped.";

struct ProbeRequest {
  std::string target;
  std::string title;
  std::string toggle;
  static models::json::Read<ProbeRequest> from_json(const models::json::Value& v,
                                                    const std::string& path);
};

constexpr auto fields(models::json::Of<ProbeRequest>) {
  namespace json = models::json;
  using R = ProbeRequest;
  std::tuple members{json::defaulted("target", &R::target), json::defaulted("title", &R::title),
                     json::defaulted("toggle", &R::toggle)};
  return json::record<R>(json::UnknownKeys::refuse_naming, members).or_array("ProbeRequest");
}

enum class State { none, on, off };

struct Element {
  std::string role;
  std::string label;
  std::string help;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  State state = State::none;
};

struct ProbeTarget {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::string role;
  bool operator==(const ProbeTarget&) const = default;
};

constexpr auto fields(models::json::Of<ProbeTarget>) {
  namespace json = models::json;
  using R = ProbeTarget;
  std::tuple members{json::required("x", &R::x), json::required("y", &R::y),
                     json::required("width", &R::width), json::required("height", &R::height),
                     json::required("role", &R::role)};
  return json::record<R>(json::UnknownKeys::refuse, members);
}

struct ProbeResult {
  bool trusted = false;
  bool available = false;
  std::string window;
  std::string page;
  std::optional<std::string> focused_role;
  std::optional<ProbeTarget> target;
  std::optional<bool> title_matches;
  std::optional<bool> toggle;
  bool operator==(const ProbeResult&) const = default;
};

constexpr auto fields(models::json::Of<ProbeResult>) {
  namespace json = models::json;
  using R = ProbeResult;
  std::tuple members{
      json::required("trusted", &R::trusted),
      json::required("available", &R::available),
      json::defaulted("window", &R::window).omit_empty(),
      json::defaulted("page", &R::page).omit_empty(),
      json::optional("focusedRole", &R::focused_role),
      json::optional("target", &R::target),
      json::optional("titleMatches", &R::title_matches),
      json::optional("toggle", &R::toggle),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// What outlives a probe, for the life of the process: the apps whose web areas were switched on
// for reading (each once) and the two keys of the fingerprints, drawn when the first is made.
class Lessons {
 public:
  // Whether the app was not prepared yet; it counts as prepared from now on. `prepare` runs
  // under the lock, so that an app is switched on once even when probes run together.
  template <class F>
  bool prepare_once(int32_t pid, F prepare) {
    std::lock_guard lock(mu_);
    if (!prepared_.insert(pid).second) return false;
    prepare();
    return true;
  }

  // The fingerprint of the values: a keyed SipHash-1-3 of their count and the values, all as
  // little-endian 64-bit numbers, in 16 lower-case hexadecimal digits.
  std::string digest(const std::vector<uint64_t>& values);

 private:
  std::mutex mu_;
  std::set<int32_t> prepared_;
  std::once_flag keyed_;
  uint64_t k0_ = 0;
  uint64_t k1_ = 0;
};

models::Status validate(const ProbeRequest& request);

// The words of a text for matching: split at every character that is neither a letter nor a
// digit, lower-cased, the stop words dropped, in order with their repeats.
std::vector<std::string> words(std::string_view text);

std::optional<size_t> find(const std::vector<Element>& elements, std::string_view text,
                           const std::optional<std::vector<std::string_view>>& roles);

bool title_matches(std::string_view window_title, std::string_view lesson_title);

ProbeResult answer(const ProbeRequest& request, const std::vector<Element>& elements,
                   std::string_view window_title);

}  // namespace your_turn

namespace your_turn::native {

// One probe of the front window as it is now. Never fails. Blocks.
ProbeResult probe(const ProbeRequest& request, Lessons& lessons);

}  // namespace your_turn::native
