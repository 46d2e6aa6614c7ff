#pragma once
// The one window, "main": a GtkWindow around a WebKitWebView that shows the
// embedded page from the application origin and carries the command bridge.
#include <atomic>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "app_context.hpp"
#include "shell/gtk_app_handle.hpp"

namespace kv_shell {

class MainWindow {
 public:
  // Builds the window of the context's first window entry. With `automation`,
  // WebKitWebDriver may take the web view over (tests only start it so).
  MainWindow(const kv_app_config::AppContext& context, std::shared_ptr<GtkAppHandle> app,
             bool automation);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void show();
  // Loads the page document; called once the set-up hook has returned.
  void load_page();
  // Delivers a native event to the page; main thread only.
  void emit_to_page(const std::string& event, const nlohmann::ordered_json& payload);

  GtkWindow* gtk_window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }
  const std::string& label() const { return label_; }

 private:
  struct Reply;

  void create_web_context();
  void create_web_view();
  void set_icon();

  void serve(WebKitURISchemeRequest* request);
  bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void run_shell_command(const std::string& command, const nlohmann::json& args,
                         const std::shared_ptr<Reply>& reply);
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

  const kv_app_config::AppContext& context_;
  const kv_app_config::WindowConfig& config_;
  std::shared_ptr<GtkAppHandle> app_;
  bool automation_;
  std::string label_;

  GtkWidget* window_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::atomic<unsigned> next_listener_id_{1};
};

}  // namespace kv_shell
