/*
 * Looks for a usable GPU render node and, where there is none, sets environment variables that
 * steer drawing to the CPU and away from GL. They must be set before the processes that should
 * inherit them start.
 */
#include "app/rasterization.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace narvi {

bool has_render_node(const std::filesystem::path& dri_dir) {
  std::error_code error;
  std::filesystem::directory_iterator entries(dri_dir, error);
  // A directory that cannot be opened, for instance because it does not exist, counts as having no
  // render node.
  if (error) return false;
  for (const auto& entry : entries) {
    // A node this user may not open (not in its group) leaves WebKit on software GL all the same.
    if (std::string_view(entry.path().filename().native()).starts_with("renderD") &&
        access(entry.path().c_str(), R_OK | W_OK) == 0)
      return true;
  }
  return false;
}

void prefer_cpu_drawing_without_gpu(const std::filesystem::path& dri_dir) {
  // A variable already set, even to an empty value, is left as it is.
  if (std::getenv(kCpuDrawingVariable) != nullptr || has_render_node(dri_dir)) return;
  setenv(kCpuDrawingVariable, "1", 0);
}

bool draw_without_composition(bool automation, const std::filesystem::path& dri_dir) {
  if (automation) return false;
  for (const char* variable : kCompositingVariables)
    if (std::getenv(variable) != nullptr) return false;
  return !has_render_node(dri_dir);
}

void skip_gl_without_composition(bool automation, const std::filesystem::path& dri_dir) {
  if (!draw_without_composition(automation, dri_dir)) return;
  for (const auto& [name, value] : kNoGlVariables) setenv(name, value, 0);
}

}  // namespace narvi
