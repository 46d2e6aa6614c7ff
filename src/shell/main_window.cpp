/*
 * Hosts the page in a WebKit view and answers what it asks for. The constructor builds the window,
 * then the web context with the application's URI scheme, then the view that uses both; the page
 * is loaded later by a separate call. Asset requests are served from the context's embedded
 * assets, and navigation is held to the application origin. A script message becomes a Reply and
 * goes either to the shell commands here or to the launcher's handler. Once the window is
 * destroyed its pointers are null, which turns later loads and events into no-ops.
 */
#include "shell/main_window.hpp"

#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "asset_store.hpp"
#include "launcher/commands/mod.hpp"
#include "base/logging.hpp"
#include "platform/known_folders.hpp"
#include "shell/bridge_script.hpp"
#include "shell/main_thread.hpp"
#include "shell_permissions.hpp"

namespace kv_shell {
namespace logging = kv_launcher_lib::base;
namespace perms = kv_shell::permissions;
using nlohmann::json;

namespace {

// The shell's core records pass only at error level; its web-view layer at all.
constexpr std::string_view CORE_TARGET = "kv_shell::ipc";
constexpr std::string_view WEBVIEW_TARGET = "kv_shell_webview";

// Compact output with non-ASCII text kept as it is. Invalid UTF-8 is replaced by U+FFFD, where the
// default handler would throw, so a bad byte in a path or message cannot cost the page its answer.
std::string dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The page receives one string per call and tells success from failure by the "ok" field: a value
// of 7 becomes {"ok":true,"value":7}.
std::string ok_envelope(const nlohmann::ordered_json& value) {
  nlohmann::ordered_json env;
  env["ok"] = true;
  env["value"] = value;
  return dump(env);
}

// Counterpart of ok_envelope: the text "x" becomes {"error":"x","ok":false} in content, with "ok"
// written first because ordered_json keeps insertion order.
std::string error_envelope(const std::string& text) {
  nlohmann::ordered_json env;
  env["ok"] = false;
  env["error"] = text;
  return dump(env);
}

// Takes ownership of a GLib string and frees it after copying. Null becomes an empty string.
std::string take_string(gchar* text) {
  std::string s = text ? text : "";
  g_free(text);
  return s;
}

}  // namespace

// One call of the page, answered exactly once on the main thread. The answer
// may come from any thread; a call whose responder is dropped unanswered is
// rejected rather than left pending forever.
struct MainWindow::Reply {
  // Takes its own references on the reply and the script context, since both must outlive the
  // signal handler when a command finishes later. send() passes them on to the task that releases
  // them.
  Reply(std::string command, WebKitScriptMessageReply* reply, JSCContext* context)
      : command_(std::move(command)),
        reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  // A copy would hold the same two references and its own answered flag, so the call could be
  // answered and released twice.
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() {
    // Runs when the last shared pointer goes away. If nobody has answered, the exchange returns
    // false and the page gets an error.
    if (!answered_.exchange(true)) {
      send(error_envelope(fmt::format("command {} ended without an answer", command_)));
    }
  }

  void answer(const kv_launcher_lib::launcher::commands::CommandResult& result) {
    // exchange returns the previous flag, so of several racing threads only the first sees false
    // and sends; later answers are ignored.
    if (answered_.exchange(true)) return;
    send(result ? ok_envelope(*result) : error_envelope(result.error()));
  }
  void resolve(const nlohmann::ordered_json& value) {
    if (answered_.exchange(true)) return;
    send(ok_envelope(value));
  }
  void reject(const std::string& text) {
    if (answered_.exchange(true)) return;
    send(error_envelope(text));
  }

 private:
  // Must run once at most, which the answered flag ensures, because it gives both references away.
  // The task captures them and not this object, so the Reply may be destroyed before the task
  // runs; the destructor relies on that.
  void send(std::string text) {
    WebKitScriptMessageReply* reply = std::exchange(reply_, nullptr);
    JSCContext* context = std::exchange(context_, nullptr);
    post_to_main([reply, context, text = std::move(text)] {
      // Passing a C string loses nothing: the JSON writer escapes control characters, so the text
      // holds no raw NUL.
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  std::string command_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

// The context is kept by reference, as is its first window entry, so it must outlive this object,
// and its window list must not be empty.
MainWindow::MainWindow(const kv_app_config::AppContext& context, std::shared_ptr<GtkAppHandle> app,
                       bool automation)
    : context_(context),
      config_(context.windows.front()),
      app_(std::move(app)),
      automation_(automation),
      label_(config_.label) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), config_.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), config_.width, config_.height);
  gtk_window_set_resizable(GTK_WINDOW(window_), config_.resizable);
  gtk_widget_set_name(window_, label_.c_str());
  set_icon();
  // The handler clears window_ and view_ through this raw pointer, so this object must still exist
  // when the GTK window is destroyed.
  g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroy), this);

  // The view is created with web_context_ as a property, so the context must come first.
  create_web_context();
  create_web_view();
}

void MainWindow::set_icon() {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  const auto& png = context_.window_icon_png;
  // Closing the loader completes the decoding, so a truncated image may be reported only there.
  // Either failure is logged and the window simply goes without an icon.
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) &&
      gdk_pixbuf_loader_close(loader, &error)) {
    // The pixbuf belongs to the loader. The window takes its own reference, so the loader can be
    // released below.
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(GTK_WINDOW(window_), icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
    logging::warn(WEBVIEW_TARGET, "Window icon could not be read: {}", error ? error->message : "unknown error");
  }
  g_clear_error(&error);
  g_object_unref(loader);
}

void MainWindow::create_web_context() {
  namespace fs = std::filesystem;
  // Falls back to GLib's user data folder when the platform gives no local one. The identifier is
  // appended to both the data and the cache folder, which keeps this application's storage apart
  // from others'.
  fs::path data_base = kv_launcher_lib::platform::local_app_data_dir().value_or(fs::path(g_get_user_data_dir()));
  fs::path data_dir = data_base / context_.identifier;
  fs::path cache_dir = fs::path(g_get_user_cache_dir()) / context_.identifier;
  // The page's storage lives in the application's own folders and survives restarts.
  WebKitWebsiteDataManager* data_manager =
      webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                      cache_dir.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data_manager);
  // The web context holds its own reference to the data manager.
  g_object_unref(data_manager);

  std::string scheme(perms::APP_SCHEME);
  // The scheme has to be known to the context before a page is loaded from it. The raw this
  // pointer is handed back to on_uri_scheme_request for each request.
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), on_uri_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // Module scripts are fetched in CORS mode; a secure origin keeps the page's
  // web APIs available as on https.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

void MainWindow::create_web_view() {
  content_manager_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_, BRIDGE_HANDLER,
                                                                         nullptr);
  // The signal's detail is the handler name, so only messages posted to this handler arrive in
  // on_script_message. Both uses of the name must stay the same.
  std::string signal = std::string("script-message-with-reply-received::") + BRIDGE_HANDLER;
  g_signal_connect(content_manager_, signal.c_str(), G_CALLBACK(on_script_message), this);

  std::string pattern = std::string(perms::APP_ORIGIN) + "/*";
  // The bridge script is injected only into documents matching the application origin, and only in
  // the top frame. It runs at document start, before the page's own scripts. WebKit expects the
  // list to end with null.
  const gchar* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(BRIDGE_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content_manager_, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  // Scripts may not open windows without a user action. Attempts that do come through end in
  // decide_policy.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  // Under automation the page's console goes to standard output, where the
  // end-to-end tests look for page errors.
  if (automation_) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  // The web context, the content manager and the automation flag are construct-only properties of
  // the view, so they cannot be set after this call.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                       content_manager_, "settings", settings, "is-controlled-by-automation",
                                       automation_ ? TRUE : FALSE, nullptr));
  g_object_unref(settings);

  // A window that cannot be resized takes its child's size.
  gtk_widget_set_size_request(GTK_WIDGET(view_), config_.width, config_.height);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed_signal), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  // The container takes over the view's floating reference, so the view is destroyed together with
  // the window.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
}

void MainWindow::show() {
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

void MainWindow::load_page() {
  // The window may have been closed before the page was due to load; view_ is null then.
  if (!view_) return;
  std::string uri = std::string(perms::APP_ORIGIN) + "/" + config_.page;
  webkit_web_view_load_uri(view_, uri.c_str());
}

// Empty before the first load and after the window is gone. An empty address fails is_app_origin,
// so callers need no separate test.
std::string MainWindow::page_uri() const {
  const gchar* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : "";
}

void MainWindow::emit_to_page(const std::string& event, const nlohmann::ordered_json& payload) {
  // Events are dropped, not queued, while no application page is shown, so anything emitted before
  // the page has loaded is lost to it.
  if (!view_ || !perms::is_app_origin(page_uri())) return;
  // Both arguments are written as JSON, which quotes and escapes them for the script: event "tick"
  // with payload {"n":3} gives _deliver("tick",{"n":3}). The leading test skips a document in
  // which the bridge object does not exist.
  std::string script = fmt::format(
      "window.__KV__&&window.__KV__._deliver({},{});", dump(nlohmann::ordered_json(event)),
      payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void MainWindow::serve(WebKitURISchemeRequest* request) {
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  // Only this window's view may read assets, and only under the application host. Another host
  // under the same scheme is refused.
  if (webkit_uri_scheme_request_get_web_view(request) != view_ || !uri || !perms::is_app_origin(uri)) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "refused: %s", uri ? uri : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  auto served = kv_shell::assets::serve(context_.assets, path ? path : "");
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes stay in a heap string that GBytes wraps without copying. The free function deletes
  // the string when the last reference goes, which may be after this method returns, because
  // WebKit reads the stream later.
  auto* holder = new std::string(std::move(served->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(
      holder->data(), holder->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, served->mime_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These release only the local references; the request keeps the response, and through it the
  // stream and the bytes, as long as it needs them.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Returning false leaves the decision to WebKit's default handling; true means it was made here.
// Response decisions are left alone because only navigations and new windows can lead away from
// the page.
bool MainWindow::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return false;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string target = uri ? uri : "";
  // Documents without an origin of their own inherit the page's.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (perms::is_app_origin(target) || target == "about:blank" || target == "about:srcdoc")) {
    return false;
  }
  webkit_policy_decision_ignore(decision);
  bool user_link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                   (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
                    webkit_navigation_action_is_user_gesture(action));
  if (user_link && perms::opener_allows(target)) {
    logging::debug(WEBVIEW_TARGET, "Opening {} in the system browser", target);
    app_->open_url(target);
  } else {
    logging::warn(WEBVIEW_TARGET, "Refused to navigate window \"{}\" to {}", label_, target);
  }
  return true;
}

void MainWindow::on_message(JSCValue* value, WebKitScriptMessageReply* webkit_reply) {
  // A message that is no string, or no valid JSON, does not throw: the parse yields a discarded
  // value, the command stays empty and the call is rejected below.
  std::string text = jsc_value_is_string(value) ? take_string(jsc_value_to_string(value)) : std::string();
  json message = json::parse(text, nullptr, false);
  std::string command;
  if (message.is_object() && message.contains("cmd") && message["cmd"].is_string()) {
    command = message["cmd"].get<std::string>();
  }
  // Created before any check so that each path out of this method can answer. It is shared because
  // the launcher's callback may keep it after the method has returned.
  auto reply = std::make_shared<Reply>(command, webkit_reply, jsc_value_get_context(value));
  if (command.empty()) {
    reply->reject("invalid command message");
    return;
  }
  json args = message.contains("args") ? message["args"] : json::object();

  // Commands come only from the application's own page in this window; the
  // navigation policy keeps every other document out of it.
  std::string page = page_uri();
  if (!perms::is_app_origin(page)) {
    logging::warn(WEBVIEW_TARGET, "Refused command {} from a page outside the application: {}", command, page);
    reply->reject(fmt::format("command {} refused: the page is not the application's own", command));
    return;
  }

  try {
    // A colon in the name selects the shell's commands, which must pass the permission check.
    // Names without one go to the launcher's handler.
    if (perms::is_shell_command(command)) {
      if (auto allowed = perms::check(command, label_, page, args); !allowed) {
        logging::error(CORE_TARGET, "{}", allowed.error());
        reply->reject(allowed.error());
        return;
      }
      run_shell_command(command, args, reply);
      return;
    }
    std::shared_ptr<kv_launcher_lib::launcher::AppHandle> app = app_;
    bool known = kv_launcher_lib::launcher::commands::invoke_handler(
        app, command, args,
        [reply](kv_launcher_lib::launcher::commands::CommandResult result) { reply->answer(result); });
    if (!known) reply->reject(fmt::format("command {} not found", command));
  } catch (const std::exception& e) {
    reply->reject(fmt::format("command {} failed: {}", command, e.what()));
  }
}

void MainWindow::run_shell_command(const std::string& command, const nlohmann::json& args,
                                   const std::shared_ptr<Reply>& reply) {
  // Returns a pointer into args, valid while args lives. On a missing or non-string argument it
  // rejects the call itself, so callers only need to return on null.
  auto text_arg = [&](const char* key) -> const std::string* {
    if (!args.is_object() || !args.contains(key) || !args[key].is_string()) {
      reply->reject(fmt::format("invalid args `{}` for command `{}`: expected a string", key, command));
      return nullptr;
    }
    return args[key].get_ptr<const std::string*>();
  };
  auto& translations = app_->translations();

  if (command == "event:listen") {
    if (!text_arg("event")) return;
    // Hands out 1, 2, 3 and so on. The number is not stored natively: emit_to_page sends every
    // event to the page whoever listens, which is why event:unlisten has nothing to undo.
    reply->resolve(next_listener_id_.fetch_add(1));
  } else if (command == "event:unlisten") {
    reply->resolve(nullptr);
  } else if (command == "event:emit") {
    const std::string* event = text_arg("event");
    if (!event) return;
    // text_arg has already shown that args is an object, which value() requires. A missing payload
    // is delivered as null.
    emit_to_page(*event, nlohmann::ordered_json(args.value("payload", json())));
    reply->resolve(nullptr);
  } else if (command == "i18n:current_locale") {
    reply->resolve(translations.current_locale());
  } else if (command == "i18n:available_locales") {
    reply->resolve(translations.available_locales());
  } else if (command == "i18n:set_locale") {
    const std::string* locale = text_arg("locale");
    if (!locale) return;
    app_->set_locale(*locale);
    reply->resolve(nullptr);
  } else if (command == "i18n:translate") {
    const std::string* key = text_arg("key");
    if (!key) return;
    auto text = translations.translate(*key);
    // A key without a translation resolves to null and is not an error.
    reply->resolve(text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json());
  } else if (command == perms::OPEN_URL_COMMAND) {
    const std::string* url = text_arg("url");
    if (!url) return;
    if (app_->open_url(*url)) {
      reply->resolve(nullptr);
    } else {
      reply->reject(fmt::format("failed to open {}", *url));
    }
  } else if (command == "app:name") {
    reply->resolve(context_.product_name);
  } else if (command == "app:version") {
    reply->resolve(context_.version.text());
  } else if (command == "app:identifier") {
    reply->resolve(context_.identifier);
  } else {
    // Being on the permission list does not make a command available: "menu:new" passes the check
    // and ends here.
    reply->reject(fmt::format("{} is not available in this build", command));
  }
}

void MainWindow::on_uri_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<MainWindow*>(self)->serve(request);
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer self) {
  return static_cast<MainWindow*>(self)->decide_policy(decision, type) ? TRUE : FALSE;
}

gboolean MainWindow::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                       gpointer self) {
  static_cast<MainWindow*>(self)->on_message(value, reply);
  // TRUE marks the message as handled. The answer itself may follow later through the reference
  // the Reply holds.
  return TRUE;
}

void MainWindow::on_load_failed_signal(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  // Refused navigations are reported as cancelled loads; they were logged already.
  if (error && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return;
  if (error && g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return;
  }
  logging::error(WEBVIEW_TARGET, "Failed to load {}: {}", uri ? uri : "", error ? error->message : "unknown error");
}

// Only logs. Any reason other than a crash, such as the memory limit, is reported as "terminated",
// and no reload is started.
void MainWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  logging::error(WEBVIEW_TARGET, "The page's web process ended ({})",
                 reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "terminated");
}

// Gives the driver the product name and version, then waits for its request for a view.
void MainWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, w->context_.product_name.c_str());
  webkit_application_info_set_version(info, w->context_.version.major, w->context_.version.minor,
                                      w->context_.version.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
}

WebKitWebView* MainWindow::on_automation_create_web_view(WebKitAutomationSession*, gpointer self) {
  // The driver gets the existing view, not a new one, so tests work on the real window. WebKit
  // accepts it because it was created as controlled by automation.
  return static_cast<MainWindow*>(self)->view_;
}

void MainWindow::on_view_close(WebKitWebView*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  // Only a driver's ended session closes the window this way; the page cannot.
  if (w->automation_ && w->window_) gtk_widget_destroy(w->window_);
}

void MainWindow::on_window_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  // GTK destroys the view with its window, so both pointers are cleared before the main loop is
  // told to quit. Tasks that still run find null and do nothing.
  w->window_ = nullptr;
  w->view_ = nullptr;
  gtk_main_quit();
}

}  // namespace kv_shell
