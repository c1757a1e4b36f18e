import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

// Each call waits until the test answers it.
const answers = new Map<string, (value: unknown) => void>();
vi.mock("../../../src/host/bridge", () => ({
  invoke: (cmd: string) => new Promise((resolve) => answers.set(cmd, resolve)),
}));
const { useStartupSettings } = await import("../../../src/app/useStartupSettings");

describe("useStartupSettings", () => {
  it.each([
    ["a key status that answers absent after /key stored one keeps it", true, false, true],
    ["a key status that answers present", false, true, true],
    ["a key status that answers absent", false, false, false],
  ])("%s", async (_name, keySetMeanwhile, answered, present) => {
    const { result } = renderHook(() => useStartupSettings());
    if (keySetMeanwhile) act(() => result.current.setApiKeyPresent(true));
    await act(async () => {
      answers.get("get_model_config")?.({ active: "m", all: ["m"] });
      answers.get("get_api_key_status")?.(answered);
    });
    expect(result.current.modelConfig).toEqual({ active: "m", all: ["m"] });
    expect(result.current.apiKeyPresent).toBe(present);
  });
});
