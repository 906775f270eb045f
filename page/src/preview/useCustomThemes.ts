// React side of the custom theme list shared by the preview and the picker.
import { useEffect, useRef, useSyncExternalStore } from 'react';

import { newlyAddedTheme, type CustomThemeList } from '../themes/customThemes';
import { customThemes } from '../workspace/customThemes';

/** The live custom list; subscribing keeps it loaded and watched. */
export function useCustomThemeList(): CustomThemeList {
  const list = customThemes();
  return useSyncExternalStore(list.subscribe, list.getSnapshot, list.getSnapshot);
}

/**
 * Chooses a custom theme that appears in a later listing (not the first one),
 * so a theme an agent has just written shows at once.
 */
export function useAutoSelectNewThemes(list: CustomThemeList, choose: (id: string) => void): void {
  const previous = useRef<string[] | null>(null);
  const chooseRef = useRef(choose);
  chooseRef.current = choose;
  useEffect(() => {
    if (!list.loaded) return;
    const added = newlyAddedTheme(previous.current, list.themes);
    previous.current = list.themes.map((t) => t.id);
    if (added) chooseRef.current(added.id);
  }, [list]);
}
