// The agent panel's state and actions, outside React so they test in Node: the
// probe, models, conversations and their history file, sending a prompt,
// routing the host's "agent:event" into the shown conversation, stopping.
import * as appConfig from '../platform/appConfig';
import { errorCode, errorText, invoke as hostInvoke, listen as hostListen, type Unlisten } from '../platform/bridge';
import {
  appendBeats,
  buffer,
  contextLine,
  EFFORT_LEVELS,
  errorHint,
  flushLines,
  FLUSH_MS,
  isKind,
  parseStored,
  SAVE_MS,
  sessionsToStore,
  type AgentInfo,
  type AgentSession,
  type ModelChoice,
  type ModelList,
  type Pending,
} from './conversation';
import {
  parseAgentEvent,
  stderrSignature,
  type AgentEvent,
  type AgentKind,
  type Beat,
  type StreamStep,
} from './stream';

export interface PanelState {
  agents: AgentInfo[];
  kind: AgentKind;
  sessions: AgentSession[];
  active: Record<AgentKind, string | null>;
  historyOpen: boolean;
  draft: string;
  running: boolean;
  binInput: string;
  /** What became of the last path the author asked to remember. */
  binNote: { ok: boolean; text: string } | null;
  probing: boolean;
  models: ModelChoice[];
  currentModel: string | null;
  model: string;
  effort: string;
  runId: string | null;
}

export interface ControllerDeps {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: { payload: unknown }) => void): Promise<Unlisten>;
  config: { get(key: string): string | null; set(key: string, value: string): void };
  now(): number;
}

export const defaultDeps: ControllerDeps = {
  invoke: (name, args) => hostInvoke(name, args ?? {}),
  listen: (event, handler) => hostListen(event, handler),
  config: appConfig,
  now: () => Date.now(),
};

export class AgentController {
  private state: PanelState;
  private listeners = new Set<() => void>();
  private counter = 0;
  private runSession: string | null = null;
  private seenStderr = new Set<string>();
  private pending: Pending | null = null;
  private live = false;
  private flushTimer: ReturnType<typeof setTimeout> | null = null;
  // Events that arrive while agent_run's answer (the run id) is still on its
  // way: the host's reader threads can be quicker than the reply.
  private early: AgentEvent[] | null = null;
  private saveTimer: ReturnType<typeof setTimeout> | null = null;
  private loaded = false;
  private disposed = false;
  private unlisten: Unlisten | null = null;

  constructor(
    readonly dir: string,
    private readonly deps: ControllerDeps = defaultDeps,
  ) {
    const stored = deps.config.get('agent.kind');
    this.state = {
      agents: [],
      kind: isKind(stored) ? stored : 'claude',
      sessions: [],
      active: { claude: null, codex: null },
      historyOpen: false,
      draft: '',
      running: false,
      binInput: '',
      binNote: null,
      probing: true,
      models: [],
      currentModel: null,
      model: '',
      effort: '',
      runId: null,
    };
  }

  getState = (): PanelState => this.state;

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  private set(patch: Partial<PanelState>): void {
    this.state = { ...this.state, ...patch };
    for (const fn of [...this.listeners]) fn();
  }

  /** Probe, models, history and the event subscription. */
  start(): void {
    void this.probe();
    this.loadModels(this.state.kind);
    void this.deps
      .invoke('agent_sessions_read', { dir: this.dir })
      .then((value) => {
        if (this.disposed) return;
        this.loaded = true;
        this.set({ sessions: parseStored(value) });
      })
      .catch(() => {
        this.loaded = true;
      });
    void this.deps
      .listen('agent:event', (e) => this.onEvent(e.payload as AgentEvent))
      .then((un) => {
        if (this.disposed) un();
        else this.unlisten = un;
      });
  }

  dispose(): void {
    this.disposed = true;
    if (this.flushTimer) clearTimeout(this.flushTimer);
    this.flushTimer = null;
    this.unlisten?.();
    if (this.saveTimer) {
      clearTimeout(this.saveTimer);
      this.saveTimer = null;
      this.save();
    }
    if (this.state.runId) void this.deps.invoke('agent_stop', { runId: this.state.runId }).catch(() => {});
  }

  // --- agents and models -------------------------------------------------------

  async probe(): Promise<void> {
    this.set({ probing: true });
    try {
      const rows = (await this.deps.invoke('agent_probe')) as AgentInfo[];
      if (this.disposed) return;
      const agents = Array.isArray(rows) ? rows : [];
      this.set({ agents });
      if (!isKind(this.deps.config.get('agent.kind'))) {
        const first = agents.find((a) => a.bin);
        if (first && first.kind !== this.state.kind) this.switchKind(first.kind, false);
      }
    } catch {
      // silent: the help block shows when nothing is found
    } finally {
      if (!this.disposed) this.set({ probing: false });
    }
  }

  private loadModels(kind: AgentKind): void {
    const storedEffort = this.deps.config.get('agent.effort.' + kind) ?? '';
    this.set({ effort: EFFORT_LEVELS[kind].includes(storedEffort) ? storedEffort : '' });
    this.deps
      .invoke('agent_models', { kind })
      .then((value) => {
        if (this.disposed || this.state.kind !== kind) return;
        const list = value as ModelList;
        const models = Array.isArray(list?.models) ? list.models : [];
        const stored = this.deps.config.get('agent.model.' + kind) ?? '';
        this.set({
          models,
          currentModel: typeof list?.current === 'string' ? list.current : null,
          model: models.some((m) => m.id === stored) ? stored : '',
        });
      })
      .catch(() => {
        if (this.disposed || this.state.kind !== kind) return;
        this.set({ models: [], currentModel: null, model: '' });
      });
  }

  private switchKind(kind: AgentKind, store: boolean): void {
    if (store) this.deps.config.set('agent.kind', kind);
    this.set({ kind, binInput: '', binNote: null, historyOpen: false });
    this.loadModels(kind);
  }

  /** The agent tabs. */
  selectKind(kind: AgentKind): void {
    if (this.state.running || kind === this.state.kind) return;
    this.switchKind(kind, true);
  }

  pickModel(id: string): void {
    this.deps.config.set('agent.model.' + this.state.kind, id);
    this.set({ model: id });
  }

  pickEffort(level: string): void {
    this.deps.config.set('agent.effort.' + this.state.kind, level);
    this.set({ effort: level });
  }

  setBinInput(text: string): void {
    this.set({ binInput: text, binNote: null });
  }

  async rememberBin(): Promise<void> {
    const path = this.state.binInput.trim();
    const kind = this.state.kind;
    if (!path) {
      this.set({ binNote: { ok: false, text: '先填上 ' + kind + ' 的完整路径' } });
      return;
    }
    this.deps.config.set('agent.bin.' + kind, path);
    this.set({ binNote: { ok: true, text: '正在检查这个路径…' } });
    await this.probe();
    if (this.disposed || this.state.kind !== kind) return;
    const found = this.state.agents.find((a) => a.kind === kind)?.bin;
    this.set({
      binNote: found
        ? { ok: true, text: '找到了：' + found }
        : { ok: false, text: '「' + path + '」这里没有能运行的 ' + kind + '：检查路径有没有写对、文件能不能执行' },
    });
  }

  // --- derived -----------------------------------------------------------------

  missing(): boolean {
    const { agents, kind } = this.state;
    return agents.length > 0 && !agents.find((a) => a.kind === kind)?.bin;
  }

  noneInstalled(): boolean {
    return this.state.agents.length > 0 && this.state.agents.every((a) => !a.bin);
  }

  shown(): AgentSession | null {
    const key = this.state.active[this.state.kind];
    return key ? (this.state.sessions.find((s) => s.key === key) ?? null) : null;
  }

  // --- conversations -------------------------------------------------------------

  setDraft(text: string): void {
    this.set({ draft: text });
  }

  seed(text: string): void {
    this.set({ draft: text, historyOpen: false });
  }

  toggleHistory(): void {
    this.set({ historyOpen: !this.state.historyOpen });
  }

  newConversation(): void {
    if (this.state.running) return;
    this.set({ active: { ...this.state.active, [this.state.kind]: null }, historyOpen: false });
  }

  openRow(key: string): void {
    const row = this.state.sessions.find((s) => s.key === key);
    if (!row || this.state.running) return;
    this.deps.config.set('agent.kind', row.kind);
    if (row.kind !== this.state.kind) this.loadModels(row.kind);
    this.set({ kind: row.kind, active: { ...this.state.active, [row.kind]: key }, historyOpen: false });
  }

  deleteRow(key: string): void {
    const active = { ...this.state.active };
    for (const k of Object.keys(active) as AgentKind[]) if (active[k] === key) active[k] = null;
    this.setSessions(
      this.state.sessions.filter((s) => s.key !== key),
      { active },
    );
  }

  private setSessions(sessions: AgentSession[], more: Partial<PanelState> = {}): void {
    this.set({ sessions, ...more });
    this.scheduleSave();
  }

  private updateSession(key: string, fn: (s: AgentSession) => AgentSession): void {
    this.setSessions(this.state.sessions.map((s) => (s.key === key ? fn(s) : s)));
  }

  private scheduleSave(): void {
    if (!this.loaded || this.disposed) return;
    if (this.saveTimer) clearTimeout(this.saveTimer);
    this.saveTimer = setTimeout(() => {
      this.saveTimer = null;
      this.save();
    }, SAVE_MS);
  }

  private save(): void {
    void this.deps
      .invoke('agent_sessions_write', { dir: this.dir, sessions: sessionsToStore(this.state.sessions) })
      .catch(() => {});
  }

  /** Sends the composer text; `activeId` names the open draft. */
  async send(activeId: string, beforeRun: () => Promise<void>): Promise<void> {
    const prompt = this.state.draft.trim();
    if (!prompt || this.state.running) return;
    const kind = this.state.kind;
    // Blocks a second send while the editor is being saved.
    this.set({ running: true });
    try {
      await beforeRun();
    } catch {
      // the agent then reads what is on disk
    }
    let key = this.state.active[kind];
    let resume: string | null = null;
    let sessions = this.state.sessions;
    const existing = key ? sessions.find((s) => s.key === key) : undefined;
    if (existing) {
      resume = existing.cliId;
    } else {
      const now = this.deps.now();
      this.counter += 1;
      key = 's' + this.counter + '-' + now;
      sessions = [{ key, kind, cliId: null, title: '', updatedAt: now, lines: [] }, ...sessions];
    }
    const k = key!;
    sessions = sessions.map((s) =>
      s.key === k ? appendBeats(s, [{ role: 'you', text: prompt }], this.deps.now()) : s,
    );
    this.seenStderr = new Set();
    this.pending = null;
    this.live = false;
    if (this.flushTimer) clearTimeout(this.flushTimer);
    this.flushTimer = null;
    this.runSession = k;
    this.setSessions(sessions, { active: { ...this.state.active, [kind]: k }, draft: '', runId: null });
    this.early = [];
    try {
      const runId = await this.deps.invoke('agent_run', {
        dir: this.dir,
        kind,
        prompt: contextLine(activeId) + prompt,
        resume,
        opts: { model: this.state.model, effort: this.state.effort },
      });
      const early = this.early ?? [];
      this.early = null;
      if (this.disposed) {
        void this.deps.invoke('agent_stop', { runId }).catch(() => {});
        return;
      }
      this.set({ runId: String(runId) });
      for (const event of early) this.onEvent(event);
    } catch (err) {
      this.early = null;
      this.set({ running: false });
      this.updateSession(k, (s) =>
        appendBeats(
          s,
          [{ role: 'note', text: errorHint(kind, errorText(err), errorCode(err)), bad: true }],
          this.deps.now(),
        ),
      );
    }
  }

  stop(): void {
    const runId = this.state.runId;
    if (runId) void this.deps.invoke('agent_stop', { runId }).catch(() => {});
  }

  // --- the stream ------------------------------------------------------------------

  onEvent(event: AgentEvent): void {
    if (!event) return;
    if (this.early && this.state.runId === null) {
      this.early.push(event);
      return;
    }
    if (event.runId !== this.state.runId || !this.runSession) return;
    if (event.stream === 'stderr') {
      const sig = stderrSignature(event.line);
      if (this.seenStderr.has(sig)) return;
      this.seenStderr.add(sig);
    }
    this.apply(this.runSession, parseAgentEvent(this.dir, event));
    if (event.stream === 'exit') this.set({ runId: null });
  }

  private apply(key: string, step: StreamStep): void {
    if (step.delta !== undefined) this.bufferText(key, 'append', step.delta);
    if (step.live !== undefined) this.bufferText(key, 'replace', step.live);
    if (step.seal !== undefined) {
      this.pending = { mode: 'replace', text: step.seal };
      this.flush(key);
      this.live = false;
    }
    if (step.beats.length) {
      this.flush(key);
      this.live = false;
      const beats: Beat[] = step.beats;
      this.updateSession(key, (s) => appendBeats(s, beats, this.deps.now()));
    }
    if (step.done) {
      this.flush(key);
      this.live = false;
      this.set({ running: false });
    }
    if (step.sessionId !== undefined) {
      const id = step.sessionId;
      this.updateSession(key, (s) => ({ ...s, cliId: id, updatedAt: this.deps.now() }));
    }
  }

  private bufferText(key: string, mode: Pending['mode'], text: string): void {
    this.pending = buffer(this.pending, mode, text);
    if (!this.flushTimer) this.flushTimer = setTimeout(() => this.flush(key), FLUSH_MS);
  }

  private flush(key: string): void {
    if (this.flushTimer) clearTimeout(this.flushTimer);
    this.flushTimer = null;
    const pending = this.pending;
    if (!pending) return;
    this.pending = null;
    const live = this.live;
    this.updateSession(key, (s) => ({ ...s, lines: flushLines(s.lines, pending, live), updatedAt: this.deps.now() }));
    this.live = true;
  }
}
