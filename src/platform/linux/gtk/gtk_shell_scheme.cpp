// The program's own secure scheme (talvex://localhost): the embedded
// assets, decompressed, each answer with its type and the page policy.
#include "platform/linux/gtk/gtk_shell_impl.hpp"

#include <utility>

namespace talvex::platform::gtk {

void GtkShell::Impl::register_app_scheme() {
  webkit_web_context_register_uri_scheme(web_context, std::string(APP_SCHEME).c_str(), on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(APP_SCHEME).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(APP_SCHEME).c_str());
}

void GtkShell::Impl::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string p = path == nullptr || path[0] == '\0' ? "/" : path;
  if (p == "/") p = "/index.html";
  Result<Asset> asset = serve_asset(impl->context.assets, p);
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, asset.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* bytes = new std::string(std::move(asset->bytes));
  GBytes* data_bytes = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                                  [](gpointer b) { delete static_cast<std::string*>(b); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data_bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(data_bytes)));
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
  // Also as a header, so that the page's own fetches see the type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->mime_type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", impl->page_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data_bytes);
}

Result<Asset> GtkShell::asset(std::string_view path) { return serve_asset(impl_->context.assets, path); }

}  // namespace talvex::platform::gtk
