import { describe, expect, it } from "vitest";
import { errorText } from "../../../src/host/bridge";

describe("errorText", () => {
  it.each([
    ["a string", "failed to write .env file: denied", "failed to write .env file: denied"],
    ["an Error", new Error("boom"), "boom"],
    ["an object with a message", { message: "m" }, "m"],
  ])("%s", (_name, error, text) => {
    expect(errorText(error)).toBe(text);
  });
});
