#pragma once
// The secret finder applied wherever screen text leaves the runtime: payment card numbers (Luhn),
// IBANs (ISO 13616 check) and one-time codes near a code word. `find` gives byte ranges of the
// UTF-8 text, sorted and without overlaps; `mask` puts a fixed marker in place of each.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/codec.hpp"

namespace look::redact {

enum class Kind : uint8_t { Card = 0, Iban = 1, Code = 2 };

struct Secret {
  size_t start = 0;
  size_t end = 0;
  Kind kind = Kind::Card;
  bool operator==(const Secret&) const = default;
};

struct Counts {
  uint64_t cards = 0;
  uint64_t ibans = 0;
  uint64_t codes = 0;

  void add(Kind kind);
  Counts& operator+=(const Counts& other);
  uint64_t total() const { return cards + ibans + codes; }
  bool operator==(const Counts&) const = default;
};

constexpr auto fields(models::json::Of<Counts>) {
  namespace json = models::json;
  using R = Counts;
  std::tuple members{
      json::required("cards", &R::cards),
      json::required("ibans", &R::ibans),
      json::required("codes", &R::codes),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

inline constexpr std::string_view kCardMarker = "[card number hidden]";
inline constexpr std::string_view kIbanMarker = "[IBAN hidden]";
inline constexpr std::string_view kCodeMarker = "[code hidden]";

std::string_view marker(Kind kind);

// Every secret of the text, sorted by start (a longer one first at the same start), overlapping
// findings collapsed to the earliest and longest.
std::vector<Secret> find(std::string_view text);

struct Masked {
  std::string text;
  Counts counts;
};

// The text with each secret replaced by its marker, and how many of each kind were replaced.
Masked mask(std::string_view text);

}  // namespace look::redact
