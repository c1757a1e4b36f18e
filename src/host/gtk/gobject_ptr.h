// Owning handles for the GLib, GTK and WebKit values the host keeps: one unique_ptr type per
// kind of value, each dropping its one reference (or freeing it) with that type's own function.
// The host never frees such a value by hand. Not thread-safe beyond what the value itself allows
// (GTK and WebKit values: UI thread only).
#pragma once

#include <glib-object.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace tovra::host::gtk {

template <class T, auto release>
struct Release {
  void operator()(T* value) const {
    if (value) release(value);
  }
};

template <class T, auto release>
using Owned = std::unique_ptr<T, Release<T, release>>;

template <class T>
using GObjectPtr = Owned<T, g_object_unref>;

using GErrorPtr = Owned<GError, g_error_free>;
using GCharPtr = Owned<gchar, g_free>;
using GBytesPtr = Owned<GBytes, g_bytes_unref>;
using ScriptReplyPtr = Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using UserScriptPtr = Owned<WebKitUserScript, webkit_user_script_unref>;
using ApplicationInfoPtr = Owned<WebKitApplicationInfo, webkit_application_info_unref>;

// Takes over a reference the caller already owns (a `_new` result).
template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

// Takes a reference of its own to an object that someone else owns.
template <class T>
GObjectPtr<T> retain(T* object) {
  if (object) g_object_ref(object);
  return GObjectPtr<T>(object);
}

}  // namespace tovra::host::gtk
