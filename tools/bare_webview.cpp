// bare-webview: the smallest GTK + WebKitGTK window of the launcher's size
// showing a one-line page, the yardstick for the start-up benchmark. Like the
// launcher it can be driven by WebKitWebDriver (--automation), so both are
// measured the same way.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <memory>

namespace {

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;
constexpr const char* PAGE = "<!doctype html><html><body><p>Kelvara Launcher</p></body></html>";

struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};

// Set in main before the main loop runs, so the automation callback finds the view already built.
WebKitWebView* view_for_session = nullptr;

// Hands the driver the window's existing view instead of opening a second one.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer) {
  return view_for_session;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare-webview");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  // Drops only this function's reference; the session holds its own.
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), nullptr);
}

// Destroying the window fires its "destroy" handler, which quits the main loop and lets main
// return.
void on_view_close(WebKitWebView*, gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
}

}  // namespace

int main(int argc, char** argv) {
  bool automation = false;
  // Scans the arguments before gtk_init, which may remove the ones it recognises from argv.
  for (int i = 1; i < argc; ++i)
    automation = automation || std::strcmp(argv[i], "--automation") == 0;
  gtk_init(&argc, &argv);

  std::unique_ptr<WebKitWebContext, ObjectUnref> context(webkit_web_context_new());
  if (automation) {
    webkit_web_context_set_automation_allowed(context.get(), TRUE);
    g_signal_connect(context.get(), "automation-started", G_CALLBACK(on_automation_started),
                     nullptr);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare-webview");
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  // Both properties can only be set at construction, hence g_object_new. WebKit expects a view
  // given to an automation session to be marked as controlled by automation.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                            "is-controlled-by-automation",
                                            automation ? TRUE : FALSE, nullptr));
  view_for_session = view;
  // The window cannot be resized, so it takes its size from this request: 1280 by 720 for the page
  // itself, without decorations.
  gtk_widget_set_size_request(GTK_WIDGET(view), WIDTH, HEIGHT);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), window);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_html(view, PAGE, "http://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
