#pragma once
// The reply languages the user chose for typed answers: one value for the whole process, empty
// when it starts, changed only through POST /voice/languages and never saved. Typed model calls
// read it each time they build their instructions, so a change applies to the next call.

#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace voice::language {

class PreferredLanguages {
 public:
  // A copy of the choice, in the order it was set.
  std::vector<std::string> preferred() const;
  // Checks the codes and, when they pass, makes them the choice; the refusal leaves it as it was.
  models::Status set_preferred(std::vector<std::string> codes);

 private:
  mutable std::shared_mutex mu_;
  std::vector<std::string> codes_;
};

// The reply-language sentence of the choice as it stands now.
std::string typed_instruction(const PreferredLanguages& languages);

// The body of POST /voice/languages and the shape of both replies.
struct ReplyLanguages {
  std::vector<std::string> languages;
  static models::json::Read<ReplyLanguages> from_json(const models::json::Value& v,
                                                      const std::string& path);
};

constexpr auto fields(models::json::Of<ReplyLanguages>) {
  namespace json = models::json;
  std::tuple members{
      json::required("languages", &ReplyLanguages::languages),
  };
  return json::record<ReplyLanguages>(json::UnknownKeys::refuse, members);
}

}  // namespace voice::language
