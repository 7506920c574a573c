#pragma once
// GTK choosers for the pickers. Called on worker threads; each dialog is shown on the main thread
// without a nested loop, and the calling worker waits for the user's answer.
#include <memory>
#include <optional>
#include <string>

#include "play_root/file_dialogs.hpp"

namespace narvi::play_root {

class GtkFileDialogs final : public FileDialogs {
 public:
  // Construct on the main thread: a call made from that thread is refused, as it could never end.
  GtkFileDialogs();
  ~GtkFileDialogs() override;
  GtkFileDialogs(const GtkFileDialogs&) = delete;
  GtkFileDialogs& operator=(const GtkFileDialogs&) = delete;

  Result<std::optional<std::string>> choose_folder(std::optional<std::string> title,
                                                   std::optional<std::string> start) override;
  Result<std::optional<std::string>> choose_file(std::optional<std::string> title,
                                                 std::optional<std::string> start) override;

  // Main thread only. Closes every open chooser and answers every waiting call, and any later
  // one, as cancelled, so that workers can end once the window is gone.
  void shutdown();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace narvi::play_root
