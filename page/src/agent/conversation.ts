// Pure pieces of the agent panel: conversation records, the streaming buffer,
// texts built from templates, and which records the history keeps.
import type { AgentKind, Beat } from './stream';

export interface AgentSession {
  key: string;
  kind: AgentKind;
  cliId: string | null;
  title: string;
  updatedAt: number;
  lines: Beat[];
}

export interface AgentInfo {
  kind: AgentKind;
  bin: string | null;
  source: string;
}

export interface ModelChoice {
  id: string;
  label: string;
}

export interface ModelList {
  models: ModelChoice[];
  current: string | null;
}

export const KINDS: AgentKind[] = ['claude', 'codex'];
export const FLUSH_MS = 60;
export const SAVE_MS = 600;
export const MAX_STORED = 40;
export const TITLE_LEN = 40;
export const SCROLL_SLACK = 96;

export const EFFORT_LEVELS: Record<AgentKind, string[]> = {
  claude: ['low', 'medium', 'high', 'xhigh', 'max'],
  codex: ['low', 'medium', 'high', 'xhigh'],
};

export const QUICK_PROMPTS: { label: string; prompt: string }[] = [
  {
    label: '润色全文',
    prompt:
      '请直接在当前打开的 Markdown 草稿上做中文润色：保留原意、结构和事实，只改善表达、断句与可读性。完成后说明改了什么。',
  },
  {
    label: '写标题摘要',
    prompt:
      '请阅读当前打开的 Markdown 草稿，给出 5 个适合微信公众号的标题和 3 个摘要候选。不要改文件，直接在回复中列出结果。',
  },
  {
    label: '检查发布',
    prompt:
      '请检查当前打开的 Markdown 草稿是否适合发布到微信公众号：关注标题、层级、链接、图片、字数和可能导致排版异常的内容。按“问题 / 建议”列出，不要直接改文件。',
  },
];

export const INSTALL_LINKS: Record<AgentKind, { label: string; url: string }> = {
  claude: { label: '安装 Claude Code', url: 'https://docs.anthropic.com/en/docs/claude-code/setup' },
  codex: { label: '安装 Codex CLI', url: 'https://developers.openai.com/codex/cli' },
};

export function isKind(v: unknown): v is AgentKind {
  return v === 'claude' || v === 'codex';
}

export function contextLine(activeId: string): string {
  return activeId ? '（我正在编辑器里看着「' + activeId + '」这篇。）\n\n' : '';
}

/**
 * The note shown when a turn could not start. `code` is the host's code of the
 * refusal ("not_found": no such program); the words are only read for
 * failures that carry none.
 */
export function errorHint(kind: string, error: string, code?: string): string {
  const m = error.toLowerCase();
  const has = (...words: string[]) => code === undefined && words.some((w) => m.includes(w));
  if (code === 'not_found' || has('not found', 'no such file', 'enoent', '找不到'))
    return (
      '还没有找到 ' +
      kind +
      '。可以先按面板里的安装链接安装并登录，完成后重新打开 AI 面板；不使用 AI 也不影响编辑和发布。'
    );
  if (has('auth', 'login', 'unauthorized', '401', '登录', '认证'))
    return (
      kind +
      ' 尚未登录。请在终端运行 ' +
      (kind === 'claude' ? 'claude auth login' : 'codex login') +
      '，完成后回到这里重试。'
    );
  if (has('network', 'timeout', 'connect', '网络', '连接'))
    return 'AI 服务连接失败，请检查网络后重试；文章仍保存在本地，不会丢失。';
  return 'AI 暂时没有启动成功：' + (error || '未知错误') + '。你可以先继续本地写作，稍后重试。';
}

function clock(d: Date): string {
  return d.getHours() + ':' + String(d.getMinutes()).padStart(2, '0');
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/** Time of a history row: today "9:05", yesterday "昨天 9:05", else "3月7日". */
export function historyTime(ms: number, now: Date): string {
  const d = new Date(ms);
  if (sameDay(d, now)) return clock(d);
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (sameDay(d, yesterday)) return '昨天 ' + clock(d);
  return d.getMonth() + 1 + '月' + d.getDate() + '日';
}

/** The records the history shows: those with lines, newest first. */
export function historyRows(sessions: AgentSession[]): AgentSession[] {
  return sessions.filter((s) => s.lines.length > 0).sort((a, b) => b.updatedAt - a.updatedAt);
}

/** What is written to the sessions file. */
export function sessionsToStore(sessions: AgentSession[]): AgentSession[] {
  return historyRows(sessions).slice(0, MAX_STORED);
}

function isBeat(v: unknown): v is Beat {
  if (typeof v !== 'object' || v === null) return false;
  const b = v as Record<string, unknown>;
  return typeof b.role === 'string' && typeof b.text === 'string';
}

/** The stored history of a folder; anything malformed is dropped. */
export function parseStored(value: unknown): AgentSession[] {
  if (!Array.isArray(value)) return [];
  const out: AgentSession[] = [];
  for (const v of value) {
    if (typeof v !== 'object' || v === null) continue;
    const s = v as Record<string, unknown>;
    if (typeof s.key !== 'string' || !isKind(s.kind)) continue;
    out.push({
      key: s.key,
      kind: s.kind,
      cliId: typeof s.cliId === 'string' ? s.cliId : null,
      title: typeof s.title === 'string' ? s.title : '',
      updatedAt: typeof s.updatedAt === 'number' ? s.updatedAt : 0,
      lines: Array.isArray(s.lines) ? s.lines.filter(isBeat) : [],
    });
  }
  return out;
}

export interface Pending {
  mode: 'append' | 'replace';
  text: string;
}

/** Adds an update to the streaming buffer. */
export function buffer(pending: Pending | null, mode: Pending['mode'], text: string): Pending {
  if (mode === 'replace' || !pending) return { mode, text };
  return { mode: pending.mode, text: pending.text + text };
}

/** Draws a pending update into the lines: grows the live answer line or starts one. */
export function flushLines(lines: Beat[], pending: Pending, live: boolean): Beat[] {
  const last = lines[lines.length - 1];
  if (live && last && last.role === 'agent') {
    const text = pending.mode === 'append' ? last.text + pending.text : pending.text;
    return [...lines.slice(0, -1), { ...last, text }];
  }
  return [...lines, { role: 'agent', text: pending.text }];
}

/** Appends beats; an empty title is taken from the first "you" beat. */
export function appendBeats(session: AgentSession, beats: Beat[], now: number): AgentSession {
  let title = session.title;
  if (!title) {
    const you = beats.find((b) => b.role === 'you');
    if (you) title = you.text.trim().slice(0, TITLE_LEN);
  }
  return { ...session, title, lines: [...session.lines, ...beats], updatedAt: now };
}
