#include "storage/history.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "artifacts/artifact_rules.hpp"
#include "models/share_out.hpp"
#include "storage/task_check.hpp"
#include "store/compact_json.hpp"

namespace storage {

namespace compact = store::compact;

namespace {

namespace mj = models::json;

std::unexpected<models::AppError> save_error() {
  return std::unexpected(save_failed());
}

constexpr std::string_view kTasksStart = ",\"tasks\":[";

std::string version_prefix() {
  return "{\"version\":" + std::to_string(kHistoryVersion) + ",\"artifacts\":";
}

template <class T>
models::Result<std::string> compact_json(const T& value) {
  std::string out;
  if (!compact::append(out, value)) return save_error();
  return out;
}

// The parts of a history's tasks: from the cache where it knows the task, else written afresh
// into `owned` (and, for a task whose id occurs once, added to the cache).
models::Result<std::vector<TaskPart>> task_parts(const History& history, TaskJsonCache* cache,
                                                 std::deque<std::string>& owned) {
  // Ids that occur more than once cannot name one serialization.
  std::unordered_map<std::string_view, size_t> occurrences;
  if (cache)
    for (const models::AgentTask& task : history.tasks) ++occurrences[task.id];
  std::vector<TaskPart> parts;
  parts.reserve(history.tasks.size());
  for (size_t i = 0; i < history.tasks.size(); ++i) {
    const models::AgentTask& task = history.tasks[i];
    bool cacheable = cache && occurrences[task.id] == 1;
    const std::string* json = nullptr;
    if (cacheable) {
      auto known = cache->find(task.id);
      if (known != cache->end()) json = &known->second;
    }
    if (!json) {
      std::string fresh = TRY(task_json(task));
      // Map entries keep their address while others are added.
      json = cacheable ? &cache->emplace(task.id, std::move(fresh)).first->second
                       : &owned.emplace_back(std::move(fresh));
    }
    parts.push_back(TaskPart{&task, *json, i});
  }
  return parts;
}

// Keeps only the entries of the tasks the history holds once.
void prune(TaskJsonCache* cache, const History& history) {
  if (!cache) return;
  std::unordered_map<std::string_view, size_t> occurrences;
  for (const models::AgentTask& task : history.tasks) ++occurrences[task.id];
  std::erase_if(*cache, [&](const auto& entry) {
    auto found = occurrences.find(entry.first);
    return found == occurrences.end() || found->second != 1;
  });
}

// The index of the oldest finished task that may go, or none.
std::optional<size_t> droppable(const std::vector<TaskPart>& parts,
                                const std::optional<std::string_view>& protected_id) {
  for (size_t i = parts.size(); i-- > 0;) {
    const models::AgentTask& task = *parts[i].task;
    if (!models::is_finished(task.status)) continue;
    if (protected_id && task.id == *protected_id) continue;
    return i;
  }
  return std::nullopt;
}

}  // namespace

mj::Read<History> History::from_json(const mj::Value& v, const std::string& path) {
  return mj::read_record<History>(v, path);
}

mj::Value History::to_json() const {
  return mj::write_record(*this);
}

models::Result<std::string> head_json(const std::vector<artifacts::ArtifactSummary>& artifacts) {
  std::string out = version_prefix();
  if (!compact::append(out, artifacts)) return save_error();
  out += kTasksStart;
  return out;
}

models::Result<std::string> tail_json(const History& history) {
  std::string out = "],\"helpers\":";
  bool ok = compact::append(out, history.helpers);
  out += ",\"interviews\":";
  ok = ok && compact::append(out, history.interviews);
  out += ",\"onboarding\":";
  ok = ok && compact::append(out, history.onboarding);
  out += '}';
  if (!ok) return save_error();
  return out;
}

models::Result<std::string> task_json(const models::AgentTask& task) {
  return compact_json(task);
}

models::Status bound_parts(std::vector<TaskPart>& parts, size_t other_bytes,
                           const std::optional<std::string_view>& protected_id) {
  std::stable_sort(parts.begin(), parts.end(), [](const TaskPart& a, const TaskPart& b) {
    return a.task->updated_at > b.task->updated_at;
  });
  size_t task_bytes = 0;
  for (const TaskPart& part : parts) task_bytes += part.json.size();
  auto size = [&] { return other_bytes + task_bytes + (parts.empty() ? 0 : parts.size() - 1); };
  while (parts.size() > kMaxTasks || size() > kMaxHistoryBytes) {
    std::optional<size_t> index = droppable(parts, protected_id);
    if (!index) return save_error();
    task_bytes -= parts[*index].json.size();
    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(*index));
  }
  return {};
}

void keep_parts(std::vector<models::AgentTask>& tasks, const std::vector<TaskPart>& parts,
                const models::AgentTask* fresh) {
  bool same = parts.size() == tasks.size();
  for (size_t i = 0; same && i < parts.size(); ++i) same = parts[i].from == i;
  if (same) return;
  std::vector<models::AgentTask> kept;
  kept.reserve(parts.size());
  for (const TaskPart& part : parts) {
    if (part.from == TaskPart::kNew)
      kept.push_back(*fresh);
    else
      kept.push_back(std::move(tasks[part.from]));
  }
  tasks = std::move(kept);
}

HistoryImage::HistoryImage(std::string_view head, const std::vector<TaskPart>& tasks,
                           std::string_view tail) {
  size_t size = head.size() + tail.size() + (tasks.empty() ? 0 : tasks.size() - 1);
  for (const TaskPart& part : tasks) size += part.json.size();
  bytes_.reserve(size);
  bytes_ += head;
  head_end_ = bytes_.size();
  tasks_.reserve(tasks.size());
  for (size_t i = 0; i < tasks.size(); ++i) {
    if (i > 0) bytes_ += ',';
    tasks_.emplace_back(bytes_.size(), tasks[i].json.size());
    bytes_ += tasks[i].json;
  }
  tail_begin_ = bytes_.size();
  bytes_ += tail;
}

HistoryImage HistoryImage::of_joined(std::string bytes, size_t head_end, size_t tail_begin,
                                     std::vector<std::pair<size_t, size_t>> tasks) {
  HistoryImage image;
  image.bytes_ = std::move(bytes);
  image.head_end_ = head_end;
  image.tail_begin_ = tail_begin;
  image.tasks_ = std::move(tasks);
  return image;
}

namespace {

// A digest of an image's bytes, to tell whether a file still holds what we wrote to it. Changes
// made to it by anything but a write of ours are what it must catch, so it need not stand
// against bytes made to collide; it reads eight bytes at a time in four independent lanes.
uint64_t digest(std::string_view bytes) {
  constexpr uint64_t kMul[4] = {0x9E3779B97F4A7C15u, 0xC2B2AE3D27D4EB4Fu, 0x165667B19E3779F9u,
                                0xD6E8FEB86659FD93u};
  uint64_t lane[4] = {1, 2, 3, 4};
  auto mix = [](uint64_t h, uint64_t word, uint64_t mul) {
    return std::rotl((h ^ word) * mul, 29);
  };
  const char* p = bytes.data();
  size_t left = bytes.size();
  for (; left >= 32; p += 32, left -= 32) {
    for (int i = 0; i < 4; ++i) {
      uint64_t word;
      std::memcpy(&word, p + 8 * i, 8);
      lane[i] = mix(lane[i], word, kMul[i]);
    }
  }
  for (int i = 0; left > 0; i = (i + 1) % 4) {
    uint64_t word = 0;
    const size_t take = std::min<size_t>(left, 8);
    std::memcpy(&word, p, take);
    lane[i] = mix(lane[i], word, kMul[i]);
    p += take, left -= take;
  }
  uint64_t h = bytes.size() * kMul[0];
  for (uint64_t l : lane) {
    h = (h ^ l) * 0xFF51AFD7ED558CCDu;
    h ^= h >> 32;
  }
  return h;
}

}  // namespace

void HistoryImage::spill() {
  if (spilled_) return;
  if (!digest_) digest_ = digest(bytes_);
  size_ = bytes_.size();
  std::string().swap(bytes_);
  spilled_ = true;
}

bool HistoryImage::restore(std::string&& bytes) {
  if (!spilled_ || bytes.size() != size_ || digest(bytes) != digest_) return false;
  bytes_ = std::move(bytes);
  spilled_ = false;
  return true;
}

std::vector<TaskPart> HistoryImage::parts(const std::vector<models::AgentTask>& tasks) const {
  std::vector<TaskPart> parts;
  parts.reserve(tasks_.size());
  for (size_t i = 0; i < tasks_.size(); ++i) parts.push_back(TaskPart{&tasks[i], task(i), i});
  return parts;
}

namespace {

// A history this large is read on several threads, each element of its lists on its own. Below
// it, starting the threads costs more than they save.
constexpr size_t kSharedReadBytes = 256 * 1024;

using Extents = std::vector<std::pair<size_t, size_t>>;  // offset and length in the file

// The extents of the elements of the list at `in`, found without reading them. None for text
// that is no list, or for a list of more than `most` elements: those are left to the general
// reader, which refuses them.
std::optional<Extents> list_extents(compact::Cursor& in, const char* base, size_t most) {
  Extents out;
  if (!in.eat('[')) return std::nullopt;
  if (in.eat(']')) return out;
  do {
    const char* start = in.at;
    if (out.size() == most || !compact::skip_value(in)) return std::nullopt;
    out.emplace_back(static_cast<size_t>(start - base), static_cast<size_t>(in.at - start));
  } while (in.eat(','));
  if (!in.eat(']')) return std::nullopt;
  return out;
}

// Reads one element at its extent and writes it again: whether it was read whole and gives back
// its bytes. The reader takes forms the writer never gives; only text that writing gives back
// byte for byte is known to read as the general reader reads it.
template <class T>
bool read_exactly(std::string_view part, T& out, std::string& scratch) {
  compact::Cursor in{part.data(), part.data() + part.size()};
  scratch.clear();
  return compact::read(in, out) && in.at == in.end && compact::append(scratch, out) &&
         scratch == part;
}

// Reads the tasks, helpers and interviews of `text` at their extents, shared out over a few
// threads for a large history: whether every one read exactly.
bool read_lists(std::string_view text, const Extents& tasks, const Extents& helpers,
                const Extents& interviews, History& history) {
  history.tasks.resize(tasks.size());
  history.helpers.resize(helpers.size());
  history.interviews.resize(interviews.size());
  const size_t count = tasks.size() + helpers.size() + interviews.size();
  const auto part = [&](const Extents& extents, size_t i) {
    return text.substr(extents[i].first, extents[i].second);
  };
  std::atomic<bool> failed{false};
  const auto read = [&](size_t i) {
    if (failed.load(std::memory_order_relaxed)) return;
    std::string scratch;
    bool ok = false;
    if (i < tasks.size()) {
      ok = read_exactly(part(tasks, i), history.tasks[i], scratch);
    } else if (i -= tasks.size(); i < helpers.size()) {
      ok = read_exactly(part(helpers, i), history.helpers[i], scratch);
    } else {
      i -= helpers.size();
      ok = read_exactly(part(interviews, i), history.interviews[i], scratch);
    }
    if (!ok) failed.store(true, std::memory_order_relaxed);
  };
  models::share_out(count, text.size() < kSharedReadBytes ? 1 : models::share_out_threads(count),
                    read);
  return !failed.load();
}

}  // namespace

std::optional<ReadHistory> read_compact(std::string& bytes) {
  const char* const base = bytes.data();
  compact::Cursor in{base, base + bytes.size()};
  const std::string prefix = version_prefix();
  History history;
  if (!in.eat(prefix) || !compact::read(in, history.artifacts) || !in.eat(kTasksStart))
    return std::nullopt;
  const size_t head_end = static_cast<size_t>(in.at - base);
  // Each element's extent first, found without reading it, so that the elements can be read
  // apart. The list of tasks opened with the head.
  --in.at;
  auto tasks = list_extents(in, base, kMaxTasks);
  if (!tasks) return std::nullopt;
  const size_t tail_begin = static_cast<size_t>(in.at - base) - 1;
  if (!in.eat(",\"helpers\":")) return std::nullopt;
  auto helpers = list_extents(in, base, kMaxHelpers);
  if (!helpers || !in.eat(",\"interviews\":")) return std::nullopt;
  auto interviews = list_extents(in, base, kMaxInterviews);
  if (!interviews || !in.eat(",\"onboarding\":")) return std::nullopt;
  const size_t onboarding_begin = static_cast<size_t>(in.at - base);
  if (!compact::read(in, history.onboarding) || !in.eat('}') || in.at != in.end)
    return std::nullopt;

  // The head, the onboarding profile and the lists' separators are checked here; each element
  // where it is read.
  const std::string_view text(bytes);
  auto head = head_json(history.artifacts);
  std::string onboarding;
  if (!head || *head != text.substr(0, head_end) ||
      !compact::append(onboarding, history.onboarding) ||
      onboarding != text.substr(onboarding_begin, text.size() - 1 - onboarding_begin) ||
      !read_lists(text, *tasks, *helpers, *interviews, history))
    return std::nullopt;
  ReadHistory read{std::move(history), HistoryImage::of_joined(std::move(bytes), head_end,
                                                               tail_begin, std::move(*tasks))};
  return read;
}

models::Result<HistoryImage> serialized_image(const History& history, TaskJsonCache* cache) {
  std::deque<std::string> owned;
  std::vector<TaskPart> parts = TRY(task_parts(history, cache, owned));
  std::string head = TRY(head_json(history.artifacts));
  std::string tail = TRY(tail_json(history));
  HistoryImage image(head, parts, tail);
  prune(cache, history);
  return image;
}

models::Result<std::string> serialize(const History& history, TaskJsonCache* cache) {
  return TRY(serialized_image(history, cache)).take_bytes();
}

models::Result<std::string> bound_and_serialize(History& history,
                                                const std::optional<std::string_view>& protected_id,
                                                TaskJsonCache* cache) {
  std::stable_sort(history.tasks.begin(), history.tasks.end(),
                   [](const models::AgentTask& a, const models::AgentTask& b) {
                     return a.updated_at > b.updated_at;
                   });
  std::string head = TRY(head_json(history.artifacts));
  std::deque<std::string> owned;
  std::vector<TaskPart> parts = TRY(task_parts(history, cache, owned));
  std::string tail = TRY(tail_json(history));
  TRY_STATUS(bound_parts(parts, head.size() + tail.size(), protected_id));
  std::string out = HistoryImage(head, parts, tail).take_bytes();
  keep_parts(history.tasks, parts);
  prune(cache, history);
  return out;
}

models::Status bound_history(History& history,
                             const std::optional<std::string_view>& protected_id) {
  TRY(bound_and_serialize(history, protected_id));
  return {};
}

models::Status check_artifact_index(const History& history) {
  TRY_STATUS(artifacts::validate_index(history.artifacts));

  std::unordered_set<std::string_view> helper_ids;
  for (const helpers::Helper& helper : history.helpers) helper_ids.insert(helper.id);
  std::unordered_map<std::string_view, const models::AgentTask*> tasks;
  for (const models::AgentTask& task : history.tasks) tasks.emplace(task.id, &task);
  // Ids are unique in a valid index.
  std::unordered_map<std::string_view, const artifacts::ArtifactSummary*> index;
  for (const artifacts::ArtifactSummary& entry : history.artifacts) index.emplace(entry.id, &entry);

  for (const artifacts::ArtifactSummary& entry : history.artifacts) {
    if (!helper_ids.contains(entry.helper_id)) return save_error();
    auto task = tasks.find(entry.task_id);
    if (task == tasks.end()) continue;
    const auto& own = task->second->artifacts;
    if (std::none_of(own.begin(), own.end(),
                     [&](const artifacts::ArtifactSummary& s) { return s.eq(entry); }))
      return save_error();
  }
  for (const models::AgentTask& task : history.tasks) {
    for (const artifacts::ArtifactSummary& own : task.artifacts) {
      auto entry = index.find(own.id);
      if (entry == index.end() || !entry->second->eq(own)) return save_error();
    }
  }
  return {};
}

models::Status admit_helper(History& history, helpers::Helper helper) {
  if (history.helpers.size() >= kMaxHelpers)
    return std::unexpected(models::AppError::bad_request(
        "The local helper limit is 64. No additional helper was created."));
  for (const helpers::Helper& stored : history.helpers)
    if (stored.id == helper.id || stored.slug == helper.slug)
      return std::unexpected(models::AppError::bad_request("This helper identity already exists."));
  history.helpers.push_back(std::move(helper));
  return {};
}

}  // namespace storage
