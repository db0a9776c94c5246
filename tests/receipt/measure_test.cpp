/*
 * Checks how an outgoing request body is broken down into Parts, each with a kind, a count and a
 * size in bytes. JSON literals are parsed, passed to the measuring functions, and the returned
 * vector is compared as a whole, so the order of the parts matters as much as their numbers. The
 * tests share no state, only two helpers that turn literals into the values the assertions need.
 */
#include "receipt/measure.hpp"

#include <gtest/gtest.h>

namespace {

using receipt::outbound::Part;
using receipt::outbound::PartKind;
using Value = models::json::Value;

// Dereferences the parse result directly, so the text must be valid JSON.
Value json(std::string_view text) {
  return *models::json::parse(text);
}

// Braces do not protect commas from the preprocessor. The parentheses of this call do, so a list
// of parts can stand as one argument of EXPECT_EQ.
std::vector<Part> parts(std::initializer_list<Part> list) {
  return list;
}

// Plain strings count their own length, while lists and objects count as written-out JSON: the
// system string abc gives 3, but the developer list gives 35 with its brackets, keys and quotes.
TEST(Measure, ResponsesBodies) {
  struct Case {
    const char* what;
    const char* body;
    // Parts of one kind are merged. The function call and its output give one text entry with
    // count 2 and 2 + 4 = 6 bytes; the output item without text raises neither number.
    std::vector<Part> expected;
  };
  // Base64 counts three bytes for each whole group of four characters: eight characters give 6,
  // and the seven in the audio case give 3. In the file case, 3 decoded bytes are added to the 35
  // of the item that has just a file_id, which is measured as JSON.
  const Case cases[] = {
      {"instructions then text", R"({"instructions":"123456789","input":"hello"})",
       parts({{PartKind::instructions, 1, 9, 0}, {PartKind::text, 1, 5, 0}})},
      {"image data URL counts decoded bytes",
       R"({"input":[{"role":"user","content":[{"type":"input_image","image_url":"data:image/png;base64,AAAAAAAA"}]}]})",
       parts({{PartKind::image, 1, 6, 0}})},
      {"image web link counts its length",
       R"({"input":[{"role":"user","content":[{"type":"input_image","image_url":"https://x.test/a.png"}]}]})",
       parts({{PartKind::image, 1, 20, 0}})},
      {"image url object",
       R"({"input":[{"role":"user","content":[{"type":"input_image","image_url":{"url":"abcd"}}]}]})",
       parts({{PartKind::image, 1, 4, 0}})},
      {"image without url still counts",
       R"({"input":[{"role":"user","content":[{"type":"input_image"}]}]})",
       parts({{PartKind::image, 1, 0, 0}})},
      {"developer list counts under instructions",
       R"({"input":[{"type":"message","role":"developer","content":[{"type":"input_text","text":"ab"}]}]})",
       parts({{PartKind::instructions, 1, 35, 0}})},
      {"system string", R"({"input":[{"role":"system","content":"abc"}]})",
       parts({{PartKind::instructions, 1, 3, 0}})},
      {"user text and image",
       R"({"input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"hi"},{"type":"input_image","image_url":"x"}]}]})",
       parts({{PartKind::text, 1, 2, 0}, {PartKind::image, 1, 1, 0}})},
      {"unknown item type is data", R"({"input":[{"type":"mystery","a":1}]})",
       parts({{PartKind::data, 1, 24, 0}})},
      {"bare string item is data with quotes and escapes", R"({"input":["a\"b"]})",
       parts({{PartKind::data, 1, 6, 0}})},
      {"message without content is data", R"({"input":[{"type":"message"}]})",
       parts({{PartKind::data, 1, 18, 0}})},
      {"empty tools add nothing", R"({"tools":[],"instructions":"x"})",
       parts({{PartKind::instructions, 1, 1, 0}})},
      {"tools count their size", R"({"tools":[{"a":1}]})",
       parts({{PartKind::instructions, 1, 9, 0}})},
      {"reasoning",
       R"({"input":[{"type":"reasoning","encrypted_content":"abcd","summary":[{"text":"xy"},{"n":1}]}]})",
       parts({{PartKind::reasoning, 1, 6, 0}})},
      {"function call and output",
       R"({"input":[{"type":"function_call","arguments":"{}"},{"type":"function_call_output","output":"done"},{"type":"function_call_output"}]})",
       parts({{PartKind::text, 2, 6, 0}})},
      {"audio and file",
       R"({"input":[{"role":"user","content":[{"type":"input_audio","input_audio":{"data":"AAAAAAA"}},{"type":"input_file","file_data":"data:application/pdf;base64,AAAA"},{"type":"input_file","file_id":"f"}]}]})",
       parts({{PartKind::audio, 1, 3, 0}, {PartKind::file, 2, 3 + 35, 0}})},
      {"content that is an object is data", R"({"input":{"k":"v"}})",
       parts({{PartKind::data, 1, 9, 0}})},
      {"not an object", R"(["a"])", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(receipt::outbound::responses(json(c.body)), c.expected) << c.what;
}

// The tool is measured by the length of its JSON, so the order in which a JSON type keeps the keys
// z and a must not change the result.
TEST(Measure, BothJsonTypesMeasureAlike) {
  const char* body =
      R"({"model":"m","input":[{"role":"user","content":[{"type":"input_text","text":"hey"}]}],"tools":[{"z":1,"a":2}]})";
  auto sorted = models::json::Sorted::parse(body);
  EXPECT_EQ(receipt::outbound::responses(sorted), receipt::outbound::responses(json(body)));
}

TEST(Measure, VoiceSessionAndData) {
  // Instructions and tools share one part: 7 bytes of text plus 3 for [1] make 10, with count 2.
  // Both are looked up inside session, which is why the bare body below yields nothing.
  EXPECT_EQ(receipt::outbound::voice_session(json(
                R"({"session":{"model":"m","instructions":"be kind","tools":[1],"voice":"x"}})")),
            parts({{PartKind::instructions, 2, 10, 0}}));
  EXPECT_TRUE(receipt::outbound::voice_session(json(R"({"instructions":"x"})")).empty());
  EXPECT_TRUE(receipt::outbound::data(0).empty());
  EXPECT_EQ(receipt::outbound::data(12), parts({{PartKind::data, 1, 12, 0}}));
}

TEST(Measure, DataUrlLength) {
  EXPECT_EQ(receipt::outbound::data_url_length("data:image/png;base64,AAAAAAAA"), 6u);
  EXPECT_EQ(receipt::outbound::data_url_length("data:;base64,AAAA"), 3u);
  // Without the data: prefix the base64 marker has no effect, and all 20 characters count.
  EXPECT_EQ(receipt::outbound::data_url_length("http://x;base64,AAAA"), 20u);
  // Sizes are UTF-8 bytes, not characters: é takes two bytes and is not escaped, so nine
  // characters make 10.
  EXPECT_EQ(receipt::outbound::json_size(json(R"({"a":"é"})")), 10u);
}

}  // namespace
