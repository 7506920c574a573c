// The benchmark build's definition of choose_cache_model: a WebDriver run may name another model
// in NARVI_BENCH_CACHE_MODEL (document-viewer, document-browser or web-browser), so that
// bench/image_page can time each in the same build. Any other run gets the shipping model.
#include "app/cache_model.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace narvi {

WebKitCacheModel choose_cache_model(bool automation) {
  const char* wanted = automation ? std::getenv("NARVI_BENCH_CACHE_MODEL") : nullptr;
  if (wanted == nullptr) return kCacheModel;
  constexpr std::pair<std::string_view, WebKitCacheModel> kModels[] = {
      {"document-viewer", WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER},
      {"document-browser", WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER},
      {"web-browser", WEBKIT_CACHE_MODEL_WEB_BROWSER},
  };
  for (const auto& [name, model] : kModels)
    if (name == wanted) return model;
  // A figure taken with a model other than the one asked for would be reported under its name.
  std::fprintf(stderr, "narvi-author: NARVI_BENCH_CACHE_MODEL=%s names no cache model\n", wanted);
  std::exit(2);
}

}  // namespace narvi
