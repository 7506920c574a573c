// How the web process draws the page's pixels on a machine without a GPU.
#pragma once

#include <filesystem>

namespace narvi {

/// Whether `dri_dir` holds a DRM render node (`renderD…`) this user may open for reading and
/// writing: a GPU the web process can draw with.
bool has_render_node(const std::filesystem::path& dri_dir);

/// Without a render node WebKit's GPU drawing runs on software GL, which is several times slower
/// than its CPU drawing for what the canvas repaints most (long dashed edges with gradients): asks
/// the web process to draw on the CPU then, unless the environment already decides. Composition
/// stays as it is, so WebDriver screenshots keep working. Call before any web process starts.
void prefer_cpu_drawing_without_gpu(const std::filesystem::path& dri_dir = "/dev/dri");

/// The variable WebKit reads to draw its layers with Skia's CPU back end.
inline constexpr const char* kCpuDrawingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

/// The variables with which a caller decides composition for WebKit itself.
inline constexpr const char* kCompositingVariables[] = {"WEBKIT_DISABLE_COMPOSITING_MODE",
                                                        "WEBKIT_FORCE_COMPOSITING_MODE"};

/// Whether the web view should draw without composition (hardware acceleration "never"). Without a
/// render node, composition runs on software GL: a GL context, LLVM-compiled shaders and layer
/// textures held beside the CPU-drawn tiles cost the web process about 50 MB and the first frame
/// a fifth of its time, for a page that gains nothing from layers. Kept under automation, where
/// WebDriver's screenshots wait for a composited frame that would never come, and whenever the
/// caller's environment decides composition itself.
bool draw_without_composition(bool automation, const std::filesystem::path& dri_dir = "/dev/dri");

}  // namespace narvi
