#pragma once
// The running application: one window with the page's web view, the page's scheme, the media
// scheme, the command bridge and the host services the page may use.
#include <memory>

#include "core/result.hpp"

namespace narvi {

struct StartOptions {
  // WebDriver may drive the app only when a test asked for it explicitly.
  bool automation = false;
};

class Application {
 public:
  // Needs gtk_init() to have succeeded. Fails with a text for stderr.
  static Result<std::unique_ptr<Application>> create(const StartOptions& options);
  virtual ~Application() = default;

  // Runs the event loop until the main window is destroyed.
  virtual void run() = 0;
};

}  // namespace narvi
