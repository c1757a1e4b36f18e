// SharedState: the objects registered by type in the setup step, one per type, created once and
// kept until exit. Registration happens on the UI thread before any command runs; lookups may
// come from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace tovra::app {

class SharedState {
 public:
  // Registers `object` under its type. A second object of a type is refused (returns false).
  template <class T>
  bool put(std::shared_ptr<T> object) {
    std::unique_lock lock(mutex_);
    return objects_.emplace(std::type_index(typeid(T)), std::move(object)).second;
  }
  template <class T>
  T* find() const {
    std::shared_lock lock(mutex_);
    auto it = objects_.find(std::type_index(typeid(T)));
    return it == objects_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace tovra::app
