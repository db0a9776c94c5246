#include "routines/store/routine.hpp"

#include "store/settings_file.hpp"

namespace routines {

namespace json = models::json;

json::Read<Routine> Routine::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<Routine>(v, path);
}

RoutineView::RoutineView(Routine r)
    : routine(std::move(r)), description(routine.schedule.describe()) {}

json::Value RoutineView::to_json() const {
  json::Value v = json::write(routine);
  v["description"] = description;
  return v;
}

json::Read<RoutineFile> RoutineFile::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<RoutineFile>(v, path);
}

json::Read<RoutineFile> read_routine_file(std::string_view bytes) {
  json::Value value = TRY(json::parse(bytes));
  return RoutineFile::from_json(value);
}

std::optional<std::string> routine_file_text(const std::vector<Routine>& routines) {
  RoutineFile file{1, routines};
  return store::record_text(file, store::Layout::indented);
}

json::Read<CreateRoutine> CreateRoutine::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<CreateRoutine>(v, path);
}
json::Read<UpdateRoutine> UpdateRoutine::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<UpdateRoutine>(v, path);
}
json::Read<PauseRoutine> PauseRoutine::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<PauseRoutine>(v, path);
}

}  // namespace routines
