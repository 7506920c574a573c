#pragma once
// The desktop window: one web view showing the page, and what the page's window services act on.
// When the web process goes, the window starts a fresh page and tells the user what became of the
// unsaved work.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "commands/host_services.hpp"

namespace narvi {

class MainWindow final : public HostWindow {
 public:
  // `on_destroyed` runs once, when the window is gone (closed or destroyed);
  // `unsaved_work_kept` tells whether a copy of unsaved changes is kept to offer again.
  MainWindow(std::function<void()> on_destroyed, std::function<bool()> unsaved_work_kept);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Puts `view` into a new window, loads the page into it and shows the window.
  void show(WebKitWebView* view);

  // Null before show() and once the window is gone.
  WebKitWebView* view() const { return view_; }
  void destroy();

  bool exists() const override { return window_ != nullptr; }
  void set_title(const std::string& title) override;
  void close_later() override;
  void destroy_later() override;
  void listen_for_close(bool listening) override { page_listens_for_close_ = listening; }
  void show_message(const MessageRequest& request, std::function<void(std::string)> done) override;

 private:
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data);
  static void on_window_destroyed(GtkWidget*, gpointer data);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer data);

  std::function<void()> on_destroyed_;
  std::function<bool()> unsaved_work_kept_;
  GtkWidget* window_ = nullptr;    // owned by GTK's list of toplevels until destroyed
  WebKitWebView* view_ = nullptr;  // owned by the window
  bool page_listens_for_close_ = false;
};

}  // namespace narvi
