#include "app/cache_model.hpp"

namespace narvi {

WebKitCacheModel choose_cache_model(bool /*automation*/) { return kCacheModel; }

}  // namespace narvi
