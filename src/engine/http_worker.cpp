/*
 * Runs a loop on one thread that takes posted transfers from three queues, lets libcurl move data,
 * and reports each completed transfer through finish. Other threads touch the queues and the stop
 * flag under the mutex, then wake the poll. The map of active transfers holds a reference to each,
 * so its handle stays alive while libcurl uses it.
 */
#include "engine/http_worker.h"

#include <utility>

#include "util/required_thread.h"

namespace tovra::engine {

HttpWorker::HttpWorker()
    : multi_(curl_multi_init()), thread_(start_required_thread([this] { run(); })) {}

HttpWorker::~HttpWorker() {
  stop();
}

void HttpWorker::post(Transfers& queue, std::shared_ptr<HttpTransfer> transfer) {
  {
    std::lock_guard lock(mutex_);
    queue.push_back(std::move(transfer));
  }
  // The wake-up is remembered if the worker is not polling yet, so a post made between its swap
  // and its poll is not missed.
  curl_multi_wakeup(multi_.get());
}

void HttpWorker::post_add(std::shared_ptr<HttpTransfer> transfer) {
  post(to_add_, std::move(transfer));
}

void HttpWorker::post_resume(std::shared_ptr<HttpTransfer> transfer) {
  post(to_resume_, std::move(transfer));
}

void HttpWorker::post_remove(std::shared_ptr<HttpTransfer> transfer) {
  post(to_remove_, std::move(transfer));
}

// Must not be called on the worker thread, which cannot join itself. A repeated call finds nothing
// to join.
void HttpWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_.get());
  if (thread_.joinable()) thread_.join();
}

void HttpWorker::detach(const std::shared_ptr<HttpTransfer>& transfer, CURLcode result) {
  // A transfer may finish before its removal is handled; the missing entry then keeps finish from
  // running twice.
  if (active_.erase(transfer->easy()) == 0) return;
  curl_multi_remove_handle(multi_.get(), transfer->easy());
  transfer->finish(result);
}

void HttpWorker::run() {
  CURLM* multi = multi_.get();
  Transfers adding, resuming, removing;
  while (true) {
    bool stop_now;
    {
      std::lock_guard lock(mutex_);
      // The local lists are empty here, so the swap empties the queues and keeps the lock short.
      adding.swap(to_add_);
      resuming.swap(to_resume_);
      removing.swap(to_remove_);
      stop_now = stopping_;
    }
    for (auto& transfer : adding) {
      active_.emplace(transfer->easy(), transfer);
      // A transfer whose easy handle is null is refused here and finishes as a failure to start.
      if (curl_multi_add_handle(multi, transfer->easy()) != CURLM_OK) {
        active_.erase(transfer->easy());
        transfer->finish(CURLE_FAILED_INIT);
      }
    }
    for (auto& transfer : resuming)
      if (active_.contains(transfer->easy())) curl_easy_pause(transfer->easy(), CURLPAUSE_CONT);
    // Removals come after additions, so a transfer posted and given up within one round is added
    // first and then found.
    for (auto& transfer : removing) detach(transfer, CURLE_ABORTED_BY_CALLBACK);
    adding.clear(), resuming.clear(), removing.clear();
    if (stop_now) break;

    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      auto it = active_.find(message->easy_handle);
      if (it == active_.end()) continue;
      // detach erases the map entry, so this copy keeps the transfer alive through the call.
      auto transfer = it->second;
      detach(transfer, message->data.result);
    }
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  while (!active_.empty()) detach(active_.begin()->second, CURLE_ABORTED_BY_CALLBACK);
}

}  // namespace tovra::engine
