#pragma once
// A helper as the history keeps one: a writer of letters with a fresh id and the slug made of it,
// for the tests that store or look up helpers.

#include <string>
#include <utility>

#include "helpers/records/helper.hpp"
#include "models/ids.hpp"

namespace testing_support {

inline helpers::Helper stored_helper(std::string name = "Writer", bool archived = false) {
  helpers::Helper h;
  h.id = models::new_uuid();
  h.slug = "helper-" + h.id.substr(0, 8);
  h.name = std::move(name);
  h.role = "Drafts letters";
  h.description = "Helps with letters and replies.";
  h.hue = 200;
  h.created_at = h.updated_at = 1'700'000'000'000;
  h.revision = 1;
  h.welcome_messages = {"Hello, I draft your letters."};
  h.starter_prompts = {"Draft a reply"};
  h.archived = archived;
  return h;
}

}  // namespace testing_support
