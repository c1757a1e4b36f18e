import { describe, expect, it } from "vitest";
import { onboardingStage } from "../../../src/app/handshake";

describe("onboardingStage", () => {
  it.each([
    [{ stage: null }, null],
    [{ stage: "intro" }, "intro"],
    [{ stage: "permissions" }, "permissions"],
    [{}, ""],
    [null, ""],
  ])("payload %j gives stage %j", (payload, stage) => {
    expect(onboardingStage(payload)).toBe(stage);
  });
});
