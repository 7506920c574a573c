/*
 * Answers requests on the page's scheme out of the embedded table. The request path selects an
 * entry, which is decompressed in memory and handed to WebKit as a stream with its status, type
 * and headers. Registration has to precede the first page load on that context.
 */
#include "app/page_scheme.hpp"

#include <optional>
#include <string>

#include "app/identity.hpp"
#include "app/page_table.hpp"
#include "core/gobject_handle.hpp"

namespace narvi {

namespace {

void serve_page_file(WebKitURISchemeRequest* request, gpointer) {
  const EmbeddedFile* file =
      find_page_file(page_files(), webkit_uri_scheme_request_get_path(request));
  // No entry and damaged data both end as nullopt and get the same error reply. Every request must
  // be finished once, by error or by response.
  std::optional<std::string> bytes = file != nullptr ? decompress(*file) : std::nullopt;
  if (!bytes) {
    const ErrorHandle error(
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "page file unavailable"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const gsize size = bytes->size();
  // g_bytes_new() copies the data, which is needed because WebKit may read the stream after this
  // function and its local string are gone.
  const BytesHandle data(g_bytes_new(bytes->data(), size));
  const ObjectHandle<GInputStream> stream(g_memory_input_stream_new_from_bytes(data.get()));

  // Typed by the entry found, not the path requested, so "/" answered with index.html is
  // text/html.
  const std::string type(mime_type_for(file->path));
  const ObjectHandle<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, identity::kPageScheme, serve_page_file, nullptr,
                                         nullptr);
}

}  // namespace narvi
