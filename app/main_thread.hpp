#pragma once
// Handing work to the main thread, where everything GTK and WebKit must happen. The task is
// owned by the main loop's source until it has run (or the source is dropped).
#include <glib.h>

#include <functional>
#include <memory>

namespace narvi {

namespace detail {
using Task = std::function<void()>;
inline gboolean run_task(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}
inline void drop_task(gpointer data) { std::unique_ptr<Task> owned(static_cast<Task*>(data)); }
}  // namespace detail

// Runs `task` on the main thread: at once when called there, otherwise from its main loop.
inline void invoke_on_main(std::function<void()> task) {
  auto owned = std::make_unique<detail::Task>(std::move(task));
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, detail::run_task, owned.release(),
                             detail::drop_task);
}

// Runs `task` from the main loop once the current event has been handled.
inline void post_to_main(std::function<void()> task) {
  auto owned = std::make_unique<detail::Task>(std::move(task));
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, detail::run_task, owned.release(), detail::drop_task);
}

}  // namespace narvi
