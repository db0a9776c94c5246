/*
 * Checks small helpers shared by several records: blanking control characters, finding text in a
 * model's reply, reading a 32-bit number and spelling an enum. The output readers build on one
 * idea: take the content parts of "message" items in order, then narrow them to text parts, to the
 * first text or to the sole answer. The tables run the strict and the lenient reader on the same
 * replies, so the difference between them shows row by row.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "records/shared_readers.hpp"

namespace json = models::json;

TEST(BlankControls, ReplacesEachControlCharacterWithOneSpace) {
  // Each control character becomes one space, and neighbours are not merged. U+0085 takes two
  // bytes in UTF-8 and still gives one space, so the result can be shorter in bytes than the
  // input. The literal is split where a following "e" or "f" could be taken for another hex digit.
  EXPECT_EQ(models::blank_controls("a\tb\nc\rd\x7F"
                                   "e\xC2\x85"
                                   "f"),
            "a b c d e f");
  // The length of 3 is needed; without it the string would end at the zero byte.
  EXPECT_EQ(models::blank_controls(std::string("x\0y", 3)), "x y");
  // No-break space, zero-width space and other letters are not control characters.
  const std::string kept = "caf\xC3\xA9\xC2\xA0\xE2\x80\x8B\xF0\x9F\x98\x80";
  EXPECT_EQ(models::blank_controls(kept), kept);
  // U+009F is the last control character and U+00A0 comes right after it, so this pins the upper
  // end of the range.
  EXPECT_EQ(models::blank_controls("\xC2\x9F\xC2\xA0"), " \xC2\xA0");
}

TEST(OutputReaders, PickMessagePartsInOrder) {
  const auto output = json::parse(R"([
    {"type":"reasoning","content":[{"type":"output_text","text":"hidden"}]},
    {"type":"message","content":[{"type":"output_text","text":"one"},{"type":"refusal","refusal":"no"}]},
    {"type":"Message","content":[{"type":"output_text","text":"capital"}]},
    {"type":"message","content":"a string"},
    {"type":"message"},
    "not an object",
    {"type":"message","content":[{"type":"output_text","text":"two"},"bare",{"text":"untyped"}]}
  ])")
                          .value();
  auto parts = models::output_message_contents(output);
  // Five parts come from the two lower-case "message" items whose content is an array: a text and
  // a refusal, then a text, a bare string and an untyped object. The type is compared with case,
  // and items of another shape are skipped without an error. Parts are not filtered at this stage,
  // so callers must expect some that aren't objects.
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ((*parts[0])["text"], "one");
  EXPECT_EQ((*parts[1])["type"], "refusal");
  EXPECT_EQ((*parts[2])["text"], "two");
  EXPECT_EQ(*parts[3], "bare");
  auto texts = models::output_text_items(output);
  // Of those five, just the two whose type is "output_text" remain; having a "text" member is not
  // enough.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ((*texts[0])["text"], "one");
  EXPECT_EQ((*texts[1])["text"], "two");

  // The byte-ordered value type works the same way; a non-array yields nothing.
  json::Sorted sorted = json::Sorted::parse(json::dump(output));
  EXPECT_EQ(models::output_text_items(sorted).size(), 2u);
  EXPECT_TRUE(models::output_message_contents(json::Value::object()).empty());
}

TEST(OutputReaders, FindTheAnswerText) {
  struct Case {
    const char* name;
    const char* reply;
    const char* sole;   // the sole answer of the reply; null for none
    const char* first;  // the first output text of its output; null for none
  };
  // The sole answer needs the status "completed" and exactly one part over all messages, which
  // must be an output text holding a string. A refusal beside the text therefore leaves no sole
  // answer. The first text ignores the status and passes over refusals, but it doesn't search on:
  // when the first output text holds 7, the result is null even though "b" follows.
  const Case cases[] = {
      {"one answer", R"({"status":"completed","output":[{"type":"reasoning"},
        {"type":"message","content":[{"type":"output_text","text":"{}"}]}]})",
       "{}", "{}"},
      {"not completed", R"({"status":"incomplete","output":[
        {"type":"message","content":[{"type":"output_text","text":"a"}]}]})",
       nullptr, "a"},
      {"no status",
       R"({"output":[{"type":"message","content":[{"type":"output_text","text":"a"}]}]})", nullptr,
       "a"},
      {"status not a string", R"({"status":true,"output":[
        {"type":"message","content":[{"type":"output_text","text":"a"}]}]})",
       nullptr, "a"},
      {"two parts", R"({"status":"completed","output":[
        {"type":"message","content":[{"type":"output_text","text":"a"}]},
        {"type":"message","content":[{"type":"output_text","text":"b"}]}]})",
       nullptr, "a"},
      {"a refusal beside the text", R"({"status":"completed","output":[{"type":"message",
        "content":[{"type":"refusal","refusal":"no"},{"type":"output_text","text":"b"}]}]})",
       nullptr, "b"},
      {"the one part a refusal", R"({"status":"completed","output":[{"type":"message",
        "content":[{"type":"refusal","refusal":"no"}]}]})",
       nullptr, nullptr},
      {"the one part no object", R"({"status":"completed","output":[{"type":"message",
        "content":["a"]}]})",
       nullptr, nullptr},
      {"text not a string", R"({"status":"completed","output":[{"type":"message",
        "content":[{"type":"output_text","text":7},{"type":"output_text","text":"b"}]}]})",
       nullptr, nullptr},
      {"no messages", R"({"status":"completed","output":[]})", nullptr, nullptr},
      {"output not an array", R"({"status":"completed","output":{}})", nullptr, nullptr},
      {"no output", R"({"status":"completed"})", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Puts the row's name into each failure message below, as the checks themselves don't say
    // which reply they were looking at.
    SCOPED_TRACE(c.name);
    const json::Value reply = json::parse(c.reply).value();
    const std::string* sole = models::sole_output_text(reply);
    if (c.sole) {
      ASSERT_NE(sole, nullptr);
      EXPECT_EQ(*sole, c.sole);
    } else {
      EXPECT_EQ(sole, nullptr);
    }
    // A reply without output gives a null value here, so the last row also covers
    // first_output_text on null.
    const json::Value output = reply.value("output", json::Value());
    const std::string* first = models::first_output_text(output);
    if (c.first) {
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(*first, c.first);
    } else {
      EXPECT_EQ(first, nullptr);
    }
  }
  // A reply that isn't an object has no answer, and reading it doesn't fail.
  EXPECT_EQ(models::sole_output_text(json::Value::array()), nullptr);
}

TEST(AsI32, ReadsWholeNumbersThatFitInThirtyTwoSignedBits) {
  struct Case {
    const char* json;
    std::optional<int32_t> read;
  };
  // Both ends of the range are read and the next number on either side is refused.
  // 18446744073709551615 has all 64 bits set and would turn into -1 if it were cut to 32 bits, so
  // the range must be checked before narrowing. Fractions, strings and null are refused, not
  // converted.
  const Case cases[] = {
      {"0", 0},
      {"-2147483648", INT32_MIN},
      {"2147483647", INT32_MAX},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"1.5", std::nullopt},
      {"\"7\"", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = json::as_i32(json::parse(c.json).value(), "pid");
    if (c.read) {
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(*read, *c.read);
    } else {
      EXPECT_FALSE(read.has_value());
    }
  }
  // The name passed in starts the error text, and the refused number is quoted in full so it can
  // be found in the input.
  auto big = json::as_i32(json::parse("2147483648").value(), "pid");
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().text(), "pid: invalid value: integer `2147483648`, expected i32");
}

TEST(OcrStatus, WrittenAsLowerCaseWords) {
  // write gives a JSON value, so its dump has quotes; spelling gives the bare word.
  EXPECT_EQ(json::dump(json::write(look::OcrStatus::Ok)), R"("ok")");
  EXPECT_EQ(json::spelling(look::OcrStatus::Unavailable), "unavailable");
  EXPECT_EQ(json::spelling(look::OcrStatus::Failed), "failed");
  EXPECT_EQ(json::spelling(look::OcrStatus::Skipped), "skipped");
}
