// Translates one line an agent printed (an "agent:event") into what the panel
// shows: short display lines, streamed answer text, the end of a turn and the
// agent's own session id. Pure: no state, no DOM.

export type AgentKind = 'claude' | 'codex';

export interface AgentEvent {
  runId: string;
  kind: string;
  stream: 'stdout' | 'stderr' | 'exit' | string;
  line: string;
}

export type BeatRole = 'you' | 'agent' | 'note' | 'tool';
export type ToolAct = 'run' | 'read' | 'edit' | 'search' | 'web' | 'mcp' | 'task' | 'other';

export interface Beat {
  role: BeatRole;
  text: string;
  bad?: boolean;
  act?: ToolAct;
  verb?: string;
}

export interface StreamStep {
  beats: Beat[];
  delta?: string;
  live?: string;
  seal?: string;
  done?: boolean;
  sessionId?: string;
}

type Obj = Record<string, unknown>;

const TOOL_ACTS: Record<string, ToolAct> = {
  Bash: 'run',
  BashOutput: 'run',
  KillShell: 'run',
  Read: 'read',
  NotebookRead: 'read',
  Write: 'edit',
  Edit: 'edit',
  MultiEdit: 'edit',
  NotebookEdit: 'edit',
  Glob: 'search',
  Grep: 'search',
  WebFetch: 'web',
  WebSearch: 'web',
  Task: 'task',
  TodoWrite: 'task',
};

const empty = (): StreamStep => ({ beats: [] });
const note = (text: string, bad = false): Beat => (bad ? { role: 'note', text, bad: true } : { role: 'note', text });

function isObj(v: unknown): v is Obj {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** X when present and not null (an empty string counts as present), else D. */
function or(v: unknown, d: unknown): unknown {
  return v === undefined || v === null ? d : v;
}

function str(v: unknown): string | undefined {
  return typeof v === 'string' ? v : undefined;
}

export function shorten(text: string, max = 76): string {
  const one = text.replace(/\s+/g, ' ').trim();
  return one.length > max ? one.slice(0, max) + '…' : one;
}

export function relPath(dir: string, path: string): string {
  if (dir && path.startsWith(dir + '/')) return path.slice(dir.length + 1);
  return path;
}

export function stripWorkspace(dir: string, text: string): string {
  if (!dir) return text;
  return text
    .split(dir + '/')
    .join('')
    .split(dir)
    .join('.');
}

const SHELL_WRAPPER = /^(?:\S*\/)?[\w.-]*(?:sh|zsh|bash)\s+(?:-c|-lc)\s+'([\s\S]*)'$/;

export function unwrapShellCommand(cmd: string): string {
  const m = SHELL_WRAPPER.exec(cmd);
  return m ? m[1] : cmd;
}

export function authLabel(source: unknown): string {
  if (typeof source !== 'string' || source === '') return '';
  if (source === 'none') return '订阅登录';
  if (source === 'ANTHROPIC_API_KEY' || source === 'ANTHROPIC_AUTH_TOKEN') return 'API key';
  if (source === 'apiKeyHelper') return 'API key · apiKeyHelper';
  return 'API key · ' + source;
}

export function stderrSignature(line: string): string {
  return line.replace(/\/[^\s:]+/g, '…').replace(/\d+/g, '#');
}

export function toolBeat(dir: string, name: string, input: unknown): Beat {
  const inp: Obj = isObj(input) ? input : {};
  const act: ToolAct = name.startsWith('mcp__') ? 'mcp' : (TOOL_ACTS[name] ?? 'other');
  let verb = name;
  if (act === 'mcp') {
    const parts = name.split('__').filter((p) => p !== '');
    if (parts.length > 1) verb = (parts[1] + ' · ' + parts.slice(2).join(' ')).trim();
  }
  let text = '';
  const pathLike = [inp.file_path, inp.notebook_path, inp.path].find((v) => typeof v === 'string') as
    string | undefined;
  if (pathLike !== undefined) {
    text = relPath(dir, pathLike);
  } else {
    const what = [inp.command, inp.pattern, inp.description, inp.prompt].find(
      (v) => typeof v === 'string' && v !== '',
    ) as string | undefined;
    if (what !== undefined) text = shorten(stripWorkspace(dir, what), 160);
  }
  return { role: 'tool', text, act, verb };
}

const LOG_PREFIX = /^\d{4}-\d{2}-\d{2}T[\d:.]+Z\s+(?:ERROR|WARN|INFO|DEBUG|TRACE)\s+[\w:]+:\s*/;

export function parseAgentEvent(dir: string, event: AgentEvent): StreamStep {
  if (event.stream === 'exit') {
    if (event.line === '0') return { beats: [], done: true };
    if (event.line === 'stopped') return { beats: [note('已停下')], done: true };
    return { beats: [note('进程退出（' + event.line + '）', true)], done: true };
  }
  if (event.stream === 'stderr') {
    const text = event.line.replace(LOG_PREFIX, '').trim();
    if (!text || text.startsWith('Reading additional input from stdin')) return empty();
    return { beats: [note(shorten(text, 200), true)] };
  }
  if (event.stream !== 'stdout') return empty();
  let value: unknown;
  try {
    value = JSON.parse(event.line);
  } catch {
    return empty();
  }
  if (!isObj(value)) return empty();
  return event.kind === 'claude' ? parseClaude(dir, value) : parseCodex(dir, value);
}

function parseClaude(dir: string, o: Obj): StreamStep {
  if (o.type === 'result' || typeof o.is_error === 'boolean') {
    if (o.is_error === true)
      return { beats: [note(shorten(String(or(o.result, '这轮出错了')), 160), true)], done: true };
    return { beats: [], done: true };
  }
  if (o.type === 'system' && o.subtype === 'init') {
    const parts = [authLabel(o.apiKeySource), typeof o.model === 'string' ? o.model : ''].filter((p) => p !== '');
    const step: StreamStep = { beats: [note(parts.length ? 'working · ' + parts.join(' · ') : 'working')] };
    if (typeof o.session_id === 'string') step.sessionId = o.session_id;
    return step;
  }
  if (o.type === 'stream_event') {
    const ev = isObj(o.event) ? o.event : {};
    const delta = isObj(ev.delta) ? ev.delta : {};
    if (ev.type === 'content_block_delta' && delta.type === 'text_delta') {
      const text = str(delta.text);
      return text ? { beats: [], delta: text } : empty();
    }
    return empty();
  }
  if (o.type === 'assistant' && isObj(o.message) && Array.isArray(o.message.content)) {
    const texts: string[] = [];
    const beats: Beat[] = [];
    for (const block of o.message.content) {
      if (!isObj(block)) continue;
      if (block.type === 'text' && typeof block.text === 'string' && block.text.trim()) texts.push(block.text.trim());
      if (block.type === 'tool_use') beats.push(toolBeat(dir, String(or(block.name, 'tool')), or(block.input, {})));
    }
    return texts.length ? { beats, seal: texts.join('\n\n') } : { beats };
  }
  return empty();
}

function changedPaths(dir: string, changes: unknown): string[] {
  if (Array.isArray(changes)) {
    return changes
      .map((c) => (isObj(c) && typeof c.path === 'string' ? relPath(dir, c.path) : ''))
      .filter((p) => p !== '');
  }
  if (isObj(changes)) return Object.keys(changes).map((p) => relPath(dir, p));
  return [];
}

function parseCodex(dir: string, o: Obj): StreamStep {
  if (o.msg === undefined) {
    if (typeof o.type === 'string') return parseExec(dir, o);
    if (typeof o.model === 'string') {
      const parts = [o.model, o.provider].filter((p): p is string => typeof p === 'string' && p !== '');
      return { beats: [note(parts.length ? 'working · ' + parts.join(' · ') : 'working')] };
    }
    return empty();
  }
  const msg = isObj(o.msg) ? o.msg : {};
  switch (msg.type) {
    case 'agent_message': {
      const m = str(msg.message);
      return m && m.trim() ? { beats: [], seal: m.trim() } : empty();
    }
    case 'exec_command_begin': {
      const cmd = Array.isArray(msg.command) ? msg.command.map(String).join(' ') : String(or(msg.command, ''));
      return { beats: [{ role: 'tool', act: 'run', verb: 'shell', text: shorten(stripWorkspace(dir, cmd), 160) }] };
    }
    case 'patch_apply_begin': {
      const paths = isObj(msg.changes) ? Object.keys(msg.changes).map((p) => relPath(dir, p)) : [];
      return paths.length ? { beats: [{ role: 'tool', act: 'edit', verb: 'edit', text: paths.join('、') }] } : empty();
    }
    case 'error':
      return { beats: [note(shorten(String(or(msg.message, '出错了')), 160), true)] };
    case 'task_complete':
      return { beats: [], done: true };
    default:
      return empty();
  }
}

function parseExec(dir: string, o: Obj): StreamStep {
  switch (o.type) {
    case 'thread.started': {
      const step: StreamStep = { beats: [note('working')] };
      if (typeof o.thread_id === 'string') step.sessionId = o.thread_id;
      return step;
    }
    case 'turn.completed':
      return { beats: [], done: true };
    case 'turn.failed': {
      const err = isObj(o.error) ? o.error : {};
      return { beats: [note(shorten(String(or(err.message, '这轮失败了')), 160), true)], done: true };
    }
    case 'error':
      return { beats: [note(shorten(String(or(o.message, '出错了')), 160), true)] };
    case 'item.updated': {
      const item = isObj(o.item) ? o.item : {};
      if (item.type === 'agent_message' && typeof item.text === 'string') return { beats: [], live: item.text };
      return empty();
    }
    case 'item.completed':
      return isObj(o.item) ? completedItem(dir, o.item) : empty();
    default:
      return empty();
  }
}

function completedItem(dir: string, item: Obj): StreamStep {
  switch (item.type) {
    case 'agent_message': {
      const text = str(item.text);
      return text && text.trim() ? { beats: [], seal: text.trim() } : empty();
    }
    case 'command_execution': {
      let text = shorten(stripWorkspace(dir, unwrapShellCommand(String(or(item.command, '')))), 160);
      const code = item.exit_code;
      const beat: Beat = { role: 'tool', act: 'run', verb: 'shell', text };
      if (typeof code === 'number' && code !== 0) {
        text += '（退出 ' + code + '）';
        return { beats: [{ ...beat, text, bad: true }] };
      }
      return { beats: [beat] };
    }
    case 'file_change': {
      const paths = changedPaths(dir, item.changes);
      return paths.length ? { beats: [{ role: 'tool', act: 'edit', verb: 'edit', text: paths.join('、') }] } : empty();
    }
    case 'mcp_tool_call':
      return {
        beats: [{ role: 'tool', act: 'mcp', verb: str(item.server) ?? 'mcp', text: str(item.tool) ?? '' }],
      };
    case 'web_search':
      return { beats: [{ role: 'tool', act: 'web', verb: 'search', text: shorten(String(or(item.query, '')), 120) }] };
    case 'error':
      return { beats: [note(shorten(String(or(item.message, '出错了')), 160), true)] };
    default:
      return empty();
  }
}
