// What the text a placeholder shows plainly is drawn as once built: the blocks of a block's or a
// run's placeholder, or the piece of a long list's item or table's row. A copy of a selection
// draws them so, as the reader will see them.
import type { LongKind } from "./longBlocks";
import type { BlockModel, Unit } from "./markdownDocument";

export type Placeholder = { blocks: readonly BlockModel[] } | { piece: Unit; kind: LongKind };

const placeholders = new WeakMap<Element, Placeholder>();

export function registerPlaceholder(element: Element, placeholder: Placeholder): void {
  placeholders.set(element, placeholder);
}

export function placeholderOf(element: Element): Placeholder | undefined {
  return placeholders.get(element);
}
