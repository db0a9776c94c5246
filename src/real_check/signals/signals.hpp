#pragma once
// The local warning signs of a page: what the page reader saw turned into at most six short
// sentences, one per kind, sorted by kind. No model; the same page gives the same signs.

#include <optional>
#include <string>
#include <vector>

#include "models/codec.hpp"
#include "real_check/signals/text.hpp"

namespace real_check::signals {

namespace json = models::json;

struct PageText {
  std::string text;  // tidied by the reader, never empty
  bool pop_up = false;
  bool heading = false;
  bool operator==(const PageText&) const = default;
};

struct Page {
  std::string title;
  std::vector<PageText> texts;
  std::optional<std::string> address;
  bool secure_field = false;
};

enum class SignKind {
  address,
  lookalike,
  popup_phone,
  alarm,
  remote_access,
  gift_card,
  crypto,
  countdown,
  insecure,
  seen,
};
constexpr json::EnumTable<SignKind, 10> spellings(SignKind) {
  return {{{SignKind::address, "address"},
           {SignKind::lookalike, "lookalike"},
           {SignKind::popup_phone, "popup-phone"},
           {SignKind::alarm, "alarm"},
           {SignKind::remote_access, "remote-access"},
           {SignKind::gift_card, "gift-card"},
           {SignKind::crypto, "crypto"},
           {SignKind::countdown, "countdown"},
           {SignKind::insecure, "insecure"},
           {SignKind::seen, "seen"}}};
}

struct Sign {
  SignKind kind = SignKind::seen;
  std::string text;
  bool strong = false;

  static json::Read<Sign> from_json(const json::Value& v, const std::string& path = {});
  bool operator==(const Sign&) const = default;
};

constexpr auto fields(json::Of<Sign>) {
  using R = Sign;
  std::tuple members{
      json::required("kind", &R::kind),
      json::required("text", &R::text),
      json::defaulted("strong", &R::strong),
  };
  return json::record<R>(json::UnknownKeys::refuse, members)
      .expects("struct Sign")
      .or_array("Sign");
}

inline constexpr size_t kMaxSigns = 6;

std::vector<Sign> check(const Page& page);

}  // namespace real_check::signals
