// Owning handles for GLib objects: a unique_ptr whose deleter drops one reference. Not
// thread-safe beyond what the object itself allows (GTK objects: UI thread only).
#pragma once

#include <glib-object.h>

#include <memory>

namespace tovra::host::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already owns (a `_new` result).
template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

struct GErrorFree {
  void operator()(GError* failure) const {
    if (failure) g_error_free(failure);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

}  // namespace tovra::host::gtk
