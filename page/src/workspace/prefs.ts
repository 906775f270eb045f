// A workspace's stored preferences read the one way: the window's store and
// the command line both.
import { DEFAULT_PREFS, type WorkspacePrefs } from './types';

/** Defaults overlaid with the stored value, ignoring members of the wrong type. */
export function mergePrefs(stored: unknown): WorkspacePrefs {
  const prefs: WorkspacePrefs = { ...DEFAULT_PREFS };
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return prefs;
  const s = stored as Record<string, unknown>;
  const out: Record<string, unknown> = { ...s, ...prefs };
  if (typeof s.themeId === 'string') out.themeId = s.themeId;
  if (typeof s.densityId === 'string') out.densityId = s.densityId;
  if (typeof s.linkFootnotes === 'boolean') out.linkFootnotes = s.linkFootnotes;
  if (typeof s.activeId === 'string' || s.activeId === null) out.activeId = s.activeId;
  return out as unknown as WorkspacePrefs;
}
