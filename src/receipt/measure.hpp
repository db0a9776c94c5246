#pragma once
// What a request carries, measured from its JSON value before it is sent: how many instruction,
// text, image, audio, file, reasoning and other items, and how many bytes each share amounts to.
// When a call never gets a reply, these shares are all its cost estimate has to go on.

#include <array>
#include <cstdint>
#include <vector>

#include "models/json.hpp"
#include "receipt/row.hpp"

namespace receipt::outbound {

// One count and byte sum per share; both stop at their largest value instead of wrapping.
class Accumulator {
 public:
  void add(PartKind kind, uint64_t bytes);
  // The shares that received at least one contribution, in share order.
  std::vector<Part> parts() const;

 private:
  std::array<Part, kPartKinds> parts_{};
};

// Bodies may be built with either JSON value type; both measure the same.
std::vector<Part> responses(const models::json::Value& body);
std::vector<Part> responses(const models::json::Sorted& body);
std::vector<Part> voice_session(const models::json::Value& body);
std::vector<Part> voice_session(const models::json::Sorted& body);
// One data share of n bytes, or nothing for 0 bytes.
std::vector<Part> data(uint64_t bytes);

// Measures one content value (a string, a list of content items, or anything else).
void content(const models::json::Value& value, Accumulator& into);
void content(const models::json::Sorted& value, Accumulator& into);

// Bytes of the compact JSON text of a value; 0 when it cannot be written.
uint64_t json_size(const models::json::Value& value);
uint64_t json_size(const models::json::Sorted& value);

// Bytes a Base64 data URL decodes to; the text's own length when it is not one.
uint64_t data_url_length(std::string_view s);

}  // namespace receipt::outbound
