// The settings the page asks for at start-up: the model configuration and whether a key is set.
// Nothing waits for them: the overlay may be shown and used before they answer.
import { useEffect, useState } from "react";
import { invoke } from "../host/bridge";
import type { ModelConfig } from "../host/commands";

export function useStartupSettings() {
  const [modelConfig, setModelConfig] = useState<ModelConfig | null>(null);
  const [apiKeyPresent, setApiKeyPresent] = useState(false);

  useEffect(() => {
    let stopped = false;
    void Promise.all([invoke("get_model_config"), invoke("get_api_key_status")])
      .then(([config, keyPresent]) => {
        if (stopped) return;
        setModelConfig(config);
        // A key stored with /key while the answer was on its way stays present.
        setApiKeyPresent((present) => present || keyPresent === true);
      })
      .catch(() => {});
    return () => {
      stopped = true;
    };
  }, []);

  return { modelConfig, apiKeyPresent, setApiKeyPresent };
}
