#include "oneway/oneway.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <mutex>

#include "models/text.hpp"
#include "oneway/native/native_senses.hpp"
#include "records/question.hpp"
#include "store/file_store.hpp"

namespace oneway {

namespace {

struct Loaded {
  std::optional<Settings> settings;
  bool damaged = false;  // a regular file was there but could not be used
};

bool is_plain_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Loaded load(const std::filesystem::path& path) {
  if (!is_plain_file(path)) return {};
  auto bytes = store::read_bounded(path, kFileLimit);
  if (!bytes || !*bytes) return {std::nullopt, true};
  auto value = models::json::parse(**bytes);
  if (!value) return {std::nullopt, true};
  try {
    auto settings = models::json::read<Settings>(*value);
    if (!settings || !settings->check()) return {std::nullopt, true};
    return {std::move(*settings), false};
  } catch (const std::exception&) {
    return {std::nullopt, true};
  }
}

std::optional<std::string> file_form(const Settings& settings) {
  try {
    return models::json::write(settings).dump(2, ' ', false,
                                              models::json::Value::error_handler_t::replace);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

struct OneWay::Inner {
  std::optional<std::filesystem::path> path;
  door::Doors doors;
  lease::Leases leases;
  mutable std::mutex settings_mu;
  Settings settings;
  bool damaged = false;
  mutable std::mutex senses_mu;
  std::shared_ptr<door::Senses> senses;
  OneWay::DriveHeld drive_held;
};

OneWay::OneWay() : OneWay(Settings{}, std::nullopt) {}

OneWay::OneWay(Settings settings, std::optional<std::filesystem::path> path)
    : inner_(std::make_shared<Inner>()) {
  inner_->settings = std::move(settings);
  inner_->path = std::move(path);
}

OneWay OneWay::open(const std::filesystem::path& data_dir) {
  auto path = data_dir / kFileName;
  Loaded loaded = load(path);
  OneWay state(loaded.settings.value_or(Settings{}), path);
  state.inner_->damaged = loaded.damaged;
  return state;
}

Settings OneWay::settings() const {
  std::lock_guard lock(inner_->settings_mu);
  return inner_->settings;
}

uint32_t OneWay::lease_minutes() const {
  std::lock_guard lock(inner_->settings_mu);
  return inner_->settings.lease_minutes;
}

models::Result<Settings> OneWay::store(const Settings& settings) {
  TRY_STATUS(settings.check());
  // Held across the write, so writes are serialised and what is read is what is on disk.
  std::lock_guard lock(inner_->settings_mu);
  if (inner_->path) {
    const auto failed = [] { return std::unexpected(models::AppError::unavailable(kSaveFailed)); };
    auto bytes = file_form(settings);
    if (!bytes) return failed();
    if (inner_->damaged) {
      // A file that could not be read is kept beside ours rather than written over.
      if (!store::move_aside(*inner_->path) && is_plain_file(*inner_->path)) return failed();
      inner_->damaged = false;
    }
    auto written = store::write_atomic(*inner_->path, *bytes);
    // Once renamed the new file is in place; a failed sync of the folder after it does not undo it.
    if (!written && !written.error().renamed) return failed();
  }
  inner_->settings = settings;
  return settings;
}

models::Result<Settings> OneWay::change(const api::SettingsChange& change) {
  Settings copy = settings();
  if (change.lease_minutes) copy.lease_minutes = *change.lease_minutes;
  if (change.remove_caution) {
    std::string_view gone = models::text::trim(*change.remove_caution);
    std::erase_if(copy.caution,
                  [&](const std::string& entry) { return lease::same_ascii(entry, gone); });
  }
  return store(copy);
}

bool OneWay::cautioned(std::string_view host) const {
  const std::string h = models::text::to_lower_ascii(host);
  std::lock_guard lock(inner_->settings_mu);
  for (const auto& entry : inner_->settings.caution) {
    if (h == entry) return true;
    if (h.size() > entry.size() && h.ends_with(entry) && h[h.size() - entry.size() - 1] == '.')
      return true;
  }
  return false;
}

models::Result<bool> OneWay::caution(std::string_view host) {
  auto normal = host_of("https://" + std::string(host));
  if (!normal) return std::unexpected(models::AppError::bad_request(kBadCautionHost));
  if (cautioned(*normal)) return false;
  Settings copy = settings();
  if (copy.caution.size() >= kMaxCaution) copy.caution.erase(copy.caution.begin());
  copy.caution.push_back(*normal);
  TRY(store(copy));
  return true;
}

std::shared_ptr<door::Senses> OneWay::senses_for(std::shared_ptr<desktop::Desktop> desktop) const {
  {
    std::lock_guard lock(inner_->senses_mu);
    if (inner_->senses) return inner_->senses;
  }
  return std::make_shared<gate::NativeSenses>(std::move(desktop));
}

void OneWay::set_senses(std::shared_ptr<door::Senses> senses) {
  std::lock_guard lock(inner_->senses_mu);
  inner_->senses = std::move(senses);
}

gate::AccessAnswer OneWay::answer_of(const models::AgentTask& task, bool answered,
                                     std::string_view input) const {
  gate::AccessAnswer a;
  a.task = task.id;
  if (task.pending_question) a.question = task.pending_question->id;
  a.ended = models::is_finished(task.status);
  a.answered = answered;
  a.allowed = models::computer_use_allowed(input);
  return a;
}

models::Status OneWay::apply_answer(const gate::AccessAnswer& answer) {
  auto& leases = inner_->leases;
  if (answer.ended) leases.end_job(answer.task);
  if (!answer.answered) {
    leases.clear_declines(answer.task);
    leases.forget_task(answer.task);
    return {};
  }
  auto planned = leases.take_plan(answer.task);
  if (!planned || answer.question != planned->question) return {};
  if (!answer.allowed) {
    leases.decline(answer.task, planned->kind, planned->scope);
    return {};
  }
  TRY(leases.grant(answer.task, *planned, lease_minutes(), models::now_ms()));
  return {};
}

void OneWay::end_task(std::string_view task) {
  inner_->doors.close_task(task);
  inner_->leases.end_task(task);
  inner_->leases.forget_task(task);
  inner_->leases.clear_declines(task);
}

void OneWay::prune(const TaskStatusLookup& status_of) {
  for (const auto& task : inner_->leases.tasks())
    if (!status_of(task)) end_task(task);
  inner_->leases.drop_if([&](const std::string& task, bool until_job_end) {
    auto status = status_of(task);
    return !status || (until_job_end && models::is_finished(*status));
  });
}

void OneWay::set_drive_held(DriveHeld held) {
  std::lock_guard lock(inner_->senses_mu);
  inner_->drive_held = std::move(held);
}

bool OneWay::drive_held(std::string_view task, std::string_view turn) const {
  DriveHeld held;
  {
    std::lock_guard lock(inner_->senses_mu);
    held = inner_->drive_held;
  }
  return held && held(task, turn);
}

door::Doors& OneWay::doors() const {
  return inner_->doors;
}

lease::Leases& OneWay::leases() const {
  return inner_->leases;
}

}  // namespace oneway
