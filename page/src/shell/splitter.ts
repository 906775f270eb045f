// Editor share of the split area, in percent.

export const PREVIEW_START = 430;
export const EDITOR_MIN = 180;
export const PREVIEW_MIN = 430;

/** round((W − 430) / W × 1000) / 10: the preview starts about 430 px wide. */
export function initialEditorWidth(windowWidth: number): number {
  if (windowWidth <= 0) return 50;
  return Math.round(((windowWidth - PREVIEW_START) / windowWidth) * 1000) / 10;
}

/** The editor width for a pointer at `x` px from the split area's left edge. */
export function dragEditorWidth(x: number, areaWidth: number, splitterWidth = 16): number {
  if (areaWidth <= 0) return 50;
  const max = areaWidth - splitterWidth - PREVIEW_MIN;
  const px = Math.max(EDITOR_MIN, Math.min(max, x));
  return Math.round((Math.max(EDITOR_MIN, px) / areaWidth) * 1000) / 10;
}
