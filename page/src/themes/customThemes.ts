// Custom themes from the host's themes folder: list → resolve → de-duplicate →
// sort, reloaded whole on every "themes:change".
import { errorText, invoke, listen, type Unlisten } from '../platform/bridge';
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

export async function readCustomThemes(): Promise<Theme[]> {
  let values: unknown;
  try {
    values = await invoke<unknown>('themes_read');
  } catch (err) {
    console.warn('自定义主题读不了', errorText(err));
    values = [];
  }
  return buildCustomList(Array.isArray(values) ? values : []);
}

export interface CustomThemesSource {
  read(): Promise<Theme[]>;
  subscribe(onChange: () => void): Promise<Unlisten>;
}

const hostSource: CustomThemesSource = {
  read: readCustomThemes,
  subscribe: (onChange) => listen('themes:change', onChange),
};

/**
 * The list of one workspace view: started by its first user, stopped (and
 * forgotten) when the last one leaves. Reloads finishing after the stop, or
 * overtaken by a newer reload, are discarded.
 */
export function createCustomThemes(source: CustomThemesSource = hostSource) {
  let list: CustomThemeList = EMPTY_LIST;
  let users = 0;
  let generation = 0;
  let requested = 0;
  let unlisten: Unlisten | null = null;
  const subscribers = new Set<() => void>();

  const notify = () => {
    for (const fn of [...subscribers]) fn();
  };

  const reload = () => {
    const gen = generation;
    const seq = ++requested;
    void source.read().then((themes) => {
      if (gen !== generation || seq !== requested) return;
      list = { loaded: true, themes };
      notify();
    });
  };

  const start = () => {
    generation++;
    list = EMPTY_LIST;
    const gen = generation;
    reload();
    source.subscribe(reload).then(
      (off) => {
        if (gen === generation && users > 0) unlisten = off;
        else off();
      },
      () => {},
    );
  };

  const stop = () => {
    generation++;
    unlisten?.();
    unlisten = null;
    list = EMPTY_LIST;
  };

  return {
    getSnapshot: (): CustomThemeList => list,
    /** Subscribing keeps the list live; the first subscriber starts it. */
    subscribe(fn: () => void): () => void {
      subscribers.add(fn);
      if (users++ === 0) start();
      return () => {
        subscribers.delete(fn);
        if (--users === 0) stop();
      };
    },
    reload,
  };
}

export type CustomThemes = ReturnType<typeof createCustomThemes>;

/** The page's one list (one workspace view is open at a time). */
export const customThemes: CustomThemes = createCustomThemes();

export interface DeleteDeps {
  chosenId: string;
  setThemeId(id: string): void;
  status(message: string): void;
}

/** Deletes a custom theme file by id; the list refreshes through the watcher. */
export async function deleteCustomTheme(id: string, deps: DeleteDeps): Promise<boolean> {
  try {
    await invoke('theme_delete', { id });
  } catch (err) {
    deps.status(errorText(err) || '删不掉主题');
    return false;
  }
  if (deps.chosenId === id) deps.setThemeId('classic');
  deps.status('主题已移到废纸篓');
  return true;
}
