import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { currentStatus, showStatus, subscribeStatus } from './status';

describe('status line', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.runOnlyPendingTimers();
    vi.useRealTimers();
  });

  it('clears a message after 2,200 ms', () => {
    showStatus('已复制');
    expect(currentStatus()).toBe('已复制');
    vi.advanceTimersByTime(2199);
    expect(currentStatus()).toBe('已复制');
    vi.advanceTimersByTime(1);
    expect(currentStatus()).toBe('');
  });

  it('replaces an older message at once and keeps the newer one the full time', () => {
    showStatus('第一条');
    vi.advanceTimersByTime(1500);
    showStatus('第二条');
    expect(currentStatus()).toBe('第二条');
    vi.advanceTimersByTime(2199);
    expect(currentStatus()).toBe('第二条');
    vi.advanceTimersByTime(1);
    expect(currentStatus()).toBe('');
  });

  it('notifies subscribers on show and on clear', () => {
    const seen: string[] = [];
    const off = subscribeStatus(() => seen.push(currentStatus()));
    showStatus('好');
    vi.advanceTimersByTime(2200);
    off();
    showStatus('不再通知');
    expect(seen).toEqual(['好', '']);
  });
});
