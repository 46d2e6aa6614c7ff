#include "shell/gtk/main_window.hpp"

#include <fmt/format.h>
#include <libsoup/soup.h>

#include <filesystem>
#include <utility>

#include "base/logging.hpp"
#include "platform/graphics.hpp"
#include "platform/known_folders.hpp"
#include "shell/core/asset_server.hpp"
#include "shell/core/bridge_protocol.hpp"
#include "shell/core/permission_check.hpp"
#include "shell/gtk/bridge_script.hpp"
#include "shell/gtk/main_thread.hpp"

namespace kv_launcher_lib::shell::gtk {
namespace logging = kv_launcher_lib::base;

namespace {

constexpr std::string_view LOG_TARGET = "kv_launcher_lib::shell::gtk";

// The page's own background (its theme's gray-900). The window and the view
// paint it before the page has drawn anything, so the window never flashes white.
constexpr GdkRGBA PAGE_BACKGROUND{16 / 255.0, 24 / 255.0, 40 / 255.0, 1.0};
constexpr const char* WINDOW_CSS = "window { background-color: #101828; }";
constexpr double MEMORY_POLL_SECONDS = 300;

// The reply WebKit waits for, released on the main thread with the answer.
struct PendingReply {
  ScriptMessageReplyPtr reply;
  GObjectPtr<JSCContext> context;
};

core::Reply::Sender reply_sender(WebKitScriptMessageReply* reply, JSCContext* context) {
  auto pending = std::make_shared<PendingReply>(
      PendingReply{ScriptMessageReplyPtr(webkit_script_message_reply_ref(reply)), retain(context)});
  // Called once; the pending reply moves into the main-thread task, so its last
  // reference goes there too.
  return [pending](std::string envelope) mutable {
    post_to_main([pending = std::move(pending), envelope = std::move(envelope)] {
      g_autoptr(JSCValue) value = jsc_value_new_string(pending->context.get(), envelope.c_str());
      webkit_script_message_reply_return_value(pending->reply.get(), value);
    });
  };
}

void finish_with_error(WebKitURISchemeRequest* request, GQuark domain, int code,
                       const std::string& text) {
  g_autoptr(GError) error = g_error_new_literal(domain, code, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
}

}  // namespace

MainWindow::MainWindow(const core::AppContext& context, std::shared_ptr<GtkAppHandle> app,
                       bool automation)
    : context_(context),
      config_(context.windows.front()),
      app_(std::move(app)),
      automation_(automation),
      label_(config_.label),
      bridge_(app_, context.permissions,
              core::AppInfo{context.product_name, context.version.text(), context.identifier}) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), config_.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), config_.width, config_.height);
  gtk_window_set_resizable(GTK_WINDOW(window_), config_.resizable);
  gtk_widget_set_name(window_, label_.c_str());
  g_autoptr(GtkCssProvider) css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, WINDOW_CSS, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  set_icon();
  g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroy), this);

  create_web_context();
  create_web_view();
}

void MainWindow::set_icon() {
  // Installed, the icon theme holds the launcher's icon at every size under the
  // application id, as the desktop entry names it; from the build folder the
  // embedded picture stands in.
  const char* icon_name = context_.identifier.c_str();
  gtk_window_set_default_icon_name(icon_name);
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), icon_name)) {
    gtk_window_set_icon_name(GTK_WINDOW(window_), icon_name);
    return;
  }
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new();
  g_autoptr(GError) error = nullptr;
  const auto& png = context_.window_icon_png;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) &&
      gdk_pixbuf_loader_close(loader, &error)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader))
      gtk_window_set_icon(GTK_WINDOW(window_), icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
    logging::warn(LOG_TARGET, "Window icon could not be read: {}",
                  error ? error->message : "unknown error");
  }
}

void MainWindow::create_web_context() {
  namespace fs = std::filesystem;
  fs::path data_base = platform::local_app_data_dir().value_or(fs::path(g_get_user_data_dir()));
  fs::path data_dir = data_base / context_.identifier;
  fs::path cache_dir = fs::path(g_get_user_cache_dir()) / context_.identifier;
  // The page's storage lives in the application's own folders and survives restarts.
  g_autoptr(WebKitWebsiteDataManager) data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  // The engine measures each of its processes' memory every 30 s by default, and
  // one measurement reads the whole mapping table: tens of milliseconds of a
  // core for a window that otherwise stands still. Memory that grows while the
  // launcher sits idle grows slowly, so a look every five minutes is enough.
  g_autoptr(WebKitMemoryPressureSettings) memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, MEMORY_POLL_SECONDS);
  webkit_website_data_manager_set_memory_pressure_settings(memory);
  web_context_ = adopt(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager,
                                      "memory-pressure-settings", memory, nullptr)));

  std::string scheme(core::APP_SCHEME);
  webkit_web_context_register_uri_scheme(web_context_.get(), scheme.c_str(), on_uri_scheme_request,
                                         this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
  // Module scripts are fetched in CORS mode; a secure origin keeps the page's
  // web APIs available as on https.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(on_automation_started),
                     this);
  }
}

void MainWindow::create_web_view() {
  content_manager_ = adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_.get(),
                                                                         BRIDGE_HANDLER, nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + BRIDGE_HANDLER;
  g_signal_connect(content_manager_.get(), signal.c_str(), G_CALLBACK(on_script_message), this);

  std::string pattern = std::string(core::APP_ORIGIN) + "/*";
  const gchar* allow[] = {pattern.c_str(), nullptr};
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(BRIDGE_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content_manager_.get(), script);

  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Accelerated compositing draws every frame of the whole view through GL. On a
  // GPU that is cheap, and the page's blurs and pulses need it; on a software GL
  // stack (no GPU, a virtual machine, a remote desktop) it costs whole CPU cores
  // while the page stands still and delays the first frame by seconds, so
  // there the view paints only what changed, without the backdrop blurs.
  bool gpu = platform::hardware_rendering_available();
  webkit_settings_set_hardware_acceleration_policy(
      settings, gpu ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND
                    : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  logging::debug(LOG_TARGET, "Accelerated compositing: {}", gpu ? "on demand" : "off (no GPU)");
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  // Under automation the page's console goes to standard output, where the
  // end-to-end tests look for page errors.
  if (automation_) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  // A widget: its floating reference goes to the window below.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                       "user-content-manager", content_manager_.get(), "settings",
                                       settings, "is-controlled-by-automation",
                                       automation_ ? TRUE : FALSE, nullptr));

  // A window that cannot be resized takes its child's size.
  gtk_widget_set_size_request(GTK_WIDGET(view_), config_.width, config_.height);
  webkit_web_view_set_background_color(view_, &PAGE_BACKGROUND);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed_signal), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
}

void MainWindow::show() {
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

void MainWindow::load_page() {
  if (!view_) return;
  std::string uri = std::string(core::APP_ORIGIN) + "/" + config_.page;
  webkit_web_view_load_uri(view_, uri.c_str());
}

std::string MainWindow::page_uri() const {
  const gchar* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : "";
}

void MainWindow::emit_to_page(const std::string& event, const nlohmann::ordered_json& payload) {
  if (!view_ || !core::is_app_origin(page_uri())) return;
  std::string script = core::event_delivery_script(event, payload);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void MainWindow::serve(WebKitURISchemeRequest* request) {
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  if (webkit_uri_scheme_request_get_web_view(request) != view_ || !uri ||
      !core::is_app_origin(uri)) {
    finish_with_error(request, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
                      fmt::format("refused: {}", uri ? uri : ""));
    return;
  }
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  auto served = core::serve(context_.assets, path ? path : "");
  if (!served) {
    finish_with_error(request, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error());
    return;
  }
  auto* holder = new std::string(std::move(served->bytes));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      holder->data(), holder->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
      holder);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, served->mime_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : served->headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
}

bool MainWindow::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return false;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string target = uri ? uri : "";
  // Documents without an origin of their own inherit the page's.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (core::is_app_origin(target) || target == "about:blank" || target == "about:srcdoc")) {
    return false;
  }
  webkit_policy_decision_ignore(decision);
  bool user_link =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
      (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
       webkit_navigation_action_is_user_gesture(action));
  if (user_link && core::opener_allows(target)) {
    logging::debug(LOG_TARGET, "Opening {} in the system browser", target);
    app_->open_url(target);
  } else {
    logging::warn(LOG_TARGET, "Refused to navigate window \"{}\" to {}", label_, target);
  }
  return true;
}

void MainWindow::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  g_autofree gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  bridge_.handle(text ? text : "", label_, page_uri(),
                 reply_sender(reply, jsc_value_get_context(value)));
}

void MainWindow::on_uri_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<MainWindow*>(self)->serve(request);
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
  return static_cast<MainWindow*>(self)->decide_policy(decision, type) ? TRUE : FALSE;
}

gboolean MainWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                       WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<MainWindow*>(self)->on_message(value, reply);
  return TRUE;
}

void MainWindow::on_load_failed_signal(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                       gpointer) {
  // Refused navigations are reported as cancelled loads; they were logged already.
  if (error && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return;
  if (error && g_error_matches(error, WEBKIT_POLICY_ERROR,
                               WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return;
  }
  logging::error(LOG_TARGET, "Failed to load {}: {}", uri ? uri : "",
                 error ? error->message : "unknown error");
}

void MainWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                           gpointer) {
  logging::error(LOG_TARGET, "The page's web process ended ({})",
                 reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "terminated");
}

void MainWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                       gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  webkit_application_info_set_name(info, w->context_.product_name.c_str());
  webkit_application_info_set_version(info, w->context_.version.major, w->context_.version.minor,
                                      w->context_.version.patch);
  webkit_automation_session_set_application_info(session, info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
}

WebKitWebView* MainWindow::on_automation_create_web_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<MainWindow*>(self)->view_;
}

void MainWindow::on_view_close(WebKitWebView*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  // Only a driver's ended session closes the window this way; the page cannot.
  if (w->automation_ && w->window_) gtk_widget_destroy(w->window_);
}

void MainWindow::on_window_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  w->window_ = nullptr;
  w->view_ = nullptr;
  // Closed before the main loop started (while the bootstrap ran): nothing to quit.
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace kv_launcher_lib::shell::gtk
