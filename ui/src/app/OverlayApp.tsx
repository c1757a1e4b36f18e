import { useEffect } from "react";
import { invoke, listen } from "../host/bridge";

export function OverlayApp() {
  useEffect(() => {
    let cancelled = false;
    const unlistens: Array<() => Promise<void>> = [];
    (async () => {
      unlistens.push(await listen("tovra://visibility", () => {}));
      unlistens.push(await listen("tovra://onboarding", () => {}));
      if (!cancelled) await invoke("notify_frontend_ready");
    })().catch(() => {});
    return () => {
      cancelled = true;
      for (const unlisten of unlistens) void unlisten().catch(() => {});
    };
  }, []);
  return <div className="overlay-root" />;
}
