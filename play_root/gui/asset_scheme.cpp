/*
 * Answers `asset` requests without blocking the main thread on files. handle_request copies what
 * the answer needs out of WebKit's request into a PendingRequest, a GTask runs the answer function
 * on a worker, and finish_request turns the reply into a WebKit response. The task owns the
 * PendingRequest, and the two threads use it in turn, so it needs no lock.
 */
#include "play_root/gui/asset_scheme.hpp"

#include <libsoup/soup.h>

#include "core/gobject_handle.hpp"

namespace narvi::play_root {
namespace {

// One per registration, freed by WebKit's destroy callback. Requests copy its members, so a
// running worker does not depend on it.
struct SchemeData {
  std::shared_ptr<MediaScope> scope;
  std::string page_origin;
  AssetAnswer answer;
};

// Travels with one request from the main thread to a worker and back.
struct PendingRequest {
  ObjectHandle<WebKitURISchemeRequest> request;
  std::shared_ptr<MediaScope> scope;
  std::string page_origin;
  AssetAnswer answer;
  AssetRequest asset;
  AssetReply reply;
};

void serve_on_worker(GTask* task, gpointer, gpointer task_data, GCancellable*) {
  auto* pending = static_cast<PendingRequest*>(task_data);
  // Only plain data is used here; `request` is a WebKit object and is left to the main thread.
  pending->reply = pending->answer(*pending->scope, pending->asset, pending->page_origin);
  // Must come last: it hands `pending` back, and the callback may run at once. TRUE says nothing
  // about success, which is in reply.status.
  g_task_return_boolean(task, TRUE);
}

// Back on the main thread, where the request is finished; every request reaches this once.
void finish_request(GObject*, GAsyncResult* result, gpointer) {
  auto* pending = static_cast<PendingRequest*>(g_task_get_task_data(G_TASK(result)));
  AssetReply& reply = pending->reply;
  // The stream length is that of the bytes really sent, so it is 0 for HEAD although the
  // Content-Length header may be larger.
  const ObjectHandle<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(reply.body.get(), static_cast<gint64>(reply.body_length)));
  webkit_uri_scheme_response_set_status(response.get(), reply.status, nullptr);
  if (!reply.content_type.empty())
    webkit_uri_scheme_response_set_content_type(response.get(), reply.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : reply.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(pending->request.get(), response.get());
  // The task may be finalized on the worker thread; WebKit's objects are let go of here.
  pending->request.reset();
  reply.body.reset();
}

void handle_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto* data = static_cast<const SchemeData*>(user_data);
  // The extra reference keeps the request alive after this handler returns, until finish_request
  // has answered it.
  auto* pending =
      new PendingRequest{take_ref(request), data->scope, data->page_origin, data->answer, {}, {}};
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  pending->asset.method = method != nullptr ? method : "GET";
  const char* path = webkit_uri_scheme_request_get_path(request);
  pending->asset.encoded_path = path != nullptr ? path : "";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    // Repeated Range headers come back joined by commas. Without one, `range` stays unset and
    // serve_asset sends the whole file.
    if (const char* range = soup_message_headers_get_list(headers, "Range"))
      pending->asset.range = range;
  }
  // The running task keeps its own reference until the callback has run.
  const ObjectHandle<GTask> task(g_task_new(nullptr, nullptr, finish_request, nullptr));
  // The task deletes `pending` when its last reference goes, so finish_request must not delete it.
  g_task_set_task_data(task.get(), pending,
                       [](gpointer p) { delete static_cast<PendingRequest*>(p); });
  g_task_run_in_thread(task.get(), serve_on_worker);
}

}  // namespace

void install_asset_scheme(WebKitWebContext* context, std::shared_ptr<MediaScope> scope,
                          std::string page_origin, AssetAnswer answer) {
  webkit_web_context_register_uri_scheme(
      context, "asset", handle_request,
      new SchemeData{std::move(scope), std::move(page_origin), answer},
      [](gpointer p) { delete static_cast<SchemeData*>(p); });
}

}  // namespace narvi::play_root
