/*
 * Stands in for the screen and the model check, so that a test decides what a watch sees and what
 * the model replies. Calls such as capture and window return a copy of a public field as it is at
 * that moment, so a test steers the next round by changing the field beforehand. A watch reads
 * these fields from its own thread, so a test that changes them while a watch runs holds mu.
 */
#pragma once
// A screen and a model check that the tests set by hand.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ping_me/eyes.hpp"
#include "ping_me/judge.hpp"

namespace ping_me_fakes {

inline look::Picture solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  look::Picture p{w, h, {}};
  for (uint32_t i = 0; i < w * h; ++i) {
    p.pixels.push_back(r);
    p.pixels.push_back(g);
    p.pixels.push_back(b);
  }
  return p;
}

// Left half one colour, right half another.
inline look::Picture halves(uint32_t w, uint32_t h, uint8_t left, uint8_t right) {
  // For a width of 40, columns 0 to 19 take the left value and 20 to 39 the right; one value fills
  // all three channels, so both halves are greys.
  look::Picture p{w, h, {}};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) p.pixels.push_back(x < w / 2 ? left : right);
  return p;
}

class Eyes final : public ping_me::Eyes {
 public:
  std::mutex mu;
  bool access = true;
  // The second window's process, 9999, is one that own() returns, so window 12 counts as the
  // program's own.
  std::vector<ping_me::native::Win> wins{{"TextEdit", {100, 100, 800, 600}, 1.0, 11, 501, 0},
                                         {"Ostrel", {0, 0, 1440, 900}, 1.0, 12, 9999, 0}};
  ping_me::native::Presence presence{ping_me::native::Presence::State::shown, {100, 100, 800, 600}};
  // Has the 40 by 20 size of the area that the tests ask to watch.
  std::optional<look::Picture> picture = solid(40, 20, 255, 255, 255);
  std::optional<ping_me::native::Element> element;
  std::vector<std::string> ocr_lines;
  bool shared = false;
  std::atomic<int> ocr_calls{0};

  bool screen_access() override { return lock(), access; }
  std::vector<ping_me::native::Win> windows() override {
    std::lock_guard l(mu);
    return wins;
  }
  std::vector<int32_t> own() override { return {9999, 9998}; }
  ping_me::native::Presence window(uint32_t) override {
    std::lock_guard l(mu);
    return presence;
  }
  std::optional<look::Picture> capture(uint32_t, const look::veil::Rect&) override {
    std::lock_guard l(mu);
    return picture;
  }
  std::optional<ping_me::native::Element> element_at(int32_t, double, double) override {
    std::lock_guard l(mu);
    return element;
  }
  std::expected<std::vector<look::ocr::OcrLine>, look::ocr::OcrError> ocr(
      const look::Picture&) override {
    std::lock_guard l(mu);
    ++ocr_calls;
    std::vector<look::ocr::OcrLine> out;
    for (const auto& t : ocr_lines) out.push_back(look::ocr::OcrLine{t, {}, {}});
    return out;
  }
  std::optional<look::native::AxScan> scan(int32_t, const look::veil::Rect&) override {
    return std::nullopt;
  }
  bool sharing() override {
    std::lock_guard l(mu);
    return shared;
  }

 private:
  void lock() {}
};

class Judge final : public ping_me::Judge {
 public:
  std::mutex mu;
  bool can = true;
  std::optional<ping_me::Answer> reply = ping_me::Answer{true, "done"};
  std::vector<std::string> asked;

  bool available() override { return can; }
  std::optional<ping_me::Answer> check(std::string_view condition, const ping_me::judge::Input&,
                                       std::stop_token) override {
    std::lock_guard l(mu);
    // Stores a copy of the text, since a string_view does not keep its characters alive.
    asked.emplace_back(condition);
    return reply;
  }
  size_t calls() {
    std::lock_guard l(mu);
    return asked.size();
  }
};

}  // namespace ping_me_fakes
