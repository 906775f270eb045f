import { useRef } from 'react';

import { useStatus } from '../platform/status';

/** The floating pill near the bottom edge; keeps its last text while fading out. */
export function StatusLine() {
  const message = useStatus();
  const last = useRef('');
  if (message) last.current = message;
  return (
    <div className={`status-line${message ? ' is-visible' : ''}`} role="status" aria-live="polite">
      <span className="status-dot" aria-hidden="true" />
      <span className="status-text">{message || last.current}</span>
    </div>
  );
}
