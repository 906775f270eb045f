// The custom themes of the host's themes folder as a store: listed, resolved
// and reloaded whole on every "themes:change".
import { errorText, invoke, listen, type Unlisten } from '../platform/bridge';
import { buildCustomList, EMPTY_LIST, type CustomThemeList } from '../themes/customThemes';
import type { Theme } from '../themes/theme';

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

let pageList: CustomThemes | null = null;

/** The page's one list (one workspace view is open at a time), made on first use. */
export function customThemes(): CustomThemes {
  pageList ??= createCustomThemes();
  return pageList;
}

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
