/*
 * Supplies the JavaScript that gives a page its call and callback functions. invoke posts a
 * command as JSON text and awaits the reply, while messages from the host reach registered
 * functions by id through deliver or deliverAll. The callback map and the id counter are private
 * to the script's closure.
 */
#include "host/gtk/bridge_script.h"

namespace tovra::host::gtk {

// A second run in the same page returns early and keeps the existing callbacks. Ids count up from
// 1, which fits the positive ids channel_id_of accepts. A once entry is removed before its
// function runs, so a nested delivery cannot call it again.
std::string_view bridge_script() {
  // invoke rejects with a plain string and turns undefined into null. On a mouse-down, a control
  // blocks dragging only if it lies within the drag region: a button inside a title bar does, a
  // link wrapped around the bar does not. The second press of a double click has detail 2 and
  // toggles maximizing.
  return R"js((() => {
  if (window.__TOVRA__) return;
  const handler = window.webkit.messageHandlers.tovra;
  const callbacks = new Map();
  let nextCallback = 1;

  function transformCallback(fn, once = false) {
    const id = nextCallback++;
    callbacks.set(id, { fn, once });
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }
  function deliver(id, message) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(message);
  }
  // Messages that waited for the page, in order: [id, message, id, message, ...]. A callback
  // that throws does not keep the later ones from their callbacks; its error is reported apart.
  function deliverAll(calls) {
    for (let i = 0; i + 1 < calls.length; i += 2) {
      try {
        deliver(calls[i], calls[i + 1]);
      } catch (failure) {
        setTimeout(() => {
          throw failure;
        });
      }
    }
  }
  async function invoke(cmd, args = {}) {
    let answer;
    try {
      answer = await handler.postMessage(JSON.stringify({ cmd, args }));
    } catch (failure) {
      throw failure && typeof failure.message === "string" ? failure.message : String(failure);
    }
    return answer === undefined ? null : answer;
  }

  const noDrag = "button, input, textarea, select, a, [data-tovra-no-drag]";
  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    const region = event.target.closest("[data-tovra-drag-region]");
    if (!region) return;
    const blocker = event.target.closest(noDrag);
    if (blocker && region.contains(blocker)) return;
    event.preventDefault();
    const command = event.detail === 2 ? "plugin:window|internal_toggle_maximize"
                                       : "plugin:window|start_dragging";
    invoke(command).catch(() => {});
  }, true);

  Object.defineProperty(window, "__TOVRA__", {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, deliver, deliverAll }),
    writable: false,
    configurable: false,
  });
})();
)js";
}

}  // namespace tovra::host::gtk
