// An animation of opacity or transform that the browser runs itself draws its element as a layer
// of its own; without a GPU the software GL compiles the shaders for such layers the first time
// one is drawn (100 to 250 ms, once per machine: its shader cache keeps them), and no frame
// reaches the screen meanwhile. The overlay's entrance is therefore painted with the page, frame
// by frame, and once it is over and the page is idle this has the compositor draw what it showed
// as such a layer, so that the first answer or panel does not wait for those shaders.

import { whenIdle } from "./idle";

// Animated by the browser, the element is drawn as a layer of its own: as the entrance would have
// drawn it, but with a change too small to see.
function drawAsLayer(element: HTMLElement): Promise<void> {
  const still = { opacity: 1, transform: "none" };
  const animation = element.animate(
    [still, { opacity: 0.999, transform: "translateY(0.01px) scale(0.9999)" }, still],
    { duration: 150 },
  );
  return animation.finished.then(
    () => {},
    () => {},
  );
}

let warming: Promise<void> | null = null;

/** Has the compositor draw `element` as a layer once, while the page is idle. Once per page. */
export function warmUpCompositor(element: HTMLElement | null): Promise<void> {
  if (!element) return Promise.resolve();
  warming ??= new Promise<void>((resolve) => whenIdle(resolve)).then(() => drawAsLayer(element));
  return warming;
}
