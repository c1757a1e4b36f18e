import { describe, expect, it } from "vitest";
import { windowHeightFor } from "../../../src/app/windowSizing";
import { startsWindowDrag } from "../../../src/app/windowDrag";
import { pickImageFiles } from "../../../src/composer/attachments";
import { onboardingStage } from "../../../src/app/handshake";

describe("windowHeightFor", () => {
  it("adds the 48 px chrome to the shell height rounded up", () => {
    expect(windowHeightFor(80.2, false, 0)).toEqual([129, 0]);
    expect(windowHeightFor(600, false, 0)).toEqual([648, 0]);
  });

  it("never shrinks while generating, and follows freely otherwise", () => {
    let [height, grow] = windowHeightFor(400, true, 0);
    expect([height, grow]).toEqual([448, 448]);
    [height, grow] = windowHeightFor(200, true, grow);
    expect([height, grow]).toEqual([448, 448]);
    [height, grow] = windowHeightFor(500, true, grow);
    expect([height, grow]).toEqual([548, 548]);
    expect(windowHeightFor(200, false, 0)[0]).toBe(248);
  });
});

describe("startsWindowDrag", () => {
  document.body.innerHTML = `
    <div id="margin"><span id="plain">x</span>
      <button><span id="in-button">b</span></button>
      <svg><path id="icon"></path></svg>
      <div class="select-text"><p id="message">m</p></div>
      <a href="#"><b id="in-link">l</b></a>
      <textarea id="box"></textarea>
    </div>`;
  it.each([
    ["margin", true],
    ["plain", true],
    ["in-button", false],
    ["icon", false],
    ["message", false],
    ["in-link", false],
    ["box", false],
  ])("%s → %s", (id, expected) => {
    expect(startsWindowDrag(document.getElementById(id))).toBe(expected);
  });
});

describe("pickImageFiles", () => {
  const file = (type: string, size: number) => {
    const f = new File([], "f", { type });
    Object.defineProperty(f, "size", { value: size });
    return f;
  };
  it("takes images within 30 MiB in order until the room is filled", () => {
    const files = [file("text/plain", 1), file("image/png", 31_457_281), file("image/png", 31_457_280), file("image/jpeg", 5), file("image/gif", 5)];
    expect(pickImageFiles(files, 2)).toEqual([files[2], files[3]]);
  });
});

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
