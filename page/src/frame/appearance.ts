// The editor's own light/dark appearance (never the article's).
import { inShell, invoke, listen } from '../platform/bridge';
import * as appConfig from '../platform/appConfig';

export type Appearance = 'system' | 'light' | 'dark';
export type Resolved = 'light' | 'dark';

export const APPEARANCES: { id: Appearance; name: string }[] = [
  { id: 'system', name: '跟随系统' },
  { id: 'light', name: '浅色' },
  { id: 'dark', name: '深色' },
];

export const CHROME: Record<Resolved, { caption: string; text: string }> = {
  light: { caption: '#efece4', text: '#2f2b25' },
  dark: { caption: '#141311', text: '#ece6db' },
};

export function readAppearance(): Appearance {
  const v = appConfig.get('ui.appearance');
  return v === 'light' || v === 'dark' ? v : 'system';
}

// The desktop's preference as the host reads it. In the shell the web view's
// media query is not trusted: it can follow the window's own title bar.
let desktopScheme: Resolved | null = null;

function systemDark(): boolean {
  if (desktopScheme) return desktopScheme === 'dark';
  if (inShell()) return false;
  return typeof window !== 'undefined' && !!window.matchMedia?.('(prefers-color-scheme: dark)').matches;
}

function asResolved(value: unknown): Resolved | null {
  return value === 'dark' || value === 'light' ? value : null;
}

/**
 * In the shell: asks the host for the desktop's light/dark preference and
 * follows its changes while "system" is chosen. Light when the host cannot say.
 */
export async function followDesktopScheme(): Promise<void> {
  if (!inShell()) return;
  await listen<string>('appearance:change', ({ payload }) => {
    const next = asResolved(payload);
    if (!next || next === desktopScheme) return;
    desktopScheme = next;
    if (current === 'system') applyAppearance('system');
  });
  try {
    desktopScheme = asResolved(await invoke('appearance_read')) ?? 'light';
  } catch {
    desktopScheme = 'light';
  }
}

export function resolveAppearance(a: Appearance, dark = systemDark()): Resolved {
  if (a === 'system') return dark ? 'dark' : 'light';
  return a;
}

const subscribers = new Set<() => void>();
let current: Appearance = 'system';
let mediaCleanup: (() => void) | null = null;

function paint(resolved: Resolved): void {
  const root = document.documentElement;
  root.dataset.appearance = resolved;
  root.style.colorScheme = resolved;
  const pair = CHROME[resolved];
  invoke('window_chrome', { caption: pair.caption, text: pair.text }).catch(() => {});
}

/** Applies an appearance and follows the OS preference while "system" is chosen. */
export function applyAppearance(a: Appearance): void {
  current = a;
  mediaCleanup?.();
  mediaCleanup = null;
  paint(resolveAppearance(a));
  if (a === 'system' && !inShell() && typeof window !== 'undefined' && window.matchMedia) {
    const mq = window.matchMedia('(prefers-color-scheme: dark)');
    const onChange = () => paint(resolveAppearance('system', mq.matches));
    mq.addEventListener('change', onChange);
    mediaCleanup = () => mq.removeEventListener('change', onChange);
  }
  for (const fn of subscribers) fn();
}

export function chooseAppearance(a: Appearance): void {
  appConfig.set('ui.appearance', a);
  applyAppearance(a);
}

export function currentAppearance(): Appearance {
  return current;
}

export function subscribeAppearance(fn: () => void): () => void {
  subscribers.add(fn);
  return () => subscribers.delete(fn);
}
