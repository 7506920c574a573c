#pragma once
// Ownership of GObjects and GLib boxed values by RAII handles.
#include <glib-object.h>

#include <memory>

namespace narvi {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a new reference to an object we do not own.
template <class T>
GObjectPtr<T> ref_object(T* object) {
  return GObjectPtr<T>(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};

using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

}  // namespace narvi
