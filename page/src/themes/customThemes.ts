// Custom themes from the themes folder as values: resolve → de-duplicate →
// sort (workspace/customThemes.ts loads them from the host).
import { builtinTheme } from './builtins';
import { resolveCustomTheme } from './resolve';
import type { Theme } from './theme';

export interface CustomThemeList {
  /** False until the first listing arrived. */
  loaded: boolean;
  themes: readonly Theme[];
}

export const EMPTY_LIST: CustomThemeList = Object.freeze({ loaded: false, themes: Object.freeze([]) });

const collator = new Intl.Collator('zh-CN');

/**
 * Resolves the host's values in listing order; a value whose id an earlier one
 * already took is dropped. The result is sorted by name (stable).
 */
export function buildCustomList(values: readonly unknown[]): Theme[] {
  const seen = new Set<string>();
  const out: Theme[] = [];
  for (const value of values) {
    const theme = resolveCustomTheme(value);
    if (!theme || seen.has(theme.id)) continue;
    seen.add(theme.id);
    out.push(theme);
  }
  return out.sort((a, b) => collator.compare(a.name, b.name));
}

/** The custom theme with this id, else the built-in lookup ("classic" for unknown ids). */
export function currentTheme(themeId: string | null | undefined, customs: readonly Theme[]): Theme {
  return customs.find((t) => t.id === themeId) ?? builtinTheme(themeId);
}

/**
 * The first theme of `next` whose id the previous list lacked, or null. With
 * no previous list (the first load) nothing counts as new.
 */
export function newlyAddedTheme(previousIds: readonly string[] | null, next: readonly Theme[]): Theme | null {
  if (previousIds === null) return null;
  const before = new Set(previousIds);
  return next.find((t) => !before.has(t.id)) ?? null;
}
