import { describe, expect, it, vi } from "vitest";
import type { Root } from "hast";
import { RenderQueue, backlogOf, buildOrder, type Slot } from "../../../../src/views/markdown/renderQueue";

describe("buildOrder", () => {
  const viewport = { top: 100, bottom: 500 };
  const at = (name: string, top: number, bottom: number) => ({ name, box: { top, bottom } });
  const items = [at("far below", 1200, 1300), at("above", 0, 90), at("visible top", 110, 200), at("visible bottom", 400, 450), at("just below", 520, 600)];

  it.each([
    { fromBottom: false, order: ["visible top", "visible bottom", "above", "just below", "far below"] },
    { fromBottom: true, order: ["visible bottom", "visible top", "above", "just below", "far below"] },
  ])("on screen first, from the bottom: $fromBottom, then by distance", ({ fromBottom, order }) => {
    expect(buildOrder(items, viewport, fromBottom).map((item) => item.name)).toEqual(order);
  });
});

function placeholder(top: number): HTMLElement {
  const element = { isConnected: true, top, getBoundingClientRect: () => ({ top: element.top, bottom: element.top + 50 }) };
  return element as unknown as HTMLElement;
}

function slotAt(text: string, top: number): Slot {
  return { request: { text }, key: text, tree: null, treeFor: null, shown: null, asked: null, failed: null, element: placeholder(top), urgent: false, plain: false, deferred: false, wake: vi.fn(), defer: vi.fn() };
}

const tree = (text: string): Root => ({ type: "root", children: [{ type: "text", value: text }] });

/** A builder that answers when told to, recording what it was asked. */
function heldBuilder() {
  const asked: string[] = [];
  const answers: (() => void)[] = [];
  const fails: (() => void)[] = [];
  const build = ({ text }: { text: string }) =>
    new Promise<Root>((resolve, reject) => {
      asked.push(text);
      answers.push(() => resolve(tree(text)));
      fails.push(() => reject("broken"));
    });
  return { asked, answers, fails, build };
}

const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

describe("RenderQueue", () => {
  it("asks for the blocks on screen first, a few at a time, shows each tree that arrives, and leaves far ones until the reader scrolls near", async () => {
    const builder = heldBuilder();
    const queue = new RenderQueue(builder.build, 8, 2);
    const slots = [slotAt("far", window.innerHeight + 2000), slotAt("visible", 10), slotAt("near", window.innerHeight + 10)];
    slots.forEach((slot) => queue.add(slot));
    slots.forEach((slot) => queue.want(slot));
    await frame();
    expect(builder.asked).toEqual(["visible", "near"]);

    builder.answers[0]();
    await frame();
    expect(slots[1].tree).toEqual(tree("visible"));
    expect(slots[1].wake).toHaveBeenCalled();
    builder.answers[1]();
    await frame();
    await frame();
    expect(builder.asked).toEqual(["visible", "near"]);

    (slots[0].element as unknown as { top: number }).top = window.innerHeight + 100;
    window.dispatchEvent(new Event("scroll"));
    await frame();
    expect(builder.asked).toEqual(["visible", "near", "far"]);
  });

  it("asks for a block added after the frame its render asked for (a render that yielded before its commit)", async () => {
    const builder = heldBuilder();
    const queue = new RenderQueue(builder.build, 8, 2);
    const slot = slotAt("visible", 10);
    queue.want(slot);
    await frame();
    queue.add(slot);
    await frame();
    expect(builder.asked).toEqual(["visible"]);
  });

  it("never asks for a block drawn as plain text, and asks for an urgent one first", async () => {
    const builder = heldBuilder();
    const queue = new RenderQueue(builder.build, 8, 1);
    const plain = { ...slotAt("- ".repeat(1500), 10), plain: true };
    const visible = slotAt("visible", 20);
    const urgent = { ...slotAt("streaming", window.innerHeight + 500), urgent: true };
    [plain, visible, urgent].forEach((slot) => {
      queue.add(slot);
      queue.want(slot);
    });
    await frame();
    expect(builder.asked).toEqual(["streaming"]);
    builder.answers[0]();
    await frame();
    expect(builder.asked).toEqual(["streaming", "visible"]);
    builder.answers[1]();
    await frame();
    await frame();
    expect(builder.asked).toEqual(["streaming", "visible"]);
  });

  it("asks again for a block that grew while it was built, and marks a failed one", async () => {
    const builder = heldBuilder();
    const queue = new RenderQueue(builder.build, 8, 2);
    const growing = slotAt("grow", 10);
    const broken = slotAt("broken", 100);
    [growing, broken].forEach((slot) => {
      queue.add(slot);
      queue.want(slot);
    });
    await frame();
    growing.request = { text: "growing" };
    growing.key = "growing";
    builder.answers[0]();
    builder.fails[1]();
    await frame();
    expect(growing.treeFor).toBe("grow");
    expect(builder.asked).toContain("growing");
    expect(broken.failed).toBe("broken");
    expect(broken.wake).toHaveBeenCalled();
  });

  it("keeps a following transcript at its end when it grew between frames, until the reader scrolls", async () => {
    const builder = heldBuilder();
    const queue = new RenderQueue(builder.build, 8, 2);
    const list = document.createElement("div");
    let height = 1000;
    let top = 700;
    Object.defineProperty(list, "scrollHeight", { get: () => height });
    Object.defineProperty(list, "clientHeight", { get: () => 300 });
    Object.defineProperty(list, "scrollTop", { get: () => top, set: (value) => (top = Math.min(value, height - 300)) });
    list.getBoundingClientRect = () => ({ top: 200, bottom: 500 }) as DOMRect;
    queue.scroll = { element: () => list, following: () => true };
    const blocks = ["one", "two", "three"].map((text) => slotAt(text, 50));
    blocks.forEach((slot) => {
      queue.add(slot);
      queue.want(slot);
    });
    await frame();
    builder.answers[0]();
    await frame();
    expect(top).toBe(700);
    // Laid out taller after the frame, as a block near the screen is: still kept at the end.
    height = 1200;
    builder.answers[1]();
    await frame();
    expect(top).toBe(900);
    // Scrolled by the reader: left where it is.
    height = 1400;
    top = 500;
    builder.answers[2]();
    await frame();
    expect(top).toBe(500);
  });

  it("keeps the visible text in place when a block above it changes height", async () => {
    const builder = heldBuilder();
    const queue = new RenderQueue(builder.build, 8, 2);
    const list = document.createElement("div");
    let height = 1000;
    Object.defineProperty(list, "scrollHeight", { get: () => height });
    Object.defineProperty(list, "clientHeight", { get: () => 300 });
    list.getBoundingClientRect = () => ({ top: 200, bottom: 500 }) as DOMRect;
    list.scrollTop = 400;
    queue.scroll = { element: () => list, following: () => true };
    const above = slotAt("above", 50);
    above.wake = () => {
      height = 1120;
    };
    queue.add(above);
    queue.want(above);
    await frame();
    builder.answers[0]();
    await frame();
    // Scrolled up from the end, the reader keeps the same text in view.
    expect(list.scrollTop).toBe(520);
  });

  it("shows a burst's blocks plainly, but for its last ones, and builds them from where the reader looks", async () => {
    const builder = heldBuilder();
    const queue = new RenderQueue(builder.build, 8, 2);
    // Blocks of a streamed answer wait unbuilt, without a placeholder, until the builder answers.
    const burst = Array.from({ length: 30 }, (_, i): Slot => ({ ...slotAt(`block ${i}`, 0), urgent: true, element: null }));
    burst.forEach((slot) => {
      slot.defer = vi.fn(() => {
        // Drawn plainly once deferred: no longer urgent, with a placeholder.
        slot.urgent = false;
        slot.element = placeholder(100_000);
      });
      queue.add(slot);
      queue.want(slot);
    });
    await frame();
    expect(burst.filter((slot) => slot.deferred)).toEqual(burst.slice(0, 22));
    expect(burst.map((slot) => vi.mocked(slot.defer).mock.calls.length)).toEqual([...Array(22).fill(1), ...Array(8).fill(0)]);
    // The last blocks are built first; the plain ones far below the screen wait for the reader.
    expect(builder.asked).toEqual(["block 22", "block 23", "block 24"]);
    for (let answered = 0; answered < 8; answered++) {
      builder.answers[answered]();
      await frame();
    }
    expect(builder.asked).toEqual(burst.slice(22).map((slot) => slot.key));
    (burst[0].element as unknown as { top: number }).top = 10;
    window.dispatchEvent(new Event("scroll"));
    await frame();
    expect(builder.asked.slice(8)).toEqual(["block 0"]);
  });

  it.each([
    { waiting: 24, marked: 0 },
    { waiting: 25, marked: 17 },
  ])("counts as a backlog only more than a few frames of waiting blocks ($waiting waiting)", ({ waiting, marked }) => {
    const built = { ...slotAt("built", 0), urgent: true, tree: tree("built") };
    const slots = [built, ...Array.from({ length: waiting }, (_, i) => ({ ...slotAt(`${i}`, 0), urgent: true }))];
    expect(backlogOf(slots)).toHaveLength(marked);
  });
});
