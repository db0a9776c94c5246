/*
 * Reads the capture and insert requests from JSON through one generic record reader, instantiated
 * per type, with no checks of their own added here.
 */
#include "dictation/target/insert_request.hpp"
#include "dictation/target/ticket.hpp"

namespace dictation::target {

namespace mj = models::json;

mj::Read<CaptureRequest> CaptureRequest::from_json(const mj::Value& v, const std::string& path) {
  return mj::read_record<CaptureRequest>(v, path);
}

mj::Read<InsertRequest> InsertRequest::from_json(const mj::Value& v, const std::string& path) {
  return mj::read_record<InsertRequest>(v, path);
}

}  // namespace dictation::target
