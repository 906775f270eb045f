import { useCallback, useEffect, useRef, useState } from 'react';

import { afterNextFrame } from '../platform/frames';

interface FlagTimers {
  last: number;
  on: boolean;
  off: ReturnType<typeof setTimeout> | null;
  cancelOn: (() => void) | null;
}

/**
 * A flag that turns on at `ping()` and off `ms` after the last ping. A ping
 * (one per key press) costs O(1): the flag turns on in a task after the next
 * frame, and one timer waits out a whole burst of pings.
 */
export function useTimedFlag(ms: number): [boolean, () => void] {
  const [on, setOn] = useState(false);
  const timers = useRef<FlagTimers>({ last: 0, on: false, off: null, cancelOn: null });
  const ping = useCallback(() => {
    const t = timers.current;
    t.last = Date.now();
    if (!t.on && !t.cancelOn)
      t.cancelOn = afterNextFrame(() => {
        t.cancelOn = null;
        t.on = true;
        setOn(true);
      });
    const check = () => {
      const wait = t.last + ms - Date.now();
      if (wait > 0) {
        t.off = setTimeout(check, wait);
        return;
      }
      t.off = null;
      t.cancelOn?.();
      t.cancelOn = null;
      t.on = false;
      setOn(false);
    };
    t.off ??= setTimeout(check, ms);
  }, [ms]);
  useEffect(
    () => () => {
      const t = timers.current;
      if (t.off) clearTimeout(t.off);
      t.cancelOn?.();
    },
    [],
  );
  return [on, ping];
}
