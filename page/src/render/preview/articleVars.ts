// The preview chrome takes the article theme's colours from root variables.
import type { Theme } from '../../themes';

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

export function widthMode(paneWidth: number): 'phone' | 'desktop' {
  return paneWidth >= DESKTOP_MIN_WIDTH ? 'desktop' : 'phone';
}
