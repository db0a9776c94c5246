#pragma once
// The bodies of the helper edits and of the interview and introduction answers. Every member is
// required, none other is allowed, and a key given twice is refused, so a body that reads is the
// whole edit the user meant.

#include <cstdint>
#include <string>

#include "models/codec.hpp"

namespace helpers {

struct UpdateHelper {
  uint64_t revision = 0;  // the revision the edit is based on
  std::string name;
  std::string role;
  std::string description;
  std::string instructions;

  static models::json::Read<UpdateHelper> from_json(const models::json::Value& v,
                                                    const std::string& path = {});
};

constexpr auto fields(models::json::Of<UpdateHelper>) {
  namespace json = models::json;
  using R = UpdateHelper;
  std::tuple members{
      json::required("revision", &R::revision),
      json::required("name", &R::name),
      json::required("role", &R::role),
      json::required("description", &R::description),
      json::required("instructions", &R::instructions),
  };
  return json::record<R>(json::UnknownKeys::refuse, members).expects("struct UpdateHelper");
}

struct UpdateMemory {
  uint64_t revision = 0;
  std::string notes;

  static models::json::Read<UpdateMemory> from_json(const models::json::Value& v,
                                                    const std::string& path = {});
};

constexpr auto fields(models::json::Of<UpdateMemory>) {
  namespace json = models::json;
  using R = UpdateMemory;
  std::tuple members{json::required("revision", &R::revision), json::required("notes", &R::notes)};
  return json::record<R>(json::UnknownKeys::refuse, members).expects("struct UpdateMemory");
}

struct ArchiveHelper {
  uint64_t revision = 0;
  bool archived = false;  // true archives, false restores

  static models::json::Read<ArchiveHelper> from_json(const models::json::Value& v,
                                                     const std::string& path = {});
};

constexpr auto fields(models::json::Of<ArchiveHelper>) {
  namespace json = models::json;
  using R = ArchiveHelper;
  std::tuple members{json::required("revision", &R::revision),
                     json::required("archived", &R::archived)};
  return json::record<R>(json::UnknownKeys::refuse, members).expects("struct ArchiveHelper");
}

// An answer to a helper interview or to the first-run introduction.
struct InterviewAnswer {
  uint64_t revision = 0;  // the revision the answer was written against
  std::string answer;

  static models::json::Read<InterviewAnswer> from_json(const models::json::Value& v,
                                                       const std::string& path = {});
};

constexpr auto fields(models::json::Of<InterviewAnswer>) {
  namespace json = models::json;
  using R = InterviewAnswer;
  std::tuple members{json::required("revision", &R::revision),
                     json::required("answer", &R::answer)};
  return json::record<R>(json::UnknownKeys::refuse, members).expects("struct InterviewAnswer");
}

// A cancel, skip or plan made against that revision.
struct InterviewRevision {
  uint64_t revision = 0;

  static models::json::Read<InterviewRevision> from_json(const models::json::Value& v,
                                                         const std::string& path = {});
};

constexpr auto fields(models::json::Of<InterviewRevision>) {
  namespace json = models::json;
  using R = InterviewRevision;
  std::tuple members{json::required("revision", &R::revision)};
  return json::record<R>(json::UnknownKeys::refuse, members).expects("struct InterviewRevision");
}

}  // namespace helpers
