// The agent panel's state and actions, outside React so they test in Node:
// conversations and their history file, sending a prompt, routing the host's
// "agent:event" into the shown conversation, stopping. Which agents exist and
// how they run is discovery.ts.
import * as appConfig from '../platform/appConfig';
import { errorCode, errorText, invoke as hostInvoke, listen as hostListen, type Unlisten } from '../platform/bridge';
import {
  appendBeats,
  buffer,
  contextLine,
  errorHint,
  flushLines,
  FLUSH_MS,
  parseStored,
  SAVE_MS,
  sessionsToStore,
  type AgentSession,
  type Pending,
} from './conversation';
import { AgentDiscovery, initialDiscovery, type DiscoveryState } from './discovery';
import {
  parseAgentEvent,
  stderrSignature,
  type AgentEvent,
  type AgentKind,
  type Beat,
  type StreamStep,
} from './stream';

export interface PanelState extends DiscoveryState {
  sessions: AgentSession[];
  active: Record<AgentKind, string | null>;
  historyOpen: boolean;
  draft: string;
  running: boolean;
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
  private readonly discovery: AgentDiscovery;

  constructor(
    readonly dir: string,
    private readonly deps: ControllerDeps = defaultDeps,
  ) {
    this.state = {
      ...initialDiscovery(deps),
      sessions: [],
      active: { claude: null, codex: null },
      historyOpen: false,
      draft: '',
      running: false,
      runId: null,
    };
    this.discovery = new AgentDiscovery({
      deps,
      state: () => this.state,
      set: (patch) => this.set(patch),
      disposed: () => this.disposed,
    });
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
    this.discovery.loadModels(this.state.kind);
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

  probe(): Promise<void> {
    return this.discovery.probe();
  }

  /** The agent tabs. */
  selectKind(kind: AgentKind): void {
    this.discovery.selectKind(kind);
  }

  pickModel(id: string): void {
    this.discovery.pickModel(id);
  }

  pickEffort(level: string): void {
    this.discovery.pickEffort(level);
  }

  setBinInput(text: string): void {
    this.discovery.setBinInput(text);
  }

  rememberBin(): Promise<void> {
    return this.discovery.rememberBin();
  }

  // --- derived -----------------------------------------------------------------

  missing(): boolean {
    return this.discovery.missing();
  }

  noneInstalled(): boolean {
    return this.discovery.noneInstalled();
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
    if (row.kind !== this.state.kind) this.discovery.loadModels(row.kind);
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
