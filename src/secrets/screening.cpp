#include "secrets/screening.hpp"

#include <algorithm>
#include <vector>

#include "models/text.hpp"
#include "secrets/names.hpp"
#include "secrets/rules.hpp"
#include "secrets/shapes.hpp"
#include "secrets/tokens.hpp"

namespace secrets {

namespace {

namespace text = models::text;
using SV = std::string_view;

// Whether the pieces from `i` on are the marker that stands for a secret left out, punctuation
// after it allowed: a text that was filtered before passes the filter again unchanged, and the
// marker is never taken for the secret value of a name before it.
bool marker_at(const std::vector<SV>& pieces, size_t i) {
  if (i + 2 >= pieces.size() || pieces[i] != "[secret" || pieces[i + 1] != "left") return false;
  const SV last = pieces[i + 2];
  return last.starts_with("out]") &&
         std::none_of(last.begin() + 4, last.end(), [](char c) { return text::is_ascii_alnum(c); });
}

// Reads the pieces of a plain text for secret values. With `out`, the pieces are kept there with
// each secret left out and counted; without, the reading stops at the first secret. The count of
// secrets found (at most 1 without `out`).
uint32_t scan_secrets(SV s, FilteredText* out) {
  enum class Mode { Idle, Weak, Strong };
  enum class Kind { Any, Digits };
  const auto pieces = split_spaces(s);
  Mode mode = Mode::Idle;
  Kind kind = Kind::Any;
  uint32_t count = 0;
  std::vector<SV> kept;
  for (size_t i = 0; i < pieces.size();) {
    if (marker_at(pieces, i)) {
      for (size_t k = i; k < i + 3; ++k) kept.emplace_back(pieces[k]);
      mode = Mode::Idle;
      i += 3;
      continue;
    }
    const SV p = pieces[i];
    // Most pieces are a word of letters alone: its own trimmed form, with no number, no
    // assignment, and no token below 12 letters.
    const bool letters = std::all_of(p.begin(), p.end(), ascii_letter);
    // The piece is compared with the rules' words as if lower-cased, in place: only A to Z change
    // there, and no byte of a character beyond ASCII is one of them, so the trimmed word of the
    // lower-cased piece is the lower-cased trimmed word.
    std::string trimmed;
    const SV cw = letters ? p : trim_non_alnum(p, trimmed);
    const auto is = [&](SV word) { return equals_lower(cw, word); };
    size_t run = 0;
    size_t sum = 0;
    while (!letters && i + run < pieces.size()) {
      const size_t d = number_digits(pieces[i + run]);
      if (d == 0) break;
      sum += d;
      ++run;
    }
    bool assigned = false;
    // An assignment has its '=' or ':' right after the name.
    if (!letters && contains_any_of(p, "=:")) {
      for (SV prefix : kAssignmentPrefixes) {
        if (p.size() > prefix.size() + 1 && starts_with_lower(p, prefix) &&
            (p[prefix.size()] == '=' || p[prefix.size()] == ':'))
          assigned = true;
      }
    }
    const bool connector = cw.empty() || is("is") || is("was") || is("its") || is("it's");
    // A determiner between the name and the value ("password is the ...") passes the secret on.
    const bool determiner = is("a") || is("my") || is("the") || is("our");
    const bool armed =
        mode != Mode::Idle && !connector && !determiner &&
        ((!letters && has_ascii_digit(p)) || (kind == Kind::Any && mode == Mode::Strong));
    const bool token = !(letters && p.size() < 12) && token_shaped(p);
    if (sum > 5 || token || assigned || armed) {
      ++count;
      if (!out) return count;
      kept.push_back(kSecretLeftOut);
      mode = Mode::Idle;
      i += run > 0 ? run : 1;
      continue;
    }
    if (out) kept.push_back(p);
    ++i;
    const bool colon = !p.empty() && p.back() == ':';
    if (is("pin") || is("otp") || is("code")) {
      mode = colon ? Mode::Strong : Mode::Weak;
      kind = Kind::Digits;
    } else if (is("passwd") || is("password") || is("passcode") || is("passphrase")) {
      mode = colon ? Mode::Strong : Mode::Weak;
      kind = Kind::Any;
    } else if (connector) {
      if (mode != Mode::Idle) mode = Mode::Strong;
    } else if (determiner) {
    } else {
      mode = Mode::Idle;
    }
  }
  if (out) {
    for (size_t k = 0; k < kept.size(); ++k) {
      if (k > 0) out->text += ' ';
      out->text += kept[k];
    }
    out->count = count;
  }
  return count;
}

}  // namespace

FilteredText filter_secrets(std::string_view s) {
  FilteredText out;
  scan_secrets(s, &out);
  return out;
}

bool holds_secret_value(std::string_view s) {
  return scan_secrets(s, nullptr) > 0;
}

bool secret_entry(std::string_view s) {
  if (text::is_blank(s)) return false;
  const std::string p = plain_words(s);
  const auto tokens = word_tokens(p);
  if (!secret_names(tokens).empty()) return true;
  auto is_code = [](const WordToken& t) {
    return t.text.size() >= 3 && t.text.size() <= 8 &&
           std::all_of(t.text.begin(), t.text.end(), ascii_digit);
  };
  auto filler = [](const WordToken& t) {
    return t.lower == "in" || t.lower == "my" || t.lower == "the" || t.lower == "code" ||
           t.lower == "number";
  };
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& w = tokens[i].lower;
    if (!(w == "key" || w == "type" || w == "enter" || w == "input" || w == "punch")) continue;
    for (size_t j = i + 1; j < tokens.size() && j <= i + 3; ++j) {
      if (is_code(tokens[j])) return true;
      if (!filler(tokens[j]) || j == i + 3) break;
    }
  }
  for (SV piece : split_spaces(p))
    if (secret_shaped(piece)) return true;
  return holds_secret_value(p);
}

std::string replace_secrets(std::string_view s, size_t* left_out) {
  FilteredText f = filter_secrets(s);
  if (left_out) *left_out = f.count;
  return std::move(f.text);
}

}  // namespace secrets
