import { useEffect, useState, useSyncExternalStore } from 'react';

import { updates } from './host';
import type { UpdateState } from './store';

export function useUpdateState(): UpdateState {
  return useSyncExternalStore(updates.subscribe, updates.getState, updates.getState);
}

/** The application version once known ("" until then or when unknown). */
export function useAppVersion(): string {
  const [version, setVersion] = useState(updates.knownVersion);
  useEffect(() => {
    let live = true;
    void updates.appVersion().then((v) => live && setVersion(v));
    return () => {
      live = false;
    };
  }, []);
  return version;
}
