#pragma once
// How much the web process keeps in its memory caches, chosen when narvi-author is linked: the
// shipping app links cache_model.cpp, which answers kCacheModel; a benchmark build links its own
// definition instead (bench/image_page), which lets a WebDriver run ask for another model so that
// the models can be compared in one build.
#include <webkit2/webkit2.h>

namespace narvi {

// The browser's model, though the app shows one local page that is never navigated away from (the
// back-forward cache is off in the view's settings whatever the model): the canvas draws only the
// nodes in view, so a picture leaves the document whenever its node leaves the view. The document
// viewer's model keeps nothing that no element uses, and every pan that brought nodes back read and
// decoded their pictures again; the browser's keeps such pictures for a while, within its bounds.
inline constexpr WebKitCacheModel kCacheModel = WEBKIT_CACHE_MODEL_WEB_BROWSER;

// `automation`: WebDriver drives this run (StartOptions::automation).
WebKitCacheModel choose_cache_model(bool automation);

}  // namespace narvi
