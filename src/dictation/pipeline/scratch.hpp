#pragma once
// Buffers that the stages reuse from one pass to the next and from one dictation to the next.
//
// Every stage walks the whole text, and on a long dictation each pass needs buffers of hundreds
// of kilobytes: above the size at which the allocator maps fresh pages for a request and unmaps
// them again on release, so every pass paid a page fault per page it touched. A buffer taken
// from this thread's small pool keeps its capacity, and its pages stay mapped, until the next
// pass takes it again. Only what a buffer holds is given up when it goes back: it comes out of
// the pool empty.

#include <cstddef>
#include <utility>
#include <vector>

namespace dictation::pipeline::scratch {

// A buffer larger than this is released rather than kept, so that one huge text does not stay
// resident; below it lie the buffers of any dictation of a few tens of thousands of words.
inline constexpr size_t kMaxKeptBytes = size_t{1} << 20;
// The buffers of one type kept per thread: as many as the stages hold at the same time.
inline constexpr size_t kMaxKept = 4;

namespace detail {

template <class C>
size_t bytes_of(const C& c) {
  return c.capacity() * sizeof(typename C::value_type);
}

template <class C>
struct Shelf {
  std::vector<C> kept;
  ~Shelf();
};

// Set once this thread's shelf is gone (at thread exit), after which buffers are neither taken
// nor kept. A plain flag has no destructor, so it can still be read then.
template <class C>
thread_local bool shelf_closed = false;

template <class C>
Shelf<C>::~Shelf() {
  shelf_closed<C> = true;
}

template <class C>
Shelf<C>& shelf() {
  thread_local Shelf<C> s;
  return s;
}

template <class C>
C take() {
  if (shelf_closed<C>) return C();
  auto& kept = shelf<C>().kept;
  if (kept.empty()) return C();
  C c = std::move(kept.back());
  kept.pop_back();
  return c;
}

template <class C>
void give(C&& c) {
  if (shelf_closed<C> || c.capacity() == 0 || bytes_of(c) > kMaxKeptBytes) return;
  auto& kept = shelf<C>().kept;
  if (kept.size() >= kMaxKept) return;
  c.clear();
  kept.push_back(std::move(c));
}

}  // namespace detail

// A container (a std::vector or a std::string) on loan from this thread's pool for as long as
// the holder lives; empty when it arrives, with whatever capacity it had when it was given back.
template <class C>
class Buffer {
 public:
  Buffer() : c_(detail::take<C>()) {}
  Buffer(const Buffer& other) : c_(detail::take<C>()) { c_ = other.c_; }
  Buffer(Buffer&& other) noexcept : c_(std::move(other.c_)) { other.c_.clear(); }
  Buffer& operator=(const Buffer& other) {
    c_ = other.c_;
    return *this;
  }
  Buffer& operator=(Buffer&& other) noexcept {
    std::swap(c_, other.c_);
    return *this;
  }
  ~Buffer() { detail::give(std::move(c_)); }

  C& operator*() { return c_; }
  const C& operator*() const { return c_; }
  C* operator->() { return &c_; }
  const C* operator->() const { return &c_; }

 private:
  C c_;
};

}  // namespace dictation::pipeline::scratch
