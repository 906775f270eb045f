// Which agents are installed and how the chosen one runs: the probe, the
// program path the author remembers, the model and effort lists and choices.
// Its state is part of the panel's; the controller owns it and passes it in.
import { EFFORT_LEVELS, isKind, type AgentInfo, type ModelChoice, type ModelList } from './conversation';
import type { ControllerDeps } from './controller';
import type { AgentKind } from './stream';

export interface DiscoveryState {
  agents: AgentInfo[];
  kind: AgentKind;
  binInput: string;
  /** What became of the last path the author asked to remember. */
  binNote: { ok: boolean; text: string } | null;
  probing: boolean;
  models: ModelChoice[];
  currentModel: string | null;
  model: string;
  effort: string;
}

/** What discovery reads and writes of the panel it belongs to. */
export interface DiscoveryHost {
  readonly deps: ControllerDeps;
  state(): DiscoveryState & { running: boolean };
  set(patch: Partial<DiscoveryState> & { historyOpen?: boolean }): void;
  disposed(): boolean;
}

/** The discovery part of a fresh panel: the stored agent kind, nothing probed yet. */
export function initialDiscovery(deps: ControllerDeps): DiscoveryState {
  const stored = deps.config.get('agent.kind');
  return {
    agents: [],
    kind: isKind(stored) ? stored : 'claude',
    binInput: '',
    binNote: null,
    probing: true,
    models: [],
    currentModel: null,
    model: '',
    effort: '',
  };
}

export class AgentDiscovery {
  constructor(private readonly host: DiscoveryHost) {}

  private get deps(): ControllerDeps {
    return this.host.deps;
  }

  async probe(): Promise<void> {
    this.host.set({ probing: true });
    try {
      const rows = (await this.deps.invoke('agent_probe')) as AgentInfo[];
      if (this.host.disposed()) return;
      const agents = Array.isArray(rows) ? rows : [];
      this.host.set({ agents });
      if (!isKind(this.deps.config.get('agent.kind'))) {
        const first = agents.find((a) => a.bin);
        if (first && first.kind !== this.host.state().kind) this.switchKind(first.kind, false);
      }
    } catch {
      // silent: the help block shows when nothing is found
    } finally {
      if (!this.host.disposed()) this.host.set({ probing: false });
    }
  }

  loadModels(kind: AgentKind): void {
    const storedEffort = this.deps.config.get('agent.effort.' + kind) ?? '';
    this.host.set({ effort: EFFORT_LEVELS[kind].includes(storedEffort) ? storedEffort : '' });
    const current = () => !this.host.disposed() && this.host.state().kind === kind;
    this.deps
      .invoke('agent_models', { kind })
      .then((value) => {
        if (!current()) return;
        const list = value as ModelList;
        const models = Array.isArray(list?.models) ? list.models : [];
        const stored = this.deps.config.get('agent.model.' + kind) ?? '';
        this.host.set({
          models,
          currentModel: typeof list?.current === 'string' ? list.current : null,
          model: models.some((m) => m.id === stored) ? stored : '',
        });
      })
      .catch(() => {
        if (current()) this.host.set({ models: [], currentModel: null, model: '' });
      });
  }

  private switchKind(kind: AgentKind, store: boolean): void {
    if (store) this.deps.config.set('agent.kind', kind);
    this.host.set({ kind, binInput: '', binNote: null, historyOpen: false });
    this.loadModels(kind);
  }

  /** The agent tabs. */
  selectKind(kind: AgentKind): void {
    const state = this.host.state();
    if (state.running || kind === state.kind) return;
    this.switchKind(kind, true);
  }

  pickModel(id: string): void {
    this.deps.config.set('agent.model.' + this.host.state().kind, id);
    this.host.set({ model: id });
  }

  pickEffort(level: string): void {
    this.deps.config.set('agent.effort.' + this.host.state().kind, level);
    this.host.set({ effort: level });
  }

  setBinInput(text: string): void {
    this.host.set({ binInput: text, binNote: null });
  }

  async rememberBin(): Promise<void> {
    const path = this.host.state().binInput.trim();
    const kind = this.host.state().kind;
    if (!path) {
      this.host.set({ binNote: { ok: false, text: '先填上 ' + kind + ' 的完整路径' } });
      return;
    }
    this.deps.config.set('agent.bin.' + kind, path);
    this.host.set({ binNote: { ok: true, text: '正在检查这个路径…' } });
    await this.probe();
    if (this.host.disposed() || this.host.state().kind !== kind) return;
    const found = this.host.state().agents.find((a) => a.kind === kind)?.bin;
    this.host.set({
      binNote: found
        ? { ok: true, text: '找到了：' + found }
        : { ok: false, text: '「' + path + '」这里没有能运行的 ' + kind + '：检查路径有没有写对、文件能不能执行' },
    });
  }

  /** The chosen agent was looked for and not found. */
  missing(): boolean {
    const { agents, kind } = this.host.state();
    return agents.length > 0 && !agents.find((a) => a.kind === kind)?.bin;
  }

  noneInstalled(): boolean {
    const { agents } = this.host.state();
    return agents.length > 0 && agents.every((a) => !a.bin);
  }
}
