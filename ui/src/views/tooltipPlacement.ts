export const tooltipMargin = 98;

export interface TooltipPlacement {
  left: number;
  top: number;
  arrowShift: number;
}

/** The tooltip's centre stays 98 px from each window edge; the arrow points at the element. */
export function placeTooltip(box: { left: number; width: number; bottom: number }, windowWidth: number): TooltipPlacement {
  const centre = box.left + box.width / 2;
  const left = Math.min(Math.max(centre, tooltipMargin), windowWidth - tooltipMargin);
  return { left, top: box.bottom + 8, arrowShift: centre - left };
}
