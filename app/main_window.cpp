#include "app/main_window.hpp"

#include <utility>

#include "app/bridge_endpoint.hpp"
#include "app/identity.hpp"
#include "app/main_thread.hpp"
#include "app/message_dialog.hpp"
#include "app/window_identity.hpp"

namespace narvi {

namespace {

// Shown when the web process is gone. What the page held went with it, but unsaved changes were
// kept aside as they were made, and opening their play-root offers them back.
constexpr const char* kPageCrashTitle = "The editor stopped";
constexpr const char* kPageCrashText = "The editor stopped unexpectedly and has been restarted.";
constexpr const char* kPageCrashKeptText =
    "The editor stopped unexpectedly and has been restarted. Your unsaved changes were kept and "
    "will be offered when you open the play-root again.";

const std::string& page_entry_uri() {
  static const std::string uri = std::string(identity::kPageOrigin) + "/index.html";
  return uri;
}

}  // namespace

MainWindow::MainWindow(std::function<void()> on_destroyed, std::function<bool()> unsaved_work_kept)
    : on_destroyed_(std::move(on_destroyed)), unsaved_work_kept_(std::move(unsaved_work_kept)) {}

void MainWindow::show(WebKitWebView* view) {
  view_ = view;
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), identity::kExecutableName);
  gtk_window_set_default_size(GTK_WINDOW(window_), identity::kInitialWidth,
                              identity::kInitialHeight);
  gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
  apply_window_identity(GTK_WINDOW(window_));
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroyed), this);

  webkit_web_view_load_uri(view_, page_entry_uri().c_str());
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void MainWindow::destroy() {
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

void MainWindow::set_title(const std::string& title) {
  if (window_ != nullptr) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}

void MainWindow::close_later() {
  // Goes through delete-event, exactly like the window manager's close control.
  post_to_main([this] {
    if (window_ != nullptr) gtk_window_close(GTK_WINDOW(window_));
  });
}

void MainWindow::destroy_later() {
  post_to_main([this] { destroy(); });
}

void MainWindow::show_message(const MessageRequest& request,
                              std::function<void(std::string)> done) {
  show_message_dialog(GTK_WINDOW(window_), request, std::move(done));
}

gboolean MainWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (!self->page_listens_for_close_) return FALSE;  // no listener: the window closes at once
  BridgeEndpoint::announce_close_request(self->view_);
  return TRUE;
}

void MainWindow::on_window_destroyed(GtkWidget*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->on_destroyed_();
}

// The page is gone (crashed, killed, out of memory): nothing may wait on it any more. Its close
// listener went with it, so the window closes normally again; the user learns whether unsaved
// work waits to be offered back, and a fresh page starts at the picker.
void MainWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                           gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  self->page_listens_for_close_ = false;
  if (self->window_ == nullptr) return;
  webkit_web_view_load_uri(self->view_, page_entry_uri().c_str());
  MessageRequest notice;
  notice.title = kPageCrashTitle;
  notice.text = self->unsaved_work_kept_() ? kPageCrashKeptText : kPageCrashText;
  notice.kind = "error";
  show_message_dialog(GTK_WINDOW(self->window_), notice, [](std::string) {});
}

}  // namespace narvi
