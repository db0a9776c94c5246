#pragma once
// libcurl, loaded once the program runs rather than when it starts. Linked in, it and the
// thirty-odd libraries it depends on would be mapped and relocated before main, on every
// start-up, although the server has nothing to send until it serves and the short-lived modes
// make no outbound request at all. The server loads it on one of its handler threads once it serves
// (`net::load_transport`); anything else, with the first request that needs it.
//
// The header gives the types and constants; the functions are called through a table resolved
// once from the loaded library.

#include <curl/curl.h>

#include <optional>

namespace net::curl {

// The library's file name as the dynamic loader looks it up.
inline constexpr const char* kLibraryName = "libcurl.so.4";

// Exactly the functions the HTTP client calls.
struct Api {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_share_init) share_init = nullptr;
  decltype(&::curl_share_setopt) share_setopt = nullptr;
  decltype(&::curl_share_cleanup) share_cleanup = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_mime_init) mime_init = nullptr;
  decltype(&::curl_mime_addpart) mime_addpart = nullptr;
  decltype(&::curl_mime_name) mime_name = nullptr;
  decltype(&::curl_mime_data) mime_data = nullptr;
  decltype(&::curl_mime_data_cb) mime_data_cb = nullptr;
  decltype(&::curl_mime_filename) mime_filename = nullptr;
  decltype(&::curl_mime_type) mime_type = nullptr;
  decltype(&::curl_mime_free) mime_free = nullptr;
};

// The process's libcurl: the first call, from whichever thread, loads it, resolves the table and
// runs the library's global set-up; every later call returns the same answer. None when the
// library, one of its functions or its set-up is missing; then none for the life of the process.
const Api* library();

// Loads the named library on its own, apart from the process's one, and sets it up: the same
// steps as `library()`, for tests that need a library that cannot be loaded or lacks a function.
// A library that loads stays loaded.
std::optional<Api> load(const char* name);

}  // namespace net::curl
