#include <gtest/gtest.h>

#include "records/shared_readers.hpp"

namespace json = models::json;

TEST(BlankControls, ReplacesEachControlCharacterWithOneSpace) {
  EXPECT_EQ(models::blank_controls("a\tb\nc\rd\x7F"
                                   "e\xC2\x85"
                                   "f"),
            "a b c d e f");
  EXPECT_EQ(models::blank_controls(std::string("x\0y", 3)), "x y");
  // No-break space, zero-width space and other letters are not control characters.
  const std::string kept = "caf\xC3\xA9\xC2\xA0\xE2\x80\x8B\xF0\x9F\x98\x80";
  EXPECT_EQ(models::blank_controls(kept), kept);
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
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ((*parts[0])["text"], "one");
  EXPECT_EQ((*parts[1])["type"], "refusal");
  EXPECT_EQ((*parts[2])["text"], "two");
  EXPECT_EQ(*parts[3], "bare");
  auto texts = models::output_text_items(output);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ((*texts[0])["text"], "one");
  EXPECT_EQ((*texts[1])["text"], "two");

  // The byte-ordered value type works the same way; a non-array yields nothing.
  json::Sorted sorted = json::Sorted::parse(json::dump(output));
  EXPECT_EQ(models::output_text_items(sorted).size(), 2u);
  EXPECT_TRUE(models::output_message_contents(json::Value::object()).empty());
}

TEST(OcrStatus, WrittenAsLowerCaseWords) {
  EXPECT_EQ(json::dump(json::write(look::OcrStatus::Ok)), R"("ok")");
  EXPECT_EQ(json::spelling(look::OcrStatus::Unavailable), "unavailable");
  EXPECT_EQ(json::spelling(look::OcrStatus::Failed), "failed");
  EXPECT_EQ(json::spelling(look::OcrStatus::Skipped), "skipped");
}
