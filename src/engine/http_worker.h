// HttpWorker: the thread that drives every transfer of one client through one libcurl multi
// handle (one connection cache). Readers post transfers to add, resume or remove; each post
// wakes the worker's poll at once. Posting is thread-safe; everything else is the worker
// thread's own. stop() (or the destructor) ends every open transfer and joins the thread.
#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/curl_handles.h"
#include "engine/http_transfer.h"

namespace tovra::engine {

class HttpWorker {
 public:
  HttpWorker();
  ~HttpWorker();
  HttpWorker(const HttpWorker&) = delete;
  HttpWorker& operator=(const HttpWorker&) = delete;

  void post_add(std::shared_ptr<HttpTransfer> transfer);
  // A paused transfer whose reader has caught up.
  void post_resume(std::shared_ptr<HttpTransfer> transfer);
  // A transfer whose reader gave it up; it finishes as aborted.
  void post_remove(std::shared_ptr<HttpTransfer> transfer);
  void stop();

 private:
  using Transfers = std::vector<std::shared_ptr<HttpTransfer>>;
  void post(Transfers& queue, std::shared_ptr<HttpTransfer> transfer);
  void run();
  void detach(const std::shared_ptr<HttpTransfer>& transfer, CURLcode result);

  CurlMulti multi_;
  std::mutex mutex_;
  Transfers to_add_, to_resume_, to_remove_;                         // guarded by mutex_
  bool stopping_ = false;                                            // guarded by mutex_
  std::unordered_map<CURL*, std::shared_ptr<HttpTransfer>> active_;  // worker thread only
  std::thread thread_;  // last: it starts once everything above is ready
};

}  // namespace tovra::engine
