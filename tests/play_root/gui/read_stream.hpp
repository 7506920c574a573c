#pragma once
// Drains a response body the way WebKit does, in fixed-size reads, for comparing served bytes.
#include <gio/gio.h>

#include <stdexcept>
#include <string>

#include "core/gobject_handle.hpp"

namespace narvi::play_root::testing {

inline std::string read_all(GInputStream* stream, gsize chunk = 65536) {
  std::string out;
  std::string buffer(chunk, '\0');
  for (;;) {
    GError* raw = nullptr;
    const gssize got = g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, &raw);
    const ErrorHandle error(raw);
    if (got < 0) throw std::runtime_error(error->message);
    if (got == 0) return out;
    out.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace narvi::play_root::testing
