// How the web process draws the page's pixels on a machine without a GPU.
//
// Without a render node this user may open, WebKit would composite the page's layers with software
// GL. The app turns composition off instead (the web view's hardware acceleration policy "never";
// draw_without_composition), so WebKit paints the page on the CPU, and sets
// WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 (prefer_cpu_drawing_without_gpu), so that wherever composition
// stays on (under WebDriver, or when the caller chooses it) the layers are painted on the CPU and
// only composited with GL. The caller's environment overrides each choice:
// - WEBKIT_DISABLE_COMPOSITING_MODE or WEBKIT_FORCE_COMPOSITING_MODE set to any value, "0"
//   included, leaves composition to WebKit, which reads them itself ("0" of the first keeps
//   WebKit's default: composition on);
// - WEBKIT_SKIA_ENABLE_CPU_RENDERING set to any value is left as it is. Without composition the
//   page is painted on the CPU whatever its value, so "0" changes something only where composition
//   is on: the layers are then painted with software GL, WebKit's own default.
#pragma once

#include <filesystem>
#include <utility>

namespace narvi {

/// Whether `dri_dir` holds a DRM render node (`renderD…`) this user may open for reading and
/// writing: a GPU the web process can draw with.
bool has_render_node(const std::filesystem::path& dri_dir);

/// Without a render node WebKit's GPU painting of layers runs on software GL, which is several
/// times slower than its CPU painting for what the canvas repaints most (long dashed edges with
/// gradients): sets kCpuDrawingVariable to "1" then, unless the environment already sets it. It
/// matters where composition stays on (see draw_without_composition); without composition WebKit
/// paints on the CPU anyway. Call before any web process starts.
void prefer_cpu_drawing_without_gpu(const std::filesystem::path& dri_dir = "/dev/dri");

/// The variable WebKit reads to draw its layers with Skia's CPU back end.
inline constexpr const char* kCpuDrawingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

/// The variables with which a caller decides composition for WebKit itself: any value of either,
/// "0" included, leaves composition to WebKit.
inline constexpr const char* kCompositingVariables[] = {"WEBKIT_DISABLE_COMPOSITING_MODE",
                                                        "WEBKIT_FORCE_COMPOSITING_MODE"};

/// Whether the web view should draw without composition (hardware acceleration "never"). Without a
/// render node, composition runs on software GL: a GL context, LLVM-compiled shaders and layer
/// textures held beside the CPU-drawn tiles cost the web process about 50 MB and the first frame
/// a fifth of its time, for a page that gains nothing from layers. Kept under automation, where
/// WebDriver's screenshots wait for a composited frame that would never come, and whenever the
/// caller's environment decides composition itself.
bool draw_without_composition(bool automation, const std::filesystem::path& dri_dir = "/dev/dri");

/// The variables that keep GL out of the program where nothing is drawn with it: the toolkit's
/// own GL (each asks GLX for its version at start, which loads software GL and its LLVM) and the
/// view's GPU buffer path. Each is set only if the caller has not set it.
inline constexpr std::pair<const char*, const char*> kNoGlVariables[] = {
    {"GDK_GL", "disable"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}};

/// Drawing without composition, the view receives no GPU buffers and the window draws nothing
/// with GL: sets kNoGlVariables then, so that the program does not load or set up what only GL
/// drawing needs (about 4 MB of the program's memory without a GPU). Call before the toolkit
/// starts; `automation` and `dri_dir` as for draw_without_composition.
void skip_gl_without_composition(bool automation,
                                 const std::filesystem::path& dri_dir = "/dev/dri");

}  // namespace narvi
