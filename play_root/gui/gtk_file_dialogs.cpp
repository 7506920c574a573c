/*
 * Lets a worker thread wait for a chooser that the main loop runs. run_dialog records a Pending in
 * the shared State, queues show_dialog on the default main context and sleeps; on_response later
 * closes the dialog, stores the answer and wakes the worker. shutdown answers whatever still waits
 * as cancelled. Where both mutexes are held, State's is taken first.
 */
#include "play_root/gui/gtk_file_dialogs.hpp"

#include <gtk/gtk.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "core/gobject_handle.hpp"

namespace narvi::play_root {

using Answer = Result<std::optional<std::string>>;

namespace {

// One call waiting for its dialog. The worker waits on `ready`; the main thread owns `dialog`.
struct Pending {
  bool folder = false;
  // Like `folder`, written before the call is published and only read afterwards, so these need no
  // lock.
  std::optional<std::string> title, start;

  std::mutex mutex;
  std::condition_variable ready;
  // Unset while the user has not answered; a set answer holding no path means cancelled.
  std::optional<Answer> answer;

  GtkWidget* dialog = nullptr;  // main thread only; owned by GTK's list of toplevels
  gulong response_handler = 0;

  void give(Answer a) {
    const std::lock_guard lock(mutex);
    // The first answer wins. The optional stays set even after the worker has moved the value out,
    // so a late answer from shutdown is ignored.
    if (!answer) answer = std::move(a);
    ready.notify_all();
  }
};

}  // namespace

// Held by shared_ptr because a queued ShowCall may still need it after the GtkFileDialogs object
// is gone.
struct GtkFileDialogs::State {
  std::thread::id main_thread = std::this_thread::get_id();
  std::mutex mutex;
  // Goes from false to true once and is not reset.
  bool shut_down = false;
  std::set<std::shared_ptr<Pending>> pending;
};

namespace {

struct ShowCall {
  std::shared_ptr<GtkFileDialogs::State> state;
  std::shared_ptr<Pending> pending;
};

// Gives a path, nothing if the chooser has no file, or an error for a location without a local
// path, such as an unmounted network share. The path's bytes are passed on unconverted.
Answer chosen_path(GtkFileChooser* chooser) {
  const ObjectHandle<GFile> file(gtk_file_chooser_get_file(chooser));
  if (!file) return std::optional<std::string>();
  const GText path(g_file_get_path(file.get()));
  if (!path) {
    const GText uri(g_file_get_uri(file.get()));
    return fail(std::string("The chosen location is not a local path: ") + uri.get());
  }
  return std::optional<std::string>(path.get());
}

// Does nothing if the dialog was not shown yet or is already closed. Disconnecting first keeps
// on_response from running during the teardown, and also frees the handler's shared_ptr.
void close_dialog(Pending& p) {
  if (p.dialog == nullptr) return;
  g_signal_handler_disconnect(p.dialog, p.response_handler);
  gtk_widget_destroy(p.dialog);
  p.dialog = nullptr;
}

void on_response(GtkDialog* dialog, gint response, gpointer user_data) {
  auto& pending = *static_cast<std::shared_ptr<Pending>*>(user_data);
  // Keep the call alive while the handler that holds it is disconnected.
  const std::shared_ptr<Pending> keep = pending;
  // The path has to be read before close_dialog destroys the chooser. Cancel, Escape and closing
  // the window all count as cancelled.
  Answer answer = response == GTK_RESPONSE_ACCEPT ? chosen_path(GTK_FILE_CHOOSER(dialog))
                                                  : Answer(std::optional<std::string>());
  close_dialog(*keep);
  keep->give(std::move(answer));
}

gboolean show_dialog(gpointer user_data) {
  auto* call = static_cast<ShowCall*>(user_data);
  Pending& p = *call->pending;
  {
    // A call queued before shutdown may be run after it; without this check it would open a dialog
    // that nothing closes. shutdown belongs to the main thread as well, so the flag cannot change
    // between this check and storing p.dialog.
    const std::lock_guard lock(call->state->mutex);
    if (call->state->shut_down) {
      p.give(std::optional<std::string>());
      return G_SOURCE_REMOVE;
    }
  }
  // GTK titles an untitled chooser with the program's name; the folder chooser's own is wanted.
  const std::string title = p.title ? *p.title : (p.folder ? "Select Folder" : "Select File");
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), nullptr,
      p.folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, p.folder ? "_Select" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  if (p.start) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), p.start->c_str());
  p.dialog = dialog;
  // The handler owns its own reference to the call, released when it is disconnected.
  p.response_handler = g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_response), new std::shared_ptr<Pending>(call->pending),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Pending>*>(data); },
      GConnectFlags(0));
  // Returns at once; the answer comes through the response signal.
  gtk_widget_show(dialog);
  return G_SOURCE_REMOVE;
}

Answer run_dialog(const std::shared_ptr<GtkFileDialogs::State>& state, bool folder,
                  std::optional<std::string> title, std::optional<std::string> start) {
  // Waiting here for a dialog that the main loop has to run would never end.
  if (std::this_thread::get_id() == state->main_thread ||
      g_main_context_is_owner(g_main_context_default()))
    return fail("A file chooser cannot be waited for on the main thread");
  auto pending = std::make_shared<Pending>();
  pending->folder = folder;
  pending->title = std::move(title);
  pending->start = std::move(start);
  {
    // Checking the flag and joining the set under one lock leaves no gap: either shutdown finds
    // this call in the set, or this call sees the flag.
    const std::lock_guard lock(state->mutex);
    if (state->shut_down) return std::optional<std::string>();
    state->pending.insert(pending);
  }
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, show_dialog, new ShowCall{state, pending},
                             [](gpointer p) { delete static_cast<ShowCall*>(p); });
  // The lambda's scope releases the call's mutex before State's is taken below; holding both in
  // that order would be the reverse of show_dialog and could deadlock.
  Answer answer = [&] {
    std::unique_lock lock(pending->mutex);
    // The predicate covers an answer given before the wait begins, as well as spurious wakeups.
    pending->ready.wait(lock, [&] { return pending->answer.has_value(); });
    return std::move(*pending->answer);
  }();
  const std::lock_guard lock(state->mutex);
  state->pending.erase(pending);
  return answer;
}

}  // namespace

GtkFileDialogs::GtkFileDialogs() : state_(std::make_shared<State>()) {}

GtkFileDialogs::~GtkFileDialogs() = default;

Answer GtkFileDialogs::choose_folder(std::optional<std::string> title,
                                     std::optional<std::string> start) {
  return run_dialog(state_, true, std::move(title), std::move(start));
}

Answer GtkFileDialogs::choose_file(std::optional<std::string> title,
                                   std::optional<std::string> start) {
  return run_dialog(state_, false, std::move(title), std::move(start));
}

void GtkFileDialogs::shutdown() {
  std::set<std::shared_ptr<Pending>> pending;
  {
    const std::lock_guard lock(state_->mutex);
    state_->shut_down = true;
    // Copied because each woken worker erases its own entry from the set, and so that dialogs are
    // closed without holding the lock.
    pending = state_->pending;
  }
  for (const std::shared_ptr<Pending>& p : pending) {
    // A call whose dialog is not up yet has nothing to close; it is still answered here, and
    // show_dialog will then see the flag.
    close_dialog(*p);
    p->give(std::optional<std::string>());
  }
}

}  // namespace narvi::play_root
