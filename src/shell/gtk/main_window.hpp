#pragma once
// The one window, "main": a GtkWindow around a WebKitWebView that shows the
// embedded page from the application origin and carries the command bridge.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/core/app_context.hpp"
#include "shell/core/bridge.hpp"
#include "shell/gtk/app_handle.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace kv_launcher_lib::shell::gtk {

class MainWindow {
 public:
  // Builds the window of the context's first window entry. With `automation`,
  // WebKitWebDriver may take the web view over (tests only start it so).
  MainWindow(const core::AppContext& context, std::shared_ptr<GtkAppHandle> app, bool automation);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void show();
  // Loads the page document; called once the set-up hook has returned.
  void load_page();
  // Delivers a native event to the page; main thread only.
  void emit_to_page(const std::string& event, const nlohmann::ordered_json& payload);

  GtkWindow* gtk_window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }

 private:
  void create_web_context();
  void create_web_view();
  void set_icon();

  void serve(WebKitURISchemeRequest* request);
  bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
  std::string page_uri() const;

  static void on_uri_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static void on_load_failed_signal(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                    gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_window_destroy(GtkWidget*, gpointer self);

  const core::AppContext& context_;
  const core::WindowConfig& config_;
  std::shared_ptr<GtkAppHandle> app_;
  bool automation_;
  std::string label_;
  core::Bridge bridge_;

  // The toplevel window owns itself (GTK keeps it until it is destroyed) and
  // the view inside it; both pointers are cleared when the window goes.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<WebKitUserContentManager> content_manager_;
};

}  // namespace kv_launcher_lib::shell::gtk
