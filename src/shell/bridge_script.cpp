/*
 * Holds the JavaScript that forms the page's end of the bridge. A call is posted to the native
 * handler as JSON text, and its promise settles from the envelope that comes back. Native events
 * enter through _deliver, which hands them to the callbacks that listen has filed under ids issued
 * by the native end.
 */
#include "shell/bridge_script.hpp"

namespace kv_shell {

// The script does nothing when window.__KV__ exists already, so a second injection keeps the first
// listener map. A callback is filed only once event:listen has been answered; events delivered
// before that do not reach it. deliver walks a copy of the map, so callbacks may add or remove
// listeners meanwhile, and one that throws does not stop the others. The handler name must match
// BRIDGE_HANDLER.
const char* const BRIDGE_SCRIPT = R"JS((() => {
  "use strict";
  if (window.__KV__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kv;
  if (!handler) return;

  // Every answer comes back as JSON text {ok, value} or {ok:false, error}, so a
  // rejection carries exactly the native error value (the command's text).
  const invoke = (cmd, args) => {
    let message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String((e && e.message) || e));
    }
    return handler.postMessage(message).then((text) => {
      const answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  };

  const listeners = new Map();
  const listen = (event, callback) =>
    invoke("event:listen", { event: String(event) }).then((id) => {
      listeners.set(id, { event: String(event), callback });
      return () => {
        if (!listeners.delete(id)) return;
        invoke("event:unlisten", { event: String(event), id }).catch(() => {});
      };
    });

  const deliver = (event, payload) => {
    for (const [id, l] of Array.from(listeners)) {
      if (l.event !== event) continue;
      try {
        l.callback({ event, id, payload });
      } catch (e) {
        console.error(e);
      }
    }
  };

  Object.defineProperty(window, "__KV__", {
    value: Object.freeze({ invoke, listen, _deliver: deliver }),
    writable: false,
    configurable: false,
    enumerable: false,
  });

  // Links meant for a new tab, or clicked with Ctrl or Shift, open in the
  // system's browser instead of inside the window.
  const OPENER_SCHEMES = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const target = e.target;
    const a = target && target.closest ? target.closest("a") : null;
    if (!a || !a.href) return;
    if (!(a.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    let url;
    try {
      url = new URL(a.href);
    } catch (_) {
      return;
    }
    if (!OPENER_SCHEMES.includes(url.protocol)) return;
    e.preventDefault();
    invoke("opener:open_url", { url: url.href }).catch((err) => console.error(err));
  });
})();
)JS";

}  // namespace kv_shell
