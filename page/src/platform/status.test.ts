import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { clearStatus, currentStatus, showStatus, subscribeStatus } from './status';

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

  it('takes a message down at once, once, and leaves the next one its full time', () => {
    const seen: string[] = [];
    const off = subscribeStatus(() => seen.push(currentStatus()));
    showStatus('已推送');
    vi.advanceTimersByTime(1000);
    clearStatus();
    clearStatus();
    expect(currentStatus()).toBe('');
    showStatus('下一条');
    vi.advanceTimersByTime(2199);
    expect(currentStatus()).toBe('下一条');
    off();
    expect(seen).toEqual(['已推送', '', '下一条']);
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
