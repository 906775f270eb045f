// Editor share of the split area, in percent.

export const PREVIEW_START = 430;
export const EDITOR_MIN = 180;
export const PREVIEW_MIN = 430;

/**
 * Editor share for a split area `areaWidth` px wide, chosen so the preview
 * starts 430 px wide. Measured on the split area, not the window: the window
 * also holds the sidebar and paddings, and a window-based share would leave the
 * preview well under its own 430 px minimum.
 */
export function initialEditorWidth(areaWidth: number, splitterWidth = 16): number {
  if (areaWidth <= 0) return 50;
  const editor = Math.max(EDITOR_MIN, areaWidth - splitterWidth - PREVIEW_START);
  return Math.round((editor / areaWidth) * 1000) / 10;
}

/** The editor width for a pointer at `x` px from the split area's left edge. */
export function dragEditorWidth(x: number, areaWidth: number, splitterWidth = 16): number {
  if (areaWidth <= 0) return 50;
  const max = areaWidth - splitterWidth - PREVIEW_MIN;
  const px = Math.max(EDITOR_MIN, Math.min(max, x));
  return Math.round((Math.max(EDITOR_MIN, px) / areaWidth) * 1000) / 10;
}
