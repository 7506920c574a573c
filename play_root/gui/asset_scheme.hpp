#pragma once
// The `asset` URI scheme: files of registered play-roots, served to the page with byte ranges.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "play_root/gui/asset_response.hpp"
#include "play_root/media_scope.hpp"

namespace narvi::play_root {

// What a request is answered with; called on a worker thread, so it may block on the file
// system. The app uses serve_asset; a benchmark build may put something in front of it.
using AssetAnswer = AssetReply (*)(const MediaScope& scope, const AssetRequest& request,
                                   const std::string& page_origin);

// Registers the scheme on `context`. Call on the main thread. `page_origin` (for example
// "narvi://localhost") is the origin allowed to read answers with fetch().
void install_asset_scheme(WebKitWebContext* context, std::shared_ptr<MediaScope> scope,
                          std::string page_origin, AssetAnswer answer = serve_asset);

}  // namespace narvi::play_root
