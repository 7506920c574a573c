#pragma once
// How much the web process keeps in its memory caches, chosen when narvi-author is linked: the
// shipping app links cache_model.cpp, which answers kCacheModel; a benchmark build links its own
// definition instead (bench/image_page), which lets a WebDriver run ask for another model so that
// the models can be compared in one build.
#include <webkit2/webkit2.h>

namespace narvi {

// One local page that is never navigated away from: the back-forward cache is off in the view's
// settings whatever the model, and the model sizes the memory caches of that one document.
inline constexpr WebKitCacheModel kCacheModel = WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER;

// `automation`: WebDriver drives this run (StartOptions::automation).
WebKitCacheModel choose_cache_model(bool automation);

}  // namespace narvi
