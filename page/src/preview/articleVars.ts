// The preview chrome takes the article theme's colours from root variables.
import type { Theme } from '../themes';

export function articleVars(theme: Theme): Record<string, string> {
  return {
    '--art-accent': theme.accent,
    '--art-heading': theme.heading.color,
    '--art-ink': theme.body.color,
    '--art-hr': theme.hr.color,
    '--art-foot-text': theme.footnote.textColor,
    '--art-bg': theme.body.bg ?? '#ffffff',
    '--art-heading-font': theme.heading.font,
  };
}

/** "2025 年 3 月 7 日": no zero padding. */
export function bylineDate(d: Date): string {
  return `${d.getFullYear()} 年 ${d.getMonth() + 1} 月 ${d.getDate()} 日`;
}

export const DESKTOP_MIN_WIDTH = 860;
/** The window width at and below which editor and preview stack (the page sheet's breakpoint). */
export const STACKED_QUERY = '(max-width: 900px)';
/** Below this the frame's own parts (bezel, status bar, title bar) would eat the article. */
export const FRAME_MIN_HEIGHT = 420;

export type FrameMode = 'phone' | 'desktop' | 'plain';

/**
 * The preview frame for a pane size: the desktop window when wide, the phone
 * otherwise, and no frame at all when the pane is too low for one (the
 * stacked layout of a small window).
 */
export function frameMode(paneWidth: number, paneHeight: number, stacked = false): FrameMode {
  if (stacked || (paneHeight > 0 && paneHeight < FRAME_MIN_HEIGHT)) return 'plain';
  return paneWidth >= DESKTOP_MIN_WIDTH ? 'desktop' : 'phone';
}
