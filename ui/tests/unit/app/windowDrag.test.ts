import { describe, expect, it } from "vitest";
import { startsWindowDrag } from "../../../src/app/windowDrag";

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
