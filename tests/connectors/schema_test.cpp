// The checks of what an agent may send: arguments against a discovered schema, and the tool
// slugs of connected apps that may be offered at all.

#include "connectors/schema/arguments.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using models::json::Value;

// A typing error in a literal of the tables shows up as a failure with the text, not as a
// dereferenced empty result.
Value parse(std::string_view text) {
  auto v = models::json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

// Type checks and equality treat numbers differently. 3.0 passes as an integer and 3.5 does not,
// yet const 1 refuses 1.0 and enum [2] refuses 2.0, because equality also looks at how the number
// is represented.
TEST(ValidateArguments, ASubsetOfJsonSchema) {
  struct Case {
    // Schema parts that cannot be used refuse the arguments instead of being skipped: an empty
    // type list, anyOf or enum, a required entry that is not a string, a property schema of 3, and
    // a reference to a missing definition or another document. The booleans are schemas of their
    // own: true takes the value and false refuses it.
    std::string_view schema;
    // A member the schema does not declare passes by default. It fails once additionalProperties
    // is false or is a schema that the value does not match.
    std::string_view arguments;
    // String lengths count characters, not bytes: é takes two bytes in UTF-8 but fails a minLength
    // of 2, and éé takes four yet fits a maxLength of 2. Items given as an array refuse a list
    // with an element, while an empty list passes because nothing in it needs checking.
    bool passes;
  } cases[] = {
      {R"({})", R"({"a":1,"b":[1,2]})", true},
      {R"({"properties":{"n":{"type":"integer"}}})", R"({"n":3})", true},
      {R"({"properties":{"n":{"type":"integer"}}})", R"({"n":3.0})", true},
      {R"({"properties":{"n":{"type":"integer"}}})", R"({"n":3.5})", false},
      {R"({"properties":{"n":{"const":1}}})", R"({"n":1.0})", false},
      {R"({"properties":{"n":{"const":1}}})", R"({"n":1})", true},
      {R"({"properties":{"n":{"const":{"a":[1.5]}}}})", R"({"n":{"a":[1.5]}})", true},
      {R"({"properties":{"n":{"enum":[2]}}})", R"({"n":2.0})", false},
      {R"({"properties":{"n":{"type":["string","null"]}}})", R"({"n":null})", true},
      {R"({"properties":{"n":{"type":["string","null"]}}})", R"({"n":"x"})", true},
      {R"({"properties":{"n":{"type":["string","null"]}}})", R"({"n":1})", false},
      {R"({"properties":{"n":{"type":[]}}})", R"({"n":1})", false},
      {R"({"required":["a"]})", R"({})", false},
      {R"({"required":["a"]})", R"({"b":1})", false},
      {R"({"required":[1]})", R"({"a":1})", false},
      {R"({"properties":{"a":{"type":"string"}},"additionalProperties":false})",
       R"({"a":"x","b":1})", false},
      {R"({"properties":{"a":{"type":"string"}},"additionalProperties":false})", R"({"a":"x"})",
       true},
      {R"({"properties":{"a":{"type":"string"}}})", R"({"a":"x","b":1})", true},
      {R"({"additionalProperties":{"type":"number"}})", R"({"b":"x"})", false},
      {R"({"anyOf":[]})", R"({})", false},
      {R"({"anyOf":[{"required":["a"]},{"required":["b"]}]})", R"({"b":1})", true},
      {R"({"oneOf":[{"required":["a"]},{"required":["b"]}]})", R"({"a":1,"b":1})", false},
      {R"({"allOf":[{"required":["a"]},{"required":["b"]}]})", R"({"a":1})", false},
      {R"({"not":{"required":["a"]}})", R"({"a":1})", false},
      {R"({"properties":{"e":{"enum":[]}}})", R"({"e":1})", false},
      {R"({"properties":{"e":{"enum":["x","y"]}}})", R"({"e":"y"})", true},
      {R"({"properties":{"s":{"minLength":2,"maxLength":3}}})", R"({"s":"é"})", false},
      {R"({"properties":{"s":{"maxLength":2}}})", R"({"s":"éé"})", true},
      {R"({"properties":{"x":{"minimum":1,"exclusiveMaximum":5}}})", R"({"x":5})", false},
      {R"({"properties":{"x":{"minimum":1,"exclusiveMaximum":5}}})", R"({"x":1})", true},
      {R"({"properties":{"l":{"items":{"type":"string"},"maxItems":2}}})", R"({"l":["a","b"]})",
       true},
      {R"({"properties":{"l":{"items":{"type":"string"}}}})", R"({"l":["a",1]})", false},
      {R"({"properties":{"l":{"items":[{"type":"string"}]}}})", R"({"l":["a"]})", false},
      {R"({"properties":{"l":{"items":[{"type":"string"}]}}})", R"({"l":[]})", true},
      {R"({"$defs":{"t":{"type":"string"}},"properties":{"a":{"$ref":"#/$defs/t"}}})",
       R"({"a":"x"})", true},
      {R"({"$defs":{"t":{"type":"string"}},"properties":{"a":{"$ref":"#/$defs/t"}}})", R"({"a":2})",
       false},
      {R"({"properties":{"a":{"$ref":"#/$defs/missing"}}})", R"({"a":2})", false},
      {R"({"properties":{"a":{"$ref":"other.json#/x"}}})", R"({"a":2})", false},
      {R"({"$ref":"#"})", R"({})", false},
      {R"({"properties":{"a":false}})", R"({"a":1})", false},
      {R"({"properties":{"a":true}})", R"({"a":1})", true},
      {R"({"properties":{"a":3}})", R"({"a":1})", false},
  };
  for (const auto& c : cases) {
    auto checked = connectors::validate_arguments(parse(c.schema), parse(c.arguments));
    EXPECT_EQ(checked.has_value(), c.passes) << c.schema << " with " << c.arguments;
    // The error is read only when there is one, so a case that wrongly passes is reported once by
    // the line above. Every mismatch has the same message, whichever keyword caused it.
    if (!c.passes && !checked) {
      EXPECT_EQ(checked.error(), models::AppError::bad_request(connectors::kNoMatch));
    }
  }
}

TEST(ValidateArguments, SizesAndShapesOutsideTheLimits) {
  // Breaking a limit gives a different message from a mismatch, and so does a schema or argument
  // value that is not an object.
  const auto limits = models::AppError::bad_request(connectors::kOverLimits);
  EXPECT_EQ(connectors::validate_arguments(Value::object(), Value::array()).error(), limits);
  EXPECT_EQ(connectors::validate_arguments(Value::array(), Value::object()).error(), limits);
  // The string alone is as long as the limit; the braces, quotes and name around it add 8 more
  // bytes in compact JSON.
  EXPECT_EQ(connectors::validate_arguments(
                Value::object(), Value{{"t", std::string(connectors::kArgumentTextBytes, 'x')}})
                .error(),
            limits);
  Value big_schema{{"description", std::string(connectors::kSchemaTextBytes, 'x')}};
  EXPECT_EQ(connectors::validate_arguments(big_schema, Value::object()).error(), limits);

  // Sizes of values that the walk reaches.
  Value long_list{{"l", Value::array()}};
  for (int i = 0; i < 1'001; ++i) long_list["l"].push_back(i);
  EXPECT_FALSE(connectors::validate_arguments(Value{{"properties", Value{{"l", Value::object()}}}},
                                              long_list));
  // With 1,000 elements left the list passes, so the limit lies exactly between this case and the
  // 1,001 above.
  long_list["l"].erase(long_list["l"].begin());
  EXPECT_TRUE(connectors::validate_arguments(Value{{"properties", Value{{"l", Value::object()}}}},
                                             long_list));
  Value wide = Value::object();
  // The schema is empty and constrains nothing, so the 257 members of the object are the only
  // reason for a refusal.
  for (int i = 0; i < 257; ++i) wide["k" + std::to_string(i)] = i;
  EXPECT_FALSE(connectors::validate_arguments(Value::object(), wide));

  Value branches = Value::array();
  // An empty schema matches anything, so each branch alone would pass. Only the count can fail
  // here: 33 branches are refused and 32 are accepted.
  for (int i = 0; i < 33; ++i) branches.push_back(Value::object());
  EXPECT_FALSE(connectors::validate_arguments(Value{{"anyOf", branches}}, Value::object()));
  branches.erase(branches.begin());
  EXPECT_TRUE(connectors::validate_arguments(Value{{"anyOf", branches}}, Value::object()));
}

TEST(ValidateArguments, ASchemaThatRefersBackAtItselfEnds) {
  // Each level branches into two references of the root: the walk ends by its budget or depth.
  const Value schema = parse(R"({"anyOf":[{"$ref":"#"},{"$ref":"#"}]})");
  // Following a reference consumes no part of the arguments, and each level doubles the branches:
  // 20 levels would already make more than a million. Running out counts as a mismatch, not as a
  // broken size limit.
  EXPECT_EQ(connectors::validate_arguments(schema, Value::object()).error(),
            models::AppError::bad_request(connectors::kNoMatch));
}

TEST(AllowedTool, SlugsOfTheirToolkitWithoutBannedParts) {
  // A slug must be the toolkit in capitals, an underscore and more capitals. GMAIL_BASHFUL meets
  // that and is still refused, so a banned part counts inside a longer word too. On length, GMAIL_
  // with 154 letters makes 160 characters and passes, while 161 fails.
  struct Case {
    std::string slug;
    std::string toolkit;
    bool allowed;
  } cases[] = {
      {"GMAIL_SEND_EMAIL", "gmail", true},
      {"GMAIL_SEND_EMAIL", "googledocs", false},
      {"gmail_send_email", "gmail", false},
      {"GMAIL_PROXY_SEND", "gmail", false},
      {"GMAIL_BASHFUL", "gmail", false},
      {"GMAIL_UPLOAD_FILE_X", "gmail", false},
      {"MICROSOFT_TEAMS_POST", "microsoft_teams", true},
      {"GMAIL-SEND", "gmail", false},
      {"", "gmail", false},
      {"GMAIL_" + std::string(155, 'A'), "gmail", false},
      {"GMAIL_" + std::string(154, 'A'), "gmail", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(connectors::allowed_tool(c.slug, c.toolkit), c.allowed) << c.slug << " " << c.toolkit;
  }
}

}  // namespace
