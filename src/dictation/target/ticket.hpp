#pragma once
// The capture request and its answer, the ticket that later requests name the captured field by.

#include <cstdint>
#include <optional>
#include <string>

#include "dictation/apps/category.hpp"
#include "models/codec.hpp"

namespace dictation::target {

// What a captured field is for: dictated text, or a voice edit of its selection.
enum class Purpose : uint8_t { dictate, edit };

constexpr models::json::EnumTable<Purpose, 2> spellings(Purpose) {
  return {{{Purpose::dictate, "dictate"}, {Purpose::edit, "edit"}}};
}

// The body of a capture: the purpose alone, dictate when absent.
struct CaptureRequest {
  Purpose purpose = Purpose::dictate;

  bool operator==(const CaptureRequest&) const = default;
  static models::json::Read<CaptureRequest> from_json(const models::json::Value& v,
                                                      const std::string& path);
};

constexpr auto fields(models::json::Of<CaptureRequest>) {
  namespace json = models::json;
  using R = CaptureRequest;
  std::tuple members{json::defaulted("purpose", &R::purpose)};
  return json::record<R>(json::UnknownKeys::refuse_naming, members);
}

// How the text will go in: written through accessibility, or pasted.
enum class Tier : uint8_t { direct, paste };

constexpr models::json::EnumTable<Tier, 2> spellings(Tier) {
  return {{{Tier::direct, "direct"}, {Tier::paste, "paste"}}};
}

inline constexpr uint64_t kTicketLifetimeMs = 1'500'000;

// Sent as a reply, so its members go out sorted by name (`json::write<json::Sorted>`).
struct TargetTicket {
  std::string target_id;  // a version-4 UUID, lower case with hyphens
  uint64_t expires_in_ms = kTicketLifetimeMs;
  apps::Category category = apps::Category::other;
  std::optional<std::string> app;  // the bundle identifier, left out when unknown
  Tier tier = Tier::direct;
  bool has_selection = false;  // a selected text was captured and is not empty

  bool operator==(const TargetTicket&) const = default;
};

constexpr auto fields(models::json::Of<TargetTicket>) {
  namespace json = models::json;
  using R = TargetTicket;
  std::tuple members{
      json::required("targetId", &R::target_id), json::required("expiresInMs", &R::expires_in_ms),
      json::required("category", &R::category),  json::optional("app", &R::app),
      json::required("tier", &R::tier),          json::required("hasSelection", &R::has_selection),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

}  // namespace dictation::target
