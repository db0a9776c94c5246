// What the dictation road costs beyond the transcription itself: the runtime on a simulated desk
// (a TextEdit note with the keyboard, typing into other apps on, hosted mode against the fake
// relay) serves ROUNDS dictations of three requests each, POST /dictation/target, POST
// /dictation/transcribe and POST /dictation/insert (a direct write into the note), over one
// keep-alive connection as the desktop app sends them. The baseline is the fake relay's own time:
// the transcription request the runtime sent it, replayed byte for byte straight to the fake over
// a keep-alive connection of its own. Road and baseline alternate, each round in the other order,
// so the load of a shared machine falls on both alike. Prints the median and p99 of each, their
// difference and the ratio of the medians.
// Builds nothing: run it on a release build, from the build folder's bench/ or naming the binary.
//   build-release/bench/dictation_road [RUNTIME]      ROUNDS=300 WARMUP=20

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "models/ids.hpp"
#include "models/json.hpp"
#include "support/fake_model_service.hpp"
#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::Connection;
using testing_support::HttpReply;
namespace json = models::json;

const std::string kToken = "benchToken_" + std::string(30, 'b') + "-Q7";
const std::string kDeviceToken = "tvd_" + std::string(40, 'D') + "-9_";
// A short WAV recording: what is checked is the header, the fake answers any bytes.
const std::string kWav =
    std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + std::string(3200, '\x02');

constexpr const char* kScene = R"({
  "permissions": {"accessibility": true},
  "apps": [{"pid": 501, "bundleId": "com.apple.TextEdit", "name": "TextEdit", "frontmost": true,
    "windows": [{"id": 11, "title": "Notes.txt", "bounds": [100, 80, 800, 600],
      "root": {"id": "w1", "role": "AXWindow", "frame": [100, 80, 800, 600], "children": [
        {"id": "body", "role": "AXTextArea", "value": "Dear Ann,\n", "selection": [10, 0],
         "frame": [110, 120, 780, 540], "focused": true,
         "settable": ["AXValue", "AXSelectedText", "AXSelectedTextRange"]}]}}]}]
})";

size_t env_count(const char* name, size_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "dictation_road: %s\n", what.c_str());
  std::exit(1);
}

class Api {
 public:
  explicit Api(uint16_t port) : c_(port) {
    if (!c_.connected()) fail("cannot connect to the runtime");
  }
  json::Sorted post(const std::string& path, const std::string& body) {
    std::string request = testing_support::request_text(
        "POST", path, {"Authorization: Bearer " + kToken, "Content-Type: application/json"}, body);
    if (!c_.send(request)) fail("the runtime closed the connection");
    std::optional<HttpReply> reply = c_.receive();
    if (!reply) fail("no answer to " + path);
    if (reply->status != 200)
      fail(path + " answered " + std::to_string(reply->status) + ": " + reply->body);
    return json::Sorted::parse(reply->body);
  }

 private:
  Connection c_;
};

// One dictation: capture, transcribe, insert.
void road(Api& api) {
  json::Sorted ticket = api.post("/dictation/target", "{}");
  const std::string id = ticket.value("targetId", "");
  json::Sorted finished =
      api.post("/dictation/transcribe",
               json::dump(json::Sorted{{"audioBase64", models::base64::encode(kWav)},
                                       {"mimeType", "audio/wav"},
                                       {"cleanup", false},
                                       {"dictationId", models::new_uuid()},
                                       {"targetId", id}}));
  json::Sorted placed =
      api.post("/dictation/insert",
               json::dump(json::Sorted{{"targetId", id},
                                       {"text", finished.value("text", "")},
                                       {"historyId", finished.value("historyId", "")}}));
  if (placed.value("method", "") != "direct") fail("the text was not written directly");
}

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
  return v[i];
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path runtime =
      argc > 1 ? std::filesystem::path(argv[1])
               : std::filesystem::path(argv[0]).parent_path().parent_path() / "ostrel";
  if (!std::filesystem::exists(runtime)) fail("no runtime binary at " + runtime.string());
  const size_t rounds = std::max<size_t>(1, env_count("ROUNDS", 300));
  const size_t warmup = env_count("WARMUP", 20);

  testing_support::TempDir work;
  const std::filesystem::path scene = work / "scene.json";
  testing_support::write_file(scene, kScene);

  testing_support::FakeModelService relay;
  relay.script("/api/v1/audio/transcriptions",
               testing_support::ScriptedAnswer::json(
                   200, json::dump(json::Sorted{{"text", "see you at noon"}})));

  testing_support::ChildOptions options;
  options.env.emplace_back("OSTREL_SIM_DESKTOP", scene.string());
  options.env.emplace_back("OSTREL_PORT", std::nullopt);
  testing_support::Child child(runtime.string(), options);
  if (!child.started()) fail("the runtime did not start");
  const std::string line = R"({"token":")" + kToken + R"(","dataDir":")" +
                           (work / "data").string() +
                           R"(","desktopInput":true,"hosted":{"baseUrl":")" + relay.origin() +
                           R"(/","token":")" + kDeviceToken + "\"}}\n";
  if (!child.write_stdin(line)) fail("cannot write the start-up line");
  auto ready = child.read_line(std::chrono::seconds(10));
  std::smatch m;
  if (!ready || !std::regex_match(*ready, m, std::regex(R"(\{"port":([0-9]+),"type":"ready"\})")))
    fail("no ready line: " + ready.value_or(child.read_stderr(std::chrono::seconds(1))));
  Api api(static_cast<uint16_t>(std::stoi(m[1])));

  for (size_t i = 0; i < std::max<size_t>(1, warmup); ++i) road(api);
  // The runtime's own transcription request, to be replayed as the baseline.
  const testing_support::RecordedRequest sent = relay.requests().back();
  const std::string replay = sent.head + sent.body;
  Connection fake(relay.port());
  if (!fake.connected()) fail("cannot connect to the fake relay");
  auto baseline = [&] {
    if (!fake.send(replay)) fail("the fake relay closed the connection");
    auto reply = fake.receive();
    if (!reply || reply->status != 200) fail("the fake relay did not answer the replay");
  };
  for (size_t i = 0; i < warmup; ++i) baseline();

  std::vector<double> roads, bares;
  for (size_t i = 0; i < rounds; ++i) {
    auto time = [](auto&& f) {
      auto start = Clock::now();
      f();
      return ms(Clock::now() - start);
    };
    if (i % 2) {
      bares.push_back(time(baseline));
      roads.push_back(time([&] { road(api); }));
    } else {
      roads.push_back(time([&] { road(api); }));
      bares.push_back(time(baseline));
    }
  }
  child.close_stdin();
  auto status = child.wait(std::chrono::seconds(10));
  if (!status || *status != 0) fail("the runtime did not stop cleanly");

  const double road_median = median(roads), bare_median = median(bares);
  const double road_p99 = quantile(roads, 0.99), bare_p99 = quantile(bares, 0.99);
  std::printf("rounds %zu (after %zu to warm up)\n", rounds, warmup);
  std::printf("%-34s %10s %10s\n", "", "median ms", "p99 ms");
  std::printf("%-34s %10.3f %10.3f\n", "road (target, transcribe, insert)", road_median, road_p99);
  std::printf("%-34s %10.3f %10.3f\n", "fake relay alone", bare_median, bare_p99);
  std::printf("%-34s %10.3f %10.3f\n", "difference", road_median - bare_median,
              road_p99 - bare_p99);
  std::printf("%-34s %10.2f %10.2f\n", "ratio", bare_median > 0 ? road_median / bare_median : 0,
              bare_p99 > 0 ? road_p99 / bare_p99 : 0);
  std::printf("within 50 ms beyond the fake: %s\n", road_median - bare_median < 50 ? "yes" : "no");
  return 0;
}
