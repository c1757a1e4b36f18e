// The settings the page asks for at start-up: the model configuration and whether a key is set.
import { useEffect, useState } from "react";
import { invoke } from "../host/bridge";
import type { ModelConfig } from "../host/commands";

export function useStartupSettings() {
  const [modelConfig, setModelConfig] = useState<ModelConfig | null>(null);
  const [apiKeyPresent, setApiKeyPresent] = useState(false);
  // Answered or failed: the host's listeners may be registered from then on.
  const [settled, setSettled] = useState(false);

  useEffect(() => {
    let stopped = false;
    void Promise.all([invoke("get_model_config"), invoke("get_api_key_status")])
      .then(([config, keyPresent]) => {
        if (stopped) return;
        setModelConfig(config);
        setApiKeyPresent(keyPresent === true);
      })
      .catch(() => {})
      .finally(() => {
        if (!stopped) setSettled(true);
      });
    return () => {
      stopped = true;
    };
  }, []);

  return { modelConfig, apiKeyPresent, setApiKeyPresent, settled };
}
