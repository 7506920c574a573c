/*
 * Lets std::unique_ptr hold GLib resources, with one deleter for each kind of release function, so
 * that a resource is released together with its handle.
 */
#pragma once
// Owning handles for GObjects and GLib values; only the toolkit-linked code uses them.
#include <glib-object.h>

#include <memory>

namespace narvi {

struct ObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};

template <class T>
using ObjectHandle = std::unique_ptr<T, ObjectUnref>;

// Adds a reference of its own and leaves the caller's alone; wrapping a pointer in ObjectHandle
// directly takes over the caller's reference instead. Null gives an empty handle.
template <class T>
ObjectHandle<T> take_ref(T* object) {
  return ObjectHandle<T>(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};

using GText = std::unique_ptr<char, GFree>;

struct BytesUnref {
  void operator()(GBytes* b) const {
    if (b != nullptr) g_bytes_unref(b);
  }
};

using BytesHandle = std::unique_ptr<GBytes, BytesUnref>;

struct ErrorFree {
  void operator()(GError* e) const {
    if (e != nullptr) g_error_free(e);
  }
};

using ErrorHandle = std::unique_ptr<GError, ErrorFree>;

}  // namespace narvi
