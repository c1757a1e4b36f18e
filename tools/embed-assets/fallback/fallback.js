// The stand-in page: registers the two event listeners, then completes the start-up handshake.
const host = window.__TOVRA__;

async function hide() {
  await host.invoke("plugin:window|hide");
  await host.invoke("notify_overlay_hidden");
}

async function listen(event, handler) {
  const id = host.transformCallback((message) => handler(message.payload));
  return host.invoke("plugin:event|listen", { event, handler: id });
}

await listen("tovra://visibility", (payload) => {
  if (payload && payload.state === "hide-request") hide();
});
await listen("tovra://onboarding", () => {});
document.addEventListener("keydown", (event) => {
  if (event.key === "Escape") hide();
});
await host.invoke("notify_frontend_ready");
