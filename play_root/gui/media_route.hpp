#pragma once
// The media route: the files of registered play-roots over loopback HTTP, for the page's video and
// audio elements, which WebKitGTK's media player will not load from the `asset` scheme. Only the
// page learns the route's address, and every answer goes through the asset scheme's own rules.
#include <memory>
#include <mutex>
#include <string>

#include "core/result.hpp"
#include "play_root/media_scope.hpp"

namespace narvi::play_root {

class MediaRoute {
 public:
  // `page_origin` is the origin allowed to read answers with fetch(), as for the asset scheme.
  MediaRoute(std::shared_ptr<const MediaScope> scope, std::string page_origin);
  // Stops the server and waits for its thread; transfers still running are cut off.
  ~MediaRoute();
  MediaRoute(const MediaRoute&) = delete;
  MediaRoute& operator=(const MediaRoute&) = delete;

  // "http://127.0.0.1:<port>/<secret>/", where a file's URL continues with its whole path as one
  // encoded component. The server starts on the first call, listening on loopback only, on a port
  // the system picks, with a secret new to this run; a failed start is tried again by the next
  // call. Any thread.
  Result<std::string> base();

  struct Server;  // the running server, defined where it is served

 private:
  std::shared_ptr<const MediaScope> scope_;
  std::string page_origin_;
  std::mutex mutex_;
  std::unique_ptr<Server> server_;
};

}  // namespace narvi::play_root
