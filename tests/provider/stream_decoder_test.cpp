/*
 * Checks a decoder that turns the bytes of a server-sent event stream into text and summary
 * updates and, at the end, one final response or one error. Most tests build a stream with small
 * helpers, feed it through run_split and compare the resulting Outcome, often for several ways of
 * cutting the same bytes. Pushes must come in stream order, and finish comes last because it uses
 * up the decoder. The tests at the end turn to scan_hot_event, which reads a single event, and
 * hold it to the fields that event_fields takes from the parsed JSON.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "models/json.hpp"
#include "models/text.hpp"
#include "provider/stream_decoder.hpp"

namespace json = models::json;
using provider::ResponsesStreamDecoder;
using provider::ResponseStreamUpdate;

namespace {

// What a whole stream came to: the updates in order, then the final response or the error.
struct Outcome {
  // Each entry is a snapshot of the whole text and summary so far, not the piece just added.
  // Updates from earlier pushes stay here when a later push fails.
  std::vector<ResponseStreamUpdate> updates;
  // When run_split returns, exactly one of this and error is set: a failed push sets error and
  // skips finish, and finish sets one or the other.
  std::optional<std::string> final_response;  // compact JSON
  std::optional<std::string> error;

  // Compares all three members, so one EXPECT_EQ can state that two ways of cutting a stream gave
  // the same updates and the same end.
  bool operator==(const Outcome&) const = default;
};

// Feeds the stream cut at the given offsets (ascending), then finishes the decoder.
Outcome run_split(std::string_view stream, const std::vector<size_t>& cuts) {
  Outcome out;
  ResponsesStreamDecoder decoder;
  size_t from = 0;
  // Returns false once the decoder refuses a chunk. The callers below then return at once, so
  // nothing more is pushed and finish is not called after an error.
  auto feed = [&](std::string_view chunk) {
    auto updates = decoder.push(chunk);
    if (!updates) {
      EXPECT_EQ(updates.error().status, 503);
      out.error = updates.error().message;
      return false;
    }
    out.updates.insert(out.updates.end(), updates->begin(), updates->end());
    return true;
  };
  // Cuts {3, 7} in a stream of 10 bytes push bytes 0-2 and 3-6 here and 7-9 after the loop. The
  // subtraction is unsigned, so a cut smaller than the one before it would wrap and take the whole
  // rest of the stream.
  for (size_t cut : cuts) {
    if (!feed(stream.substr(from, cut - from))) return out;
    from = cut;
  }
  // With no cuts this is the whole stream, and for an empty stream it pushes an empty chunk.
  if (!feed(stream.substr(from))) return out;
  // finish is called on an rvalue, so the decoder must not be used afterwards. This is where a
  // stream that stopped before its completion event turns into an error.
  auto final_response = std::move(decoder).finish();
  if (final_response) {
    out.final_response = json::dump(*final_response);
  } else {
    EXPECT_EQ(final_response.error().status, 503);
    out.error = final_response.error().message;
  }
  return out;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Outcome.
// Without it a failed comparison would print only the raw bytes of the struct.
void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "{updates:";
  for (const auto& u : o.updates)
    *os << " (" << testing::PrintToString(u.text) << ", " << testing::PrintToString(u.summary)
        << ")";
  *os << "; final: " << o.final_response.value_or("none") << "; error: " << o.error.value_or("none")
      << "}";
}

Outcome run(std::string_view stream) {
  return run_split(stream, {});
}

// A stream of n bytes gets the cuts 1 to n - 1 and so n pushes of one byte. An empty stream gets
// no cuts and is pushed once.
Outcome run_bytewise(std::string_view stream) {
  std::vector<size_t> cuts;
  for (size_t i = 1; i < stream.size(); ++i) cuts.push_back(i);
  return run_split(stream, cuts);
}

// The cuts rise and lie strictly inside the stream, as run_split needs. With size 50 and steps 30,
// 15 and 10 the cuts are 30 and 45, because 55 is past the end.
std::vector<size_t> random_cuts(std::mt19937& rng, size_t size) {
  std::vector<size_t> cuts;
  std::uniform_int_distribution<size_t> step(1, 40);
  for (size_t at = step(rng); at < size; at += step(rng)) cuts.push_back(at);
  return cuts;
}

// Several tests take this frame apart by position: substr(6) drops "data: ", and a length of
// size() - 8 also drops the two closing line feeds. A change to the frame means changing those
// numbers too.
std::string event(std::string_view data) {
  return "data: " + std::string(data) + "\n\n";
}

// The item and the delta are pasted into the JSON unescaped, so they must not contain quotes,
// backslashes or control characters.
std::string text_delta(int output, int content, std::string_view item, std::string_view delta) {
  return event(R"({"type":"response.output_text.delta","output_index":)" + std::to_string(output) +
               R"(,"content_index":)" + std::to_string(content) + R"(,"item_id":")" +
               std::string(item) + R"(","delta":")" + std::string(delta) + R"("})");
}

// The item id is fixed, so repeated deltas for one part keep one identity. The part is numbered by
// summary_index here, where a text delta uses content_index.
std::string summary_delta(int output, int summary, std::string_view delta) {
  return event(R"({"type":"response.reasoning_summary_text.delta","output_index":)" +
               std::to_string(output) + R"(,"summary_index":)" + std::to_string(summary) +
               R"(,"item_id":"rs","delta":")" + std::string(delta) + R"("})");
}

// Carries no response id, so it completes a stream only if no response.created event named one
// before it. It has no sequence number either and can therefore follow any numbered event.
const std::string kCompleted =
    event(R"({"type":"response.completed","response":{"status":"completed","output":[]}})");

const std::string kEndedEarly =
    "OpenAI response stream ended before completion. No pending tool calls were run.";

// A valid stream that uses every line end, comments, event names, ignored events, two data lines
// in one event, multi-byte characters, the end marker and a summary before the text.
const std::vector<std::string> kValidLines = {
    ": keep-alive",
    "event: response.created",
    R"(data: {"type":"response.created","sequence_number":1,"response":{"id":"resp_1","status":"in_progress"}})",
    "",
    R"(data: {"type":"response.output_item.added","sequence_number":2,"output_index":0,"item":{"type":"reasoning"}})",
    "",
    R"(data:{"type":"response.reasoning_summary_text.delta","sequence_number":3,"output_index":0,"summary_index":0,"item_id":"rs_1","delta":"Thinking "})",
    "",
    R"(data: {"type":"response.reasoning_summary_text.delta","sequence_number":4,"output_index":0,"summary_index":0,"item_id":"rs_1","delta":"about café ☕"})",
    "",
    R"(data: {"type":"response.output_text.delta","sequence_number":5,"output_index":1,"content_index":0,)",
    R"(data: "item_id":"msg_1","delta":"Grüße, "})",
    "",
    "id: 6",
    "retry: 100",
    R"(data: {"type":"response.output_text.delta","sequence_number":6,"output_index":1,"content_index":0,"item_id":"msg_1","delta":"world 🌍"})",
    "",
    R"(data: {"type":"response.output_text.delta","output_index":1,"content_index":1,"item_id":"msg_1","delta":"Second part."})",
    "",
    R"(data: {"type":"response.completed","sequence_number":8,"response":{"id":"resp_1","status":"completed","output":[{"type":"message","content":[{"type":"output_text","text":"Grüße, world 🌍"}]}],"usage":{"input_tokens":5,"output_tokens":7}}})",
    "",
    "data: [DONE]",
    "",
};

std::string joined(const std::vector<std::string>& lines, const std::vector<std::string>& ends) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += lines[i] + ends[i % ends.size()];
  return out;
}

// Deltas for the same content index run on directly, while a new content index starts after a line
// feed, as "Second part." does. The summary stays in each later update once it has been streamed.
Outcome expected_valid() {
  const std::string summary = "Thinking about café ☕";
  Outcome out;
  out.updates = {
      {"", "Thinking "},
      {"", summary},
      {"Grüße, ", summary},
      {"Grüße, world 🌍", summary},
      {"Grüße, world 🌍\nSecond part.", summary},
  };
  // The response is handed on as it was sent, keys in their original order. It does not contain
  // "Second part.", which shows that it is neither built from the streamed text nor checked
  // against it.
  out.final_response =
      R"({"id":"resp_1","status":"completed","output":[{"type":"message","content":[{"type":"output_text","text":"Grüße, world 🌍"}]}],"usage":{"input_tokens":5,"output_tokens":7}})";
  return out;
}

// Streams refused by the decoder, each with the text of its refusal.
struct Refusal {
  std::string stream;
  std::string message;
};

// These streams are used twice: RefusalsGiveTheirTexts runs them through the decoder, and the
// StreamEventScan tests take their events one by one through event_data. That helper splits at
// line feeds only, so a new case should end its lines that way.
std::vector<Refusal> refusals() {
  // The id given here binds the end of the stream. After it, a completion or an incomplete event
  // with another id is refused, and so is a completion without an id.
  const std::string created = event(R"({"type":"response.created","response":{"id":"resp_1"}})");
  // An id of 201 characters is too long both as a response id and as an item id.
  const std::string long_id(201, 'i');
  const std::string stopped = "OpenAI stopped before completing the response. Try again.";
  const std::string not_completed = "OpenAI did not complete the expected response.";
  // An event without a number does not reset the order: after 5 and an unnumbered event, 3 is
  // still refused. An index of 1.0 is refused although it equals 1, because it is not written as
  // an integer. A text delta needs content_index and a summary delta needs summary_index; neither
  // stands in for the other, and both faults give the "content index" message. An incomplete event
  // must also say "incomplete" as its status, or it counts as a plain stop.
  return {
      {"data: {\"type\":\"x\",\"d\":\"\xff\"}\n\n", "OpenAI returned invalid stream text."},
      {"data: {\"type\":\"x\",\"d\":\"\xe2\x82\"}\n\n", "OpenAI returned invalid stream text."},
      {event("{nope}"), "OpenAI returned a malformed stream event."},
      {event("[done]"), "OpenAI returned a malformed stream event."},
      {event(R"({"type":"x"} {})"), "OpenAI returned a malformed stream event."},
      // Two data lines are joined by a line feed, which splits the number in two.
      {"data: {\"type\":\"x\",\"n\":1\ndata: 2}\n\n", "OpenAI returned a malformed stream event."},
      {event("{}"), "OpenAI returned an untyped stream event."},
      {event("[1]"), "OpenAI returned an untyped stream event."},
      {event("\"response.completed\""), "OpenAI returned an untyped stream event."},
      {event(R"({"type":3})"), "OpenAI returned an untyped stream event."},
      {event(R"({"type":"a","sequence_number":4})") + event(R"({"type":"a","sequence_number":4})"),
       "OpenAI stream events arrived out of order."},
      {event(R"({"type":"a","sequence_number":5})") + event(R"({"type":"a"})") +
           event(R"({"type":"a","sequence_number":3})"),
       "OpenAI stream events arrived out of order."},
      {kCompleted + event(R"({"type":"response.output_item.done"})"),
       "OpenAI sent output after the response completed."},
      {kCompleted + kCompleted, "OpenAI sent output after the response completed."},
      {event(R"({"type":"response.created"})"), "OpenAI returned an invalid response identity."},
      {event(R"({"type":"response.created","response":"resp_1"})"),
       "OpenAI returned an invalid response identity."},
      {event(R"({"type":"response.created","response":{"id":""}})"),
       "OpenAI returned an invalid response identity."},
      {event(R"({"type":"response.created","response":{"id":7}})"),
       "OpenAI returned an invalid response identity."},
      {event(R"({"type":"response.created","response":{"id":")" + long_id + R"("}})"),
       "OpenAI returned an invalid response identity."},
      {created + created, "OpenAI started multiple responses in one stream."},
      {event(
           R"({"type":"response.output_text.delta","output_index":0,"content_index":0,"item_id":"m"})"),
       "OpenAI returned an invalid text delta."},
      {event(
           R"({"type":"response.output_text.delta","delta":1,"output_index":0,"content_index":0,"item_id":"m"})"),
       "OpenAI returned an invalid text delta."},
      {event(R"({"type":"response.output_text.delta","delta":"","content_index":0,"item_id":"m"})"),
       "OpenAI returned an invalid output index."},
      {event(
           R"({"type":"response.output_text.delta","delta":"","output_index":256,"content_index":0,"item_id":"m"})"),
       "OpenAI returned an invalid output index."},
      {event(
           R"({"type":"response.output_text.delta","delta":"","output_index":1.0,"content_index":0,"item_id":"m"})"),
       "OpenAI returned an invalid output index."},
      {event(
           R"({"type":"response.output_text.delta","delta":"","output_index":-1,"content_index":0,"item_id":"m"})"),
       "OpenAI returned an invalid output index."},
      {event(
           R"({"type":"response.output_text.delta","delta":"","output_index":"0","content_index":0,"item_id":"m"})"),
       "OpenAI returned an invalid output index."},
      {event(
           R"({"type":"response.output_text.delta","delta":"","output_index":0,"content_index":256,"item_id":"m"})"),
       "OpenAI returned an invalid content index."},
      {event(
           R"({"type":"response.output_text.delta","delta":"","output_index":0,"summary_index":0,"item_id":"m"})"),
       "OpenAI returned an invalid content index."},
      {event(
           R"({"type":"response.reasoning_summary_text.delta","delta":"","output_index":0,"content_index":0,"item_id":"m"})"),
       "OpenAI returned an invalid content index."},
      {event(
           R"({"type":"response.output_text.delta","delta":"","output_index":0,"content_index":0})"),
       "OpenAI returned an invalid output identity."},
      {event(
           R"({"type":"response.output_text.delta","delta":"","output_index":0,"content_index":0,"item_id":""})"),
       "OpenAI returned an invalid output identity."},
      {event(
           R"({"type":"response.reasoning_summary_text.delta","delta":"","output_index":0,"summary_index":0,"item_id":")" +
           long_id + R"("})"),
       "OpenAI returned an invalid output identity."},
      {text_delta(0, 0, "a", "x") + text_delta(0, 0, "b", "y"),
       "OpenAI changed an output identity during streaming."},
      {event(R"({"type":"response.completed"})"), not_completed},
      {event(R"({"type":"response.completed","response":{"status":"in_progress","output":[]}})"),
       not_completed},
      {event(R"({"type":"response.completed","response":{"status":"completed"}})"), not_completed},
      {event(R"({"type":"response.completed","response":{"status":"completed","output":{}}})"),
       not_completed},
      {created +
           event(
               R"({"type":"response.completed","response":{"id":"resp_2","status":"completed","output":[]}})"),
       not_completed},
      {created +
           event(R"({"type":"response.completed","response":{"status":"completed","output":[]}})"),
       not_completed},
      {event(R"({"type":"response.incomplete","response":{"status":"completed"}})"), stopped},
      {event(R"({"type":"response.incomplete"})"), stopped},
      {created +
           event(
               R"({"type":"response.incomplete","response":{"id":"resp_2","status":"incomplete"}})"),
       stopped},
      {event(R"({"type":"error","message":"boom"})"), stopped},
      {event(R"({"type":"response.failed"})"), stopped},
      {event(R"({"type":"response.cancelled"})"), stopped},
      {text_delta(0, 0, "m", "partial"), kEndedEarly},
      {"", kEndedEarly},
      // The closing empty line never came: the completion is not dispatched.
      {"data: " + kCompleted.substr(6, kCompleted.size() - 8) + "\n", kEndedEarly},
  };
}

}  // namespace

TEST(ResponsesStreamDecoder, ValidStreamGivesTheSameUpdatesHoweverItIsCut) {
  const std::vector<std::vector<std::string>> line_ends = {
      // Mixed: a carriage return is never followed by an empty line ended by a line feed, which
      // would be one CR LF line end.
      {"\n"},
      {"\r\n"},
      {"\r"},
      {"\r\n", "\r", "\r\n", "\n"}};
  const Outcome expected = expected_valid();
  // The fixed seed makes the same cuts come up again on the next run, so a failure can be
  // repeated.
  std::mt19937 rng(20240611);
  for (const auto& ends : line_ends) {
    const std::string stream = joined(kValidLines, ends);
    SCOPED_TRACE(testing::PrintToString(ends));
    EXPECT_EQ(run(stream), expected);
    EXPECT_EQ(run_bytewise(stream), expected);
    // Tries each position in turn, which includes cuts inside a multi-byte character, inside a
    // field name and between a carriage return and its line feed. The work grows with the square
    // of the stream length, so kValidLines should stay short.
    for (size_t cut = 1; cut < stream.size(); ++cut)
      ASSERT_EQ(run_split(stream, {cut}), expected) << "cut at " << cut;
    for (int round = 0; round < 100; ++round)
      ASSERT_EQ(run_split(stream, random_cuts(rng, stream.size())), expected);
  }
}

TEST(ResponsesStreamDecoder, RefusalsGiveTheirTexts) {
  for (const Refusal& c : refusals()) {
    SCOPED_TRACE(c.stream);
    Outcome whole = run(c.stream);
    // Stops here if the stream was accepted, since the next line reads the optional.
    ASSERT_TRUE(whole.error);
    EXPECT_EQ(*whole.error, c.message);
    // Only the errors are compared, because the updates may differ. For two deltas with changed
    // identity, the single failed push returns no updates, while the bytewise run has already
    // received one for the first delta.
    EXPECT_EQ(run_bytewise(c.stream).error, whole.error);
  }
}

TEST(ResponsesStreamDecoder, DataLineForms) {
  // No space, one space: the same value. A line "data" alone adds an empty value, and an event
  // whose data is empty dispatches nothing; a field that merely starts with "data" is ignored.
  for (std::string prefix : {"data:", "data: ", "data:  "}) {
    // Puts another prefix in place of "data: ". With two spaces the JSON starts with a space,
    // which a JSON reader skips.
    Outcome o = run(prefix + kCompleted.substr(6));
    EXPECT_TRUE(o.final_response) << prefix;
  }
  // If an event with empty data were dispatched, the error would be the one for a malformed event,
  // since empty text is not JSON.
  EXPECT_EQ(run("data\n\ndata:\n\n").error, kEndedEarly);
  // The empty value and the completion are joined by a line feed, so the JSON merely starts with
  // white space.
  EXPECT_TRUE(run("data\n" + kCompleted).final_response);
  EXPECT_EQ(run("datum: " + kCompleted.substr(6)).error, kEndedEarly);
  // The field name runs up to the first colon, here data {"type", so this is not a data line.
  EXPECT_EQ(run("data " + kCompleted.substr(6)).error, kEndedEarly);
  // The event name "error" has no effect. The first completion stands behind a colon and is a
  // comment; if it were read, the second one would be refused as output after completion. The
  // closing empty line ends in CR LF although the data line before it ends in a line feed.
  EXPECT_TRUE(
      run("event: error\n:" + kCompleted + kCompleted.substr(0, kCompleted.size() - 1) + "\r\n")
          .final_response);

  // With two spaces the value keeps one, which the event-size bound can see: these two data
  // lines together come to 2 MiB - 1 bytes with one space, 2 MiB with two.
  const size_t half = ResponsesStreamDecoder::kMaxEventBytes / 2;
  const std::string first = "data: " + std::string(half, ' ') + "\n";
  const std::string second_tail = kCompleted.substr(6, kCompleted.size() - 8);
  // The first value has half bytes and the second has half - 1, so with the line feed that joins
  // them the data comes to 2 * half and is accepted. The extra space in the second run below makes
  // it one byte more. The subtraction is unsigned, so second_tail must be shorter than half.
  const std::string padding(half - 1 - second_tail.size(), ' ');
  EXPECT_TRUE(run(first + "data: " + second_tail + padding + "\n\n").final_response);
  EXPECT_EQ(run(first + "data:  " + second_tail + padding + "\n\n").error,
            "OpenAI stream event exceeded the local size limit.");
}

TEST(ResponsesStreamDecoder, CarriageReturnAtTheEndOfAChunk) {
  ResponsesStreamDecoder decoder;
  // Drops both closing line feeds, so that the pushes below supply the line ends themselves.
  const std::string body = kCompleted.substr(0, kCompleted.size() - 2);
  ASSERT_TRUE(decoder.push(body + "\r"));
  ASSERT_TRUE(decoder.push("\n"));  // the same line end, not an empty line
  EXPECT_FALSE(decoder.has_final_response());
  // A carriage return alone ends the empty line, so the event is dispatched at once and does not
  // wait to see whether a line feed follows.
  ASSERT_TRUE(decoder.push("\r"));
  EXPECT_TRUE(decoder.has_final_response());
  EXPECT_TRUE(std::move(decoder).finish());
}

TEST(ResponsesStreamDecoder, EndMarker) {
  // White space around the marker is ignored, including the em space U+2003 in the last entry. The
  // marker neither ends the stream when it comes before the completion nor counts as output when
  // it comes after it. The case of the letters matters: "[done]" goes to the JSON reader and is
  // refused.
  for (std::string marker : {"[DONE]", "  [DONE] ", "[DONE]\t", "\xe2\x80\x83[DONE]"})
    EXPECT_EQ(run(event(marker) + kCompleted + event(marker)).error, std::nullopt) << marker;
  EXPECT_EQ(run(event("[done]")).error, "OpenAI returned a malformed stream event.");
}

TEST(ResponsesStreamDecoder, SequenceNumbers) {
  // The text is pasted straight after the type, so a non-empty one must begin with a comma.
  auto typed = [](std::string seq) {
    return event(R"({"type":"response.in_progress")" + seq + "}");
  };
  struct Case {
    std::vector<std::string> numbers;  // "" for no member
    bool ordered;
  };
  // Numbers must rise strictly but may leave gaps. A value that is not an unsigned integer, such
  // as -1, 1.5, "3" or null, is passed over like a missing one, so the third row really compares 4
  // with 5. In the row with 5.0, the 3 is held against the 9. The row of two zeros shows that 0
  // counts as a number already seen, and the last row is the largest 64-bit value.
  const Case cases[] = {
      {{"4", "7", "9"}, true},
      {{"4", "", "7"}, true},
      {{"4", "-1", "1.5", "\"3\"", "null", "5"}, true},
      {{"4", "4"}, false},
      {{"4", "", "4"}, false},
      {{"9", "5.0", "3"}, false},
      {{"0", "0"}, false},
      {{"18446744073709551615"}, true},
  };
  for (const Case& c : cases) {
    std::string stream;
    for (const std::string& n : c.numbers)
      stream += typed(n.empty() ? "" : ",\"sequence_number\":" + n);
    stream += kCompleted;
    Outcome o = run(stream);
    if (c.ordered)
      EXPECT_TRUE(o.final_response) << stream;
    else
      EXPECT_EQ(o.error, "OpenAI stream events arrived out of order.") << stream;
  }
}

TEST(ResponsesStreamDecoder, StreamSizeBound) {
  // 8 MiB of comment lines in one push are accepted; one more byte is refused unread.
  const std::string line = ":" + std::string(1022, 'c') + "\n";
  std::string all;
  while (all.size() < ResponsesStreamDecoder::kMaxStreamBytes) all += line;
  ASSERT_EQ(all.size(), ResponsesStreamDecoder::kMaxStreamBytes);
  {
    ResponsesStreamDecoder decoder;
    ASSERT_TRUE(decoder.push(all));
    // The bound counts raw bytes, so comments use it up and even a lone line end is too much.
    auto more = decoder.push("\n");
    ASSERT_FALSE(more);
    EXPECT_EQ(more.error().message, "OpenAI response stream exceeded the local size limit.");
  }
  {
    ResponsesStreamDecoder decoder;
    // The same excess in a single push: the refusal does not depend on an earlier push having
    // filled the bound.
    auto over = decoder.push(all + kCompleted.substr(0, 1));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, "OpenAI response stream exceeded the local size limit.");
  }
}

TEST(ResponsesStreamDecoder, LineSizeBound) {
  const size_t max = ResponsesStreamDecoder::kMaxLineBytes;
  // The colon counts towards the line but the line end does not, so this line has exactly max
  // bytes and is accepted, while the next one is a byte longer.
  const std::string fits = ":" + std::string(max - 1, 'c');
  const std::string over = fits + "c";
  // 0 stands for one push of the whole stream. With pieces of 65536 bytes the length of the
  // unfinished line has to be carried from push to push.
  for (size_t chunk : {size_t(0), size_t(65536), size_t(1)}) {
    if (chunk == 1) break;  // byte by byte over 2 MiB is slow and adds nothing to 64 KiB pieces
    auto split = [&](const std::string& s) {
      std::vector<size_t> cuts;
      if (chunk)
        for (size_t at = chunk; at < s.size(); at += chunk) cuts.push_back(at);
      return cuts;
    };
    // The completion after the long line shows that the decoder reads on normally once the line
    // has ended.
    const std::string ok = fits + "\n" + kCompleted;
    EXPECT_TRUE(run_split(ok, split(ok)).final_response) << chunk;
    // Refused as soon as the line passes the bound, before any line end arrives.
    EXPECT_EQ(run_split(over, split(over)).error,
              "OpenAI stream event exceeded the local size limit.")
        << chunk;
  }
}

TEST(ResponsesStreamDecoder, IndexBounds) {
  // 255 is the largest index accepted for an output and for a content part. The summary index
  // below is one above that bound and is refused with the message for a content index.
  EXPECT_TRUE(run(text_delta(255, 255, "m", "x") + kCompleted).final_response);
  EXPECT_EQ(run(text_delta(0, 0, "m", "x") + summary_delta(255, 256, "y")).error,
            "OpenAI returned an invalid content index.");
}

TEST(ResponsesStreamDecoder, PartCountBound) {
  std::string stream;
  // An empty delta still opens a part, so this makes 256 of them. The same item id under different
  // output indexes is not a change of identity.
  for (int i = 0; i < 256; ++i) stream += text_delta(i, 0, "m", "");
  // Part (200, 0) exists already, so this delta adds text but no part.
  stream += text_delta(200, 0, "m", "still fine");
  EXPECT_TRUE(run(stream + kCompleted).final_response);
  // Part (0, 1) would be the 257th. It keeps the item id "m" of output 0, so the refusal comes
  // from the count and not from a changed identity.
  EXPECT_EQ(run(stream + text_delta(0, 1, "m", "x")).error,
            "OpenAI returned too many output parts.");
  // Text and summary parts are counted apart.
  EXPECT_TRUE(run(stream + summary_delta(0, 0, "x") + kCompleted).final_response);
}

TEST(ResponsesStreamDecoder, TextSizeBounds) {
  const std::string too_much = "OpenAI streamed text exceeded the local size limit.";
  const std::string full_text(ResponsesStreamDecoder::kMaxTextBytes, 't');
  const std::string full_summary(ResponsesStreamDecoder::kMaxSummaryBytes, 's');
  struct Case {
    std::string stream;
    bool accepted;
  };
  // The rows fit a check made before each delta is added: a part already held counts its length
  // plus one, and the length of the new delta comes on top. With 100 bytes held, 100 + 1 + (65536
  // - 101) is 65536 and accepted, and one byte more is refused. In the same way a full text leaves
  // no room even for an empty delta. Text and summary have separate bounds, as the row that fills
  // both shows.
  const Case cases[] = {
      {text_delta(0, 0, "m", full_text), true},
      {text_delta(0, 0, "m", full_text + "t"), false},
      {text_delta(0, 0, "m", full_text) + text_delta(0, 0, "m", ""), false},
      {text_delta(0, 0, "m", full_text) + text_delta(1, 0, "m", ""), false},
      {text_delta(0, 0, "m", full_text) + summary_delta(0, 0, full_summary), true},
      {summary_delta(0, 0, full_summary) + summary_delta(0, 0, ""), false},
      // Two parts: the first counts its 100 bytes plus one.
      {text_delta(0, 0, "m", std::string(100, 'a')) +
           text_delta(0, 1, "m", std::string(65536 - 101, 'b')),
       true},
      {text_delta(0, 0, "m", std::string(100, 'a')) +
           text_delta(0, 1, "m", std::string(65536 - 100, 'b')),
       false},
  };
  for (const Case& c : cases) {
    Outcome o = run(c.stream + kCompleted);
    if (c.accepted)
      EXPECT_TRUE(o.final_response) << c.stream.size();
    else
      EXPECT_EQ(o.error, too_much) << c.stream.size();
  }
}

TEST(ResponsesStreamDecoder, PartsJoinInIndexOrder) {
  // Parts arrive out of order: output 1 before output 0, and summary 3 before summary 1. They are
  // joined by index and not by arrival, with one line feed between parts, and the gap between
  // summaries 1 and 3 leaves no empty line.
  Outcome o = run(text_delta(1, 0, "b", "second") + summary_delta(0, 3, "later") +
                  text_delta(0, 0, "a", "first") + summary_delta(0, 1, "sooner") +
                  text_delta(1, 0, "b", "!") + kCompleted);
  ASSERT_TRUE(o.final_response);
  // One update for each of the five deltas; the completion adds none.
  ASSERT_EQ(o.updates.size(), 5u);
  EXPECT_EQ(o.updates[0], (ResponseStreamUpdate{"second", ""}));
  EXPECT_EQ(o.updates[2], (ResponseStreamUpdate{"first\nsecond", "later"}));
  EXPECT_EQ(o.updates[4], (ResponseStreamUpdate{"first\nsecond!", "sooner\nlater"}));

  // snapshot can be read between pushes without changing what follows. It is empty at the start
  // and then equals the latest state of the text and summary.
  ResponsesStreamDecoder decoder;
  EXPECT_EQ(decoder.snapshot(), (ResponseStreamUpdate{}));
  ASSERT_TRUE(decoder.push(text_delta(0, 0, "a", "x")));
  EXPECT_EQ(decoder.snapshot(), (ResponseStreamUpdate{"x", ""}));
}

TEST(ResponsesStreamDecoder, CompletionIdentity) {
  const std::string created = event(R"({"type":"response.created","response":{"id":"resp_1"}})");
  // Without a response.created event there is no id to match, so a completion without an id is
  // accepted. The keys keep the order they had in the stream.
  EXPECT_EQ(run(kCompleted).final_response, R"({"status":"completed","output":[]})");
  EXPECT_TRUE(
      run(created +
          event(
              R"({"type":"response.completed","response":{"id":"resp_1","status":"completed","output":[]}})"))
          .final_response);
}

TEST(ResponsesStreamDecoder, IncompleteOutcome) {
  const std::string created = event(R"({"type":"response.created","response":{"id":"resp_1"}})");
  // The reason is raw JSON, so a string must bring its own quotes. The extra text holds further
  // members of the response and must begin with a comma.
  auto incomplete = [](std::string reason, std::string extra = "") {
    return event(R"({"type":"response.incomplete","response":{"status":"incomplete",)"
                 R"("incomplete_details":{"reason":)" +
                 reason + "}" + extra + "}}");
  };
  struct Case {
    std::string stream;
    std::string final_response;
  };
  // A tool call in a response that was cut short must not reach the final response: the expected
  // output is an empty list.
  const std::string tool_call = R"(,"output":[{"type":"function_call","name":"desktop_click"}])";
  // An incomplete response is not handed on as sent but built anew, with its keys in alphabetical
  // order. The reason "max_output_tokens" and one of 64 letters are kept; a reason with a capital
  // letter or a space, one of 65 letters, an empty one or a number becomes null. An empty id and a
  // usage that is not an object are left out altogether instead of becoming null.
  const Case cases[] = {
      {created + text_delta(0, 0, "m", "half") +
           incomplete(R"("max_output_tokens")",
                      R"(,"id":"resp_1","usage":{"output_tokens":9})" + tool_call),
       R"({"id":"resp_1","incomplete_details":{"reason":"max_output_tokens"},"output":[],)"
       R"("status":"incomplete","usage":{"output_tokens":9}})"},
      {incomplete(R"("Max_tokens")"),
       R"({"incomplete_details":{"reason":null},"output":[],"status":"incomplete"})"},
      {incomplete(R"("max tokens")", R"(,"id":"","usage":[1])"),
       R"({"incomplete_details":{"reason":null},"output":[],"status":"incomplete"})"},
      {incomplete("\"" + std::string(64, 'a') + "\""),
       R"({"incomplete_details":{"reason":")" + std::string(64, 'a') +
           R"("},"output":[],"status":"incomplete"})"},
      {incomplete("\"" + std::string(65, 'a') + "\""),
       R"({"incomplete_details":{"reason":null},"output":[],"status":"incomplete"})"},
      {incomplete(R"("")"),
       R"({"incomplete_details":{"reason":null},"output":[],"status":"incomplete"})"},
      {incomplete("7", R"(,"id":"r2")"),
       R"({"id":"r2","incomplete_details":{"reason":null},"output":[],"status":"incomplete"})"},
      {event(
           R"({"type":"response.incomplete","response":{"status":"incomplete","incomplete_details":"x"}})"),
       R"({"incomplete_details":{"reason":null},"output":[],"status":"incomplete"})"},
  };
  for (const Case& c : cases) {
    Outcome o = run(c.stream);
    ASSERT_TRUE(o.final_response) << c.stream << " " << o.error.value_or("");
    EXPECT_EQ(*o.final_response, c.final_response);
  }
  // Text streamed before the stop stays in the updates already given.
  Outcome o = run(cases[0].stream);
  // The single delta gives the single update; the incomplete event adds none.
  ASSERT_EQ(o.updates.size(), 1u);
  EXPECT_EQ(o.updates[0].text, "half");
}

TEST(ResponsesStreamDecoder, ArbitraryInputIsDecodedAlikeHoweverItIsCut) {
  // Streams made of the pieces a hostile or broken service might send: every cut of the same
  // bytes must end the same way (the same error or the same final response), never crash.
  const std::vector<std::string> pieces = {
      "data: ",
      "data:",
      "data",
      ":",
      "event: x",
      "\r",
      "\n",
      "\r\n",
      "\n\n",
      "\xff",
      "\xe2\x82",
      "{",
      "}",
      "[DONE]",
      " ",
      "\"",
      "é",
      R"({"type":"response.output_text.delta","output_index":0,"content_index":0,"item_id":"m","delta":"a"})",
      R"({"type":"response.reasoning_summary_text.delta","output_index":1,"summary_index":2,"item_id":"r","delta":"b"})",
      R"({"type":"response.created","response":{"id":"x"}})",
      R"({"type":"response.completed","response":{"status":"completed","output":[]}})",
      R"({"type":"response.incomplete","response":{"status":"incomplete"}})",
      R"({"type":"a","sequence_number":3})",
  };
  std::mt19937 rng(7);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<size_t> length(1, 60);
  for (int round = 0; round < 400; ++round) {
    std::string stream;
    // Pieces are glued together without separators, so whether an event forms depends on the line
    // ends that happen to be drawn.
    for (size_t n = length(rng); n > 0; --n) stream += pieces[pick(rng)];
    Outcome whole = run(stream);
    Outcome cut = run_split(stream, random_cuts(rng, stream.size()));
    ASSERT_EQ(cut.error, whole.error) << testing::PrintToString(stream);
    ASSERT_EQ(cut.final_response, whole.final_response) << testing::PrintToString(stream);
    // After an error the updates may rightly differ: a single failed push returns none, while the
    // cut run keeps those from the pushes before the failure.
    if (!whole.error) {
      ASSERT_EQ(cut.updates, whole.updates);
    }
  }
}

namespace {

// The data of each dispatched event of a stream whose lines end in line feeds, with its data
// lines joined as the decoder joins them.
std::vector<std::string> event_data(std::string_view stream) {
  std::vector<std::string> out;
  // No value means that no data line has come yet, which is not the same as an empty one: a second
  // line is joined with a line feed even if the first was empty.
  std::optional<std::string> data;
  // Text after the last line feed is left out, and so is an event whose closing empty line never
  // came, which the decoder does not dispatch either.
  for (size_t at = 0, nl; (nl = stream.find('\n', at)) != std::string_view::npos; at = nl + 1) {
    std::string_view line = stream.substr(at, nl - at);
    if (line.empty()) {
      if (data) out.push_back(std::move(*data));
      data.reset();
    } else if (line.starts_with("data:")) {
      line.remove_prefix(5);
      // Removes one space and no more, so a second one stays part of the value.
      if (line.starts_with(' ')) line.remove_prefix(1);
      data = data ? *data + '\n' + std::string(line) : std::string(line);
    }
  }
  return out;
}

// Texts are printed in quotes, numbers bare and absent values as "-", so the text "3" and the
// number 3 can be told apart in a failure message.
std::string describe(const std::optional<provider::StreamEventFields>& f) {
  if (!f) return "none";
  auto field = [](const provider::StreamEventFields::Field& x) {
    return "(" + (x.text ? testing::PrintToString(std::string(*x.text)) : "-") + ", " +
           (x.number ? std::to_string(*x.number) : "-") + ")";
  };
  return "type " + field(f->type) + " sequence_number " + field(f->sequence_number) + " delta " +
         field(f->delta) + " output_index " + field(f->output_index) + " content_index " +
         field(f->content_index) + " summary_index " + field(f->summary_index) + " item_id " +
         field(f->item_id);
}

// Whenever the scanner reads an event, the slow path would have read it the same way: the text
// is valid, the JSON reader accepts it (keeping the last of repeated keys), the event is not one
// that is acted on as a whole, and the fields are those of the parsed value.
testing::AssertionResult readings_agree(const std::string& data) {
  std::string unescaped;
  const auto scanned = provider::scan_hot_event(data, unescaped);
  // The scanner may decline any event, because the parsed value is then used instead. This
  // function therefore cannot notice a scanner that declines too much; the test over kHotEvents
  // does that by requiring those events to be read.
  if (!scanned) return testing::AssertionSuccess();
  const auto fail = [&] {
    return testing::AssertionFailure()
           << testing::PrintToString(data) << " scanned as " << describe(scanned) << ": ";
  };
  // The decoder refuses invalid UTF-8 with a message of its own, so a scanner that read such data
  // would hide that refusal.
  if (!models::text::is_valid_utf8(data)) return fail() << "the text is not valid UTF-8";
  // Keeping the last of repeated keys has to match the scanner: for {"type":"a","type":"b"} both
  // must give the type b.
  auto parsed = json::parse(data, json::Duplicates::keep_last);
  if (!parsed) return fail() << "the JSON reader refuses it: " << parsed.error().text();
  // These events are judged by their response object, which is not among the scanned fields.
  // Acting on the fields alone would miss its id, status and output.
  for (std::string_view whole : {"response.created", "response.completed", "response.incomplete"})
    if (scanned->type.text == whole) return fail() << "it must be acted on as a whole";
  const auto expected = provider::event_fields(*parsed);
  if (*scanned != expected) return fail() << "the parsed value gives " << describe(expected);
  return testing::AssertionSuccess();
}

// Hot events as a service writes them, and as it might: spacing, escapes, surrogate pairs,
// multi-byte text, the largest numbers, repeated keys, members the decoder does not read.
const std::vector<std::string> kHotEvents = {
    R"({"type":"response.output_text.delta","sequence_number":12,"output_index":0,"content_index":1,"item_id":"msg_1","delta":"Hello","logprobs":[]})",
    R"({"type":"response.reasoning_summary_text.delta","output_index":2,"summary_index":0,"item_id":"rs_1","delta":"caf\u00e9 \ud83c\udf0D \"q\" \\ \/ \b\f\n\r\t\u0000","sequence_number":0})",
    R"({"type":"response.function_call_arguments.delta","sequence_number":18446744073709551615,"output_index":1,"item_id":"fc_1","delta":"{\"a\":1}","obfuscation":"xyz"})",
    " \t\r\n{ \"type\" : \"response.output_text.delta\" , \"delta\" : \"Grüße 🌍 \x7f\" , "
    "\"output_index\" : 255 , \"content_index\" : 256 , \"item_id\" : \"m\" , \"done\" : true , "
    "\"x\" : false , \"y\" : null , \"z\" : { } , \"w\" : [ ] } \n",
    R"({"type":"a","type":"response.output_text.delta","delta":"first","delta":"last","output_index":"0","output_index":3,"content_index":0,"item_id":"m","item_id":""})",
    R"({"type":"response.output_text.delta","delta":1,"output_index":true,"content_index":null,"item_id":{},"sequence_number":[]})",
    R"({"type":"response.content_part.done","item_id":"msg_1","output_index":0,"content_index":0})",
    R"({"type":"error","message":"boom"})",
    "{\"type\":\"response.output_text.delta\",\n\"item_id\":\"msg_1\",\"delta\":\"Gr\u00fc\u00dfe, "
    "\"}",
};

// Events acted on as a whole, which the scanner must always leave to the parsed value.
const std::vector<std::string> kWholeEvents = {
    R"({"type":"response.created","sequence_number":1,"response":{"id":"resp_1","status":"in_progress"}})",
    R"({"type":"response.completed","response":{"id":"resp_1","status":"completed","output":[]}})",
    R"({"type":"response.incomplete","response":{"status":"incomplete"}})",
    R"({"type":"response.created"})",
    R"({"type":"response.completed","response":{}})",
    R"({"type":"response.incomplete","response":{},"sequence_number":3})",
};

// Events the scanner leaves to the parsed value as they stand, and may read once mutated.
const std::vector<std::string> kOtherEvents = {
    R"({"type":"response.output_text.delta","delta":"x","output_index":1.0,"content_index":-1,"item_id":"m","sequence_number":1e3,"extra":{"nested":1},"list":[1,2]})",
    R"({"typ\u0065":"response.output_text.delta","delta":"x","output_index":0,"content_index":0,"item_id":"m"})",
    R"({"type":"x","sequence_number":18446744073709551616,"n":-0,"m":01,"o":0.5,"p":1E2})",
    R"({"type":"x","sequence_number":00})",
    R"({"type":"x","output_index":0 1})",
    R"({"type":"x","n":05})",
    R"({"type":"x","d":"\ud83c","e":"\udf0d","f":"\ud83cx","g":"\ud83c\u0041","h":"\u00G0","i":"\x"})",
    "\xef\xbb\xbf{\"type\":\"x\"}",
    "{\"type\":\"x\",\"d\":\"\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80\xe2\x82\"}",
    "{\"type\":\"x\",\"d\":\"\x01\x1f\"}",
    "{\"type\":\"x\"}\x0b",
    R"({"type":"x"} {})",
    "[DONE]",
    R"(["type","x"])",
};

}  // namespace

TEST(StreamEventScan, ReadsTheHotEventsAsTheParsedValueDoes) {
  // The three lists are held to different rules: hot events must be read and must agree, whole
  // events must be declined, and the others may go either way as long as a reading agrees.
  for (const std::string& data : kHotEvents) {
    std::string unescaped;
    EXPECT_TRUE(provider::scan_hot_event(data, unescaped)) << data;
    EXPECT_TRUE(readings_agree(data));
  }
  for (const std::string& data : kWholeEvents) {
    std::string unescaped;
    EXPECT_FALSE(provider::scan_hot_event(data, unescaped)) << data;
  }
  for (const std::string& data : kOtherEvents) EXPECT_TRUE(readings_agree(data));

  // Every event of the decoder's own test streams.
  std::vector<std::string> streams = {joined(kValidLines, {"\n"})};
  for (const Refusal& r : refusals()) streams.push_back(r.stream);
  for (const std::string& stream : streams)
    for (const std::string& data : event_data(stream)) EXPECT_TRUE(readings_agree(data));
}

TEST(StreamEventScan, MutatedEventsAreReadAsTheParsedValueReadsThem) {
  // Bytes and pieces that sit at the edges of what JSON and UTF-8 allow.
  const std::vector<std::string> pieces = {"\\",
                                           "\"",
                                           "\\u",
                                           "\\ud83d",
                                           "\\ude00",
                                           "\\u00e9",
                                           "\\n",
                                           "0",
                                           "7",
                                           "-",
                                           ".",
                                           "e",
                                           "E",
                                           "+",
                                           ",",
                                           ":",
                                           "{",
                                           "}",
                                           "[",
                                           "]",
                                           " ",
                                           "\t",
                                           "\n",
                                           "\r",
                                           "\x0b",
                                           "\x00",
                                           "\x1f",
                                           "\x7f",
                                           "\x80",
                                           "\xff",
                                           "\xe2\x82",
                                           "é",
                                           "🌍",
                                           "true",
                                           "nul",
                                           "[]",
                                           "{}",
                                           "\"type\":\"x\",",
                                           "\"delta\":\"y\",",
                                           "\"output_index\":9,",
                                           "\"sequence_number\":",
                                           "99999999999999999999"};
  // Starting from all three lists lets a small change carry an event across the border between
  // read and declined, in either direction.
  std::vector<std::string> seeds = kHotEvents;
  seeds.insert(seeds.end(), kWholeEvents.begin(), kWholeEvents.end());
  seeds.insert(seeds.end(), kOtherEvents.begin(), kOtherEvents.end());
  std::mt19937 rng(424242);
  // Gives a number from 0 to n - 1. n must not be 0, because n - 1 would wrap to the largest
  // value.
  auto below = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  for (int round = 0; round < 20000; ++round) {
    std::string data = seeds[below(seeds.size())];
    // Makes one to three changes, each to the result of the one before. An erasure can empty the
    // text, and the loop must then stop before below is called with 0.
    for (size_t n = 1 + below(3); n > 0 && !data.empty(); --n) {
      const size_t at = below(data.size());
      switch (below(4)) {
        case 0:
          // Any of the 256 byte values, which includes control characters and bytes that are not
          // valid in UTF-8.
          data[at] = static_cast<char>(below(256));
          break;
        case 1:
          data.insert(at, pieces[below(pieces.size())]);
          break;
        case 2:
          // Removes one to three bytes; near the end erase takes only what is left.
          data.erase(at, 1 + below(3));
          break;
        default:
          // A member written twice, or a piece of one moved elsewhere.
          data.insert(below(data.size()), data.substr(at, 1 + below(40)));
          break;
      }
    }
    // A failure message holds the mutated text and what was scanned from it, enough to add the
    // event to one of the fixed lists.
    ASSERT_TRUE(readings_agree(data));
  }
}
