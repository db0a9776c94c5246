// The secret words of a stored task's conversation, as the start-up reads them for every task of
// a full history: a prompt, long answers, short replies, a timeline of tool steps and a result,
// about 90 KB in all. The answers are ordinary prose with prices, dates, web addresses, some text
// beyond ASCII (accents, dashes, curly apostrophes, no-break spaces, other scripts) and no secret,
// so that the screening reads them to the end; the user's replies name secrets and give them ("my
// password is tulip", "the code for the gate is 4711", keys, addresses with a token, long
// numbers). Argument 1 reads the start-up fixture's tasks instead: seeds repeated, no secret.
//
// The bare baseline is the least any word-level screening of the same messages must do: one pass
// that splits each message into its words (runs of ASCII letters and digits, bytes beyond ASCII
// taken as letters) and keeps each lower-cased. BM_SecretWordsAgainstBarePass runs the two in
// turns, each round in the other order, so that a noisy machine slows both alike, and reports the
// median over the rounds of the screening's time over the baseline's, with the time per
// conversation of each.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "filler_text.hpp"
#include "secrets/secret_words.hpp"

namespace {

using Messages = std::vector<std::string>;

// Sentences of an assistant's answer, cycled with the answer's index so that the answers differ.
const std::vector<std::string>& prose() {
  static const std::vector<std::string> lines = {
      "Here is what I found in the offers \u2014 prices, terms and dates.",
      "The first offer from Berg & Sons costs $1,249.00 per year, billed on 14 May 2025.",
      "Their support line is open from 9 to 5 and the reference is INV-2024-00817.",
      "The second offer (from M\u00fcller GmbH) is \u20ac980 net, delivery within 3\u20135 "
      "days.",
      "It\u2019s cheaper, but the contract runs for 24 months and can\u2019t be cancelled early.",
      "You can read the terms at https://offers.example.com/terms/v2?lang=en#section-4.",
      "The third one asks for a call on 2025-06-02 at 10:30am; I drafted a polite answer.",
      "Dear Ms Berg, thank you for your offer of 14 May; we would like to ask a few questions.",
      "Could you confirm the price for 250 units, and whether shipping to Z\u00fcrich is "
      "included?",
      "Caf\u00e9 na\u00efve r\u00e9sum\u00e9 \u2014 the notes mention\u00a0a 4k screen and the "
      "2nd floor.",
      "\u8fd9\u662f\u4e00\u4e2a\u6d4b\u8bd5\u3002 \u041f\u0440\u0438\u0432\u0435\u0442, "
      "\u043c\u0438\u0440! Plain words follow again.",
      "Version 3.2.1 of the app (build 7f3a9c2) fixed the upload page; see ticket #4821.",
      "I compared them in a table: price, term, notice period, support hours and discounts.",
      "Overall the second offer looks best if you can live with the longer contract term.",
  };
  return lines;
}

// The user's replies, some of which name a secret or give one.
const std::vector<std::string>& replies() {
  static const std::vector<std::string> lines = {
      "Thanks, now make it shorter and friendlier please",
      "my password is tulip",
      "the code for the gate is 4711, tell the driver",
      "Use the key sk-live_4fK9xQ2mZ8pL0vR7tY3w for the payment service",
      "log in at https://anna:Sunflower42@portal.example.com/account with my account",
      "It's 8832 \u2014 the alarm code, don\u2019t write it down",
      "The verification code? blue kite",
      "call me at +44 20 7946 0958 if anything changes",
      "Open https://files.example.com/share?id=88&token=Zq81xLm20Pw and download the PDF",
      "PIN: 2580",
  };
  return lines;
}

std::string answer(size_t index, size_t bytes) {
  const auto& lines = prose();
  std::string out;
  for (size_t n = index; out.size() < bytes; ++n) {
    out += lines[n % lines.size()];
    out += n % 5 == 4 ? "\n\n" : " ";
  }
  return out;
}

// One task's conversation, shaped as the start-up's fixture shapes a stored task.
Messages conversation(size_t index) {
  Messages m;
  m.push_back(
      bench_text::words(300 + index * 7, "Compare the three offers in my inbox and draft a reply"));
  const auto& r = replies();
  for (size_t i = 0; i < 3; ++i) {
    m.push_back(answer(index + i * 3, 20'000));
    m.push_back(r[(index * 3 + i) % r.size()]);
  }
  for (size_t i = 0; i < 40; ++i)
    m.push_back(bench_text::words(80 + i % 60,
                                  i % 7 == 3 ? "Opened https://mail.example.com/inbox and "
                                               "typed the draft"
                                             : "Clicked \"Reply\" in Mail and typed the draft"));
  m.push_back(answer(index + 7, 25'000));
  return m;
}

// One task of the start-up's own fixture (bench/startup_fixtures.cpp, at the scale of a full
// history of about 4.3 MB): its texts are seeds repeated, and none names a secret.
Messages fixture_conversation(size_t index) {
  constexpr size_t kScale = 11;
  Messages m;
  m.push_back(
      bench_text::words(300 + index * 7, "Compare the three offers in my inbox and draft a reply"));
  for (size_t i = 0; i < 3; ++i) {
    m.push_back(bench_text::words(std::min<size_t>(1'500 * kScale, 40'000),
                                  "Here is what I found in the offers \u2014 prices, terms and "
                                  "dates,"));
    m.push_back(bench_text::words(300, "Thanks, now make it shorter and friendlier please"));
  }
  for (size_t i = 0; i < 40; ++i)
    m.push_back(bench_text::words(80 + i % 60, "Clicked \"Reply\" in Mail and typed the draft"));
  m.push_back(bench_text::words(std::min<size_t>(3'000 * kScale, 65'000),
                                "Dear Ms Berg, thank you for your offer of 14 May;"));
  return m;
}

// The conversations of a run: the varied ones (0) or the fixture's (1).
std::vector<Messages> conversations(int64_t kind = 0) {
  std::vector<Messages> out;
  for (size_t i = 0; i < 10; ++i)
    out.push_back(kind == 0 ? conversation(i) : fixture_conversation(i));
  return out;
}

size_t secret_words(const std::vector<Messages>& all) {
  size_t n = 0;
  for (const Messages& m : all) {
    const auto words = secrets::secret_words_of(m);
    benchmark::DoNotOptimize(words.data());
    n += words.size();
  }
  return n;
}

// The baseline: each message split into its words, each word kept lower-cased.
size_t bare_pass(const std::vector<Messages>& all) {
  size_t n = 0;
  for (const Messages& messages : all) {
    std::vector<std::string> words;
    for (const std::string& m : messages) {
      size_t i = 0;
      while (i < m.size()) {
        const auto word_byte = [&](size_t k) {
          const auto b = static_cast<unsigned char>(m[k]);
          return b >= 0x80 || (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z');
        };
        while (i < m.size() && !word_byte(i)) ++i;
        const size_t from = i;
        while (i < m.size() && word_byte(i)) ++i;
        if (i == from) continue;
        std::string& w = words.emplace_back(m, from, i - from);
        for (char& c : w)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      }
    }
    benchmark::DoNotOptimize(words.data());
    n += words.size();
  }
  return n;
}

size_t conversation_bytes(const std::vector<Messages>& all) {
  size_t n = 0;
  for (const Messages& messages : all)
    for (const std::string& m : messages) n += m.size();
  return n;
}

// One of the two alone over the conversations, for a profile of it.
void BM_Alone(benchmark::State& state, size_t (*work)(const std::vector<Messages>&)) {
  const auto all = conversations(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(work(all));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * conversation_bytes(all)));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * all.size()));
}
BENCHMARK_CAPTURE(BM_Alone, secret_words, secret_words)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Alone, bare_pass, bare_pass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_SecretWordsAgainstBarePass(benchmark::State& state) {
  const auto all = conversations(state.range(0));
  const double count = static_cast<double>(all.size());
  constexpr int kRounds = 21;
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
  };
  std::vector<double> ratios, baseline_us, secret_us;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      double baseline = 0, screened = 0;
      auto time_baseline = [&] {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(bare_pass(all));
        baseline = seconds(start);
      };
      auto time_screening = [&] {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(secret_words(all));
        screened = seconds(start);
      };
      // In turns, each round in the other order.
      if (round % 2 == 0) {
        time_baseline();
        time_screening();
      } else {
        time_screening();
        time_baseline();
      }
      ratios.push_back(screened / baseline);
      baseline_us.push_back(baseline / count * 1e6);
      secret_us.push_back(screened / count * 1e6);
    }
  }
  state.counters["ratio"] = median(ratios);
  state.counters["baseline_us_per_conv"] = median(baseline_us);
  state.counters["secret_words_us_per_conv"] = median(secret_us);
  state.counters["kB_per_conv"] = static_cast<double>(conversation_bytes(all)) / count / 1e3;
}
BENCHMARK(BM_SecretWordsAgainstBarePass)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
