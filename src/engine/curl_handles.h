// Owning handles for libcurl's C objects: each frees its object with libcurl's own function when
// it goes, so no path can leak one or free it twice. A handle is as thread-safe as the object it
// holds (an easy handle is used by one thread at a time).
#pragma once

#include <curl/curl.h>

#include <memory>

namespace tovra::engine {

struct CurlEasyFree {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlMultiFree {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct CurlListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextFree {
  void operator()(char* text) const { curl_free(text); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyFree>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiFree>;
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;
// A text that libcurl allocated (curl_url_get's parts).
using CurlText = std::unique_ptr<char, CurlTextFree>;

// Appends `line` to `list`; false (the list unchanged) when libcurl had no memory for it.
inline bool append(CurlList& list, const char* line) {
  curl_slist* grown = curl_slist_append(list.get(), line);
  if (!grown) return false;
  (void)list.release();  // `grown` is the same list, or the first node of a new one
  list.reset(grown);
  return true;
}

}  // namespace tovra::engine
