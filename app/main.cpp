// narvi-author: one window showing the embedded page; everything else happens at the page's
// request.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/application.hpp"
#include "app/identity.hpp"
#include "app/rasterization.hpp"

int main(int argc, char** argv) {
  // WebDriver may take control only when a test launched us through the driver and said so;
  // otherwise the inspector variables are dropped so that no WebKit process opens their port.
  const char* automation_flag = std::getenv("NARVI_AUTOMATION");
  narvi::StartOptions options;
  options.automation = automation_flag != nullptr && std::strcmp(automation_flag, "1") == 0 &&
                       std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  if (!options.automation) {
    unsetenv("WEBKIT_INSPECTOR_SERVER");
    unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  // Without a render node, layers are drawn on the CPU; whether they are composited at all is
  // decided with the web view's settings (composition is kept under automation).
  narvi::prefer_cpu_drawing_without_gpu();
  narvi::skip_gl_without_composition(options.automation);

  g_set_prgname(narvi::identity::kExecutableName);
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "%s: cannot open the display %s\n", narvi::identity::kExecutableName,
                 display != nullptr && *display != '\0' ? display : "(DISPLAY is not set)");
    return 1;
  }
  g_set_application_name(narvi::identity::kProductName);

  auto app = narvi::Application::create(options);
  if (!app) {
    std::fprintf(stderr, "%s: %s\n", narvi::identity::kExecutableName, app.error().c_str());
    return 1;
  }
  (*app)->run();
  return 0;
}
