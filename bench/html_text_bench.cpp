// HTML to text on a 2 MiB page, the most body the web reader keeps: articles of headings,
// paragraphs with links and character references, lists, tables, a script and a style block, and
// comments, repeated up to the size.
//
// The bare baseline is the least any reader of markup must do: one pass over the same bytes that
// skips everything between "<" and ">" and copies the rest. BM_ExtractAgainstTagSkip runs the two
// back to back in rounds, so that a noisy machine slows both alike, and reports the median over
// the rounds of the conversion's time over the baseline's, with the throughput of each.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "agents/web/html.hpp"
#include "agents/web/url.hpp"

namespace {

constexpr size_t kPageBytes = 2 * 1024 * 1024;

std::string build_page() {
  std::string out =
      "<!doctype html><html><head><title>A long   page of the bench</title>"
      "<style>body{margin:0} p > a{color:red}</style>"
      "<script>var a = '<p>not shown</p>'; for (var i = 0; i < 10; i++) {}</script></head><body>";
  int n = 0;
  while (out.size() < kPageBytes - 4096) {
    const std::string i = std::to_string(n++);
    out += "<article class=\"post\" id=\"p" + i + "\"><h2>Section " + i +
           " &ndash; notes</h2>\n<!-- a comment " + i +
           " -->\n<p>Plenty of words run here, with &amp; and &quot;quotes&quot; and a "
           "<a href=\"/docs/" +
           i + "?ref=bench\">link to page " + i +
           "</a> in the middle of the sentence.</p>\n<ul><li>First point</li><li>Second "
           "<b>bold</b> point</li></ul>\n<table><tr><td>cell</td><td>&#x41;&#66;</td></tr></table>"
           "<p>Another paragraph that is a little longer than the first one, so the text has some "
           "weight.</p></article>\n";
  }
  out += "</body></html>";
  return out;
}

const agents::web::Url& base() {
  static const agents::web::Url url = *agents::web::parse_url("https://example.com/articles/");
  return url;
}

size_t extract(const std::string& page) {
  const auto out = agents::web::extract_html(page, base());
  benchmark::DoNotOptimize(out.links.size());
  return out.text.size();
}

// The baseline: the bytes outside tags, copied.
size_t skip_tags(const std::string& page) {
  std::string text;
  text.reserve(page.size());
  const char* at = page.data();
  const char* end = at + page.size();
  while (at < end) {
    const char* open =
        static_cast<const char*>(std::memchr(at, '<', static_cast<size_t>(end - at)));
    if (!open) {
      text.append(at, end);
      break;
    }
    text.append(at, open);
    const char* close =
        static_cast<const char*>(std::memchr(open, '>', static_cast<size_t>(end - open)));
    at = close ? close + 1 : end;
  }
  benchmark::DoNotOptimize(text.data());
  return text.size();
}

void BM_ExtractTwoMiBPage(benchmark::State& state) {
  const std::string page = build_page();
  for (auto _ : state) benchmark::DoNotOptimize(extract(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ExtractTwoMiBPage)->Unit(benchmark::kMillisecond);

void BM_SkipTagsBaseline(benchmark::State& state) {
  const std::string page = build_page();
  for (auto _ : state) benchmark::DoNotOptimize(skip_tags(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_SkipTagsBaseline)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_ExtractAgainstTagSkip(benchmark::State& state) {
  const std::string page = build_page();
  constexpr int kRounds = 21;
  constexpr int kPasses = 3;
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
  };
  std::vector<double> ratios, baseline_mbs, extract_mbs;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      auto start = Clock::now();
      for (int pass = 0; pass < kPasses; ++pass) benchmark::DoNotOptimize(skip_tags(page));
      const double baseline = seconds(start) / kPasses;
      start = Clock::now();
      for (int pass = 0; pass < kPasses; ++pass) benchmark::DoNotOptimize(extract(page));
      const double converted = seconds(start) / kPasses;
      ratios.push_back(converted / baseline);
      baseline_mbs.push_back(static_cast<double>(page.size()) / baseline / 1e6);
      extract_mbs.push_back(static_cast<double>(page.size()) / converted / 1e6);
    }
  }
  state.counters["ratio"] = median(ratios);
  state.counters["baseline_MBps"] = median(baseline_mbs);
  state.counters["extract_MBps"] = median(extract_mbs);
}
BENCHMARK(BM_ExtractAgainstTagSkip)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
