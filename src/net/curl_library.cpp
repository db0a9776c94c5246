#include "net/curl_library.hpp"

#include <dlfcn.h>

namespace net::curl {

namespace {

template <typename Function>
bool resolve(void* handle, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(::dlsym(handle, name));
  return slot != nullptr;
}

bool resolve_all(void* handle, Api& api) {
  return resolve(handle, "curl_global_init", api.global_init) &&
         resolve(handle, "curl_easy_init", api.easy_init) &&
         resolve(handle, "curl_easy_setopt", api.easy_setopt) &&
         resolve(handle, "curl_easy_perform", api.easy_perform) &&
         resolve(handle, "curl_easy_cleanup", api.easy_cleanup) &&
         resolve(handle, "curl_share_init", api.share_init) &&
         resolve(handle, "curl_share_setopt", api.share_setopt) &&
         resolve(handle, "curl_share_cleanup", api.share_cleanup) &&
         resolve(handle, "curl_multi_init", api.multi_init) &&
         resolve(handle, "curl_multi_add_handle", api.multi_add_handle) &&
         resolve(handle, "curl_multi_perform", api.multi_perform) &&
         resolve(handle, "curl_multi_poll", api.multi_poll) &&
         resolve(handle, "curl_multi_wakeup", api.multi_wakeup) &&
         resolve(handle, "curl_multi_info_read", api.multi_info_read) &&
         resolve(handle, "curl_multi_remove_handle", api.multi_remove_handle) &&
         resolve(handle, "curl_multi_cleanup", api.multi_cleanup) &&
         resolve(handle, "curl_slist_append", api.slist_append) &&
         resolve(handle, "curl_slist_free_all", api.slist_free_all) &&
         resolve(handle, "curl_mime_init", api.mime_init) &&
         resolve(handle, "curl_mime_addpart", api.mime_addpart) &&
         resolve(handle, "curl_mime_name", api.mime_name) &&
         resolve(handle, "curl_mime_data", api.mime_data) &&
         resolve(handle, "curl_mime_data_cb", api.mime_data_cb) &&
         resolve(handle, "curl_mime_filename", api.mime_filename) &&
         resolve(handle, "curl_mime_type", api.mime_type) &&
         resolve(handle, "curl_mime_free", api.mime_free);
}

}  // namespace

std::optional<Api> load(const char* name) {
  // Local: nothing else in the process should find its symbols, or those of its dependencies,
  // by accident. Now: a function that is missing fails here, not at its first call.
  void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::nullopt;
  Api api;
  if (!resolve_all(handle, api)) {
    ::dlclose(handle);
    return std::nullopt;
  }
  // The library stays loaded from here on, even when its set-up fails: its set-up may have
  // started threads or registered handlers that unloading it would leave dangling.
  if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return std::nullopt;
  return api;
}

const Api* library() {
  static const std::optional<Api> loaded = load(kLibraryName);
  return loaded ? &*loaded : nullptr;
}

}  // namespace net::curl
