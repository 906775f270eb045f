// An in-memory stand-in for the host's workspace commands, installed as the
// bridge transport in tests. It keeps whole workspaces (files with text or
// data URIs, folders, modification times), follows the host's rules that
// the page relies on (1 ms save check, name counters, rename keeping the
// extension, move checks, ignored paths) and records every call.
import { BridgeError, setTransport, type EventEnvelope, type Transport, type Unlisten } from '../../platform/bridge';
import type { DraftDto, EntryDto, ImageIndexEntry, VaultOpenData } from '../types';

interface Node {
  isDir: boolean;
  content: string;
  mtime: number;
}

type Workspace = Map<string, Node>;

export interface Call {
  name: string;
  args: Record<string, unknown>;
}

const DRAFT = /\.(md|markdown|txt)$/i;
const IMAGE = /\.(png|jpe?g|gif|webp|svg|avif|bmp)$/i;

function parentOf(rel: string): string {
  const at = rel.lastIndexOf('/');
  return at < 0 ? '' : rel.slice(0, at);
}

function lastSeg(rel: string): string {
  return rel.slice(rel.lastIndexOf('/') + 1);
}

function join(parent: string, name: string): string {
  return parent === '' ? name : parent + '/' + name;
}

function stem(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

function ext(name: string): string {
  const dot = lastSeg(name).lastIndexOf('.');
  return dot > 0
    ? lastSeg(name)
        .slice(dot + 1)
        .toLowerCase()
    : '';
}

function below(path: string, root: string): boolean {
  return path === root || path.startsWith(root + '/');
}

function sanitize(name: string): string {
  // eslint-disable-next-line no-control-regex -- file names lose control characters
  let t = name.replace(/[/\\:*?"<>|\u0000-\u001f]/g, '-').trim();
  t = t.replace(/^\.+|\.+$/g, '').trim();
  return t === '' ? '未命名' : t;
}

function str(args: Record<string, unknown>, key: string): string {
  const v = args[key];
  if (typeof v !== 'string') throw `命令缺少参数 ${key}`;
  return v;
}

function byteSize(node: Node): number {
  if (node.isDir) return 0;
  if (node.content.startsWith('data:')) {
    const b64 = node.content.slice(node.content.indexOf(',') + 1);
    return Math.floor((b64.length * 3) / 4) - (b64.endsWith('==') ? 2 : b64.endsWith('=') ? 1 : 0);
  }
  return new TextEncoder().encode(node.content).length;
}

export class FakeHost implements Transport {
  readonly workspaces = new Map<string, Workspace>();
  readonly prefs = new Map<string, unknown>();
  readonly calls: Call[] = [];
  remembered: string | null = null;
  /** The folder a file opened from outside names for this session (launch_target). */
  launched: { dir: string; draftId: string | null } | null = null;
  /** Answer of the folder picker. */
  pickResult: string | null = null;
  /** Answer of confirmation boxes. */
  confirmResult = true;
  /** Modification-time clock; every write advances it by `step`. */
  clock = 1_700_000_000_000;
  step = 1000;
  private readonly failures = new Map<string, string[]>();
  private readonly gates = new Map<string, Promise<void>>();
  private readonly handlers = new Map<string, Set<(e: EventEnvelope) => void>>();

  /** Installs this fake as the bridge transport. */
  install(): this {
    setTransport(this);
    return this;
  }

  tick(): number {
    this.clock += this.step;
    return this.clock;
  }

  /** The next call of `name` rejects with `message`. */
  failNext(name: string, message: string): void {
    const list = this.failures.get(name) ?? [];
    list.push(message);
    this.failures.set(name, list);
  }

  /**
   * Holds back the answers of `name`: the command still takes effect at once
   * (as the host's would), but its reply waits until the returned release runs.
   */
  hold(name: string): () => void {
    let release!: () => void;
    this.gates.set(name, new Promise<void>((resolve) => (release = resolve)));
    return () => {
      this.gates.delete(name);
      release();
    };
  }

  /** Calls of one command, in order. */
  callsOf(name: string): Call[] {
    return this.calls.filter((c) => c.name === name);
  }

  clearCalls(): void {
    this.calls.length = 0;
  }

  /** Creates a workspace; keys ending in "/" are folders, the rest files (images as data URIs). */
  seed(dir: string, files: Record<string, string> = {}): Workspace {
    const ws = this.workspaces.get(dir) ?? new Map<string, Node>();
    this.workspaces.set(dir, ws);
    for (const [rel, content] of Object.entries(files)) {
      if (rel.endsWith('/')) this.mkdirs(ws, rel.slice(0, -1));
      else this.put(ws, rel, content);
    }
    return ws;
  }

  /** A file's current text, or undefined. */
  read(dir: string, rel: string): string | undefined {
    const node = this.workspaces.get(dir)?.get(rel);
    return node && !node.isDir ? node.content : undefined;
  }

  mtime(dir: string, rel: string): number | undefined {
    return this.workspaces.get(dir)?.get(rel)?.mtime;
  }

  has(dir: string, rel: string): boolean {
    return this.workspaces.get(dir)?.has(rel) ?? false;
  }

  /** Another program writes a file; returns its new time. */
  writeOutside(dir: string, rel: string, content: string): number {
    const ws = this.ws(dir);
    return this.put(ws, rel, content).mtime;
  }

  /** Another program deletes a file or folder. */
  removeOutside(dir: string, rel: string): void {
    const ws = this.ws(dir);
    for (const key of [...ws.keys()]) if (below(key, rel)) ws.delete(key);
  }

  /** Sends a "vault:change" notice with these paths. */
  emit(paths: string[]): void {
    for (const handler of [...(this.handlers.get('vault:change') ?? [])]) {
      handler({ event: 'vault:change', payload: paths });
    }
  }

  /** Sends the watcher's "vault:gone" notice for this folder. */
  emitGone(dir: string): void {
    for (const handler of [...(this.handlers.get('vault:gone') ?? [])]) {
      handler({ event: 'vault:gone', payload: dir });
    }
  }

  listenerCount(event = 'vault:change'): number {
    return this.handlers.get(event)?.size ?? 0;
  }

  async listen(event: string, handler: (envelope: EventEnvelope) => void): Promise<Unlisten> {
    let set = this.handlers.get(event);
    if (!set) {
      set = new Set();
      this.handlers.set(event, set);
    }
    set.add(handler);
    return () => {
      this.handlers.get(event)?.delete(handler);
    };
  }

  async invoke(name: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ name, args: { ...args } });
    await Promise.resolve();
    const failing = this.failures.get(name);
    if (failing && failing.length > 0) throw failing.shift();
    const result = this.run(name, args);
    const gate = this.gates.get(name);
    if (gate) await gate;
    return result;
  }

  // ---- internals -------------------------------------------------------------

  private ws(dir: string): Workspace {
    const ws = this.workspaces.get(dir);
    if (!ws) throw '工作区目录不存在';
    return ws;
  }

  private mkdirs(ws: Workspace, rel: string): void {
    if (rel === '') return;
    this.mkdirs(ws, parentOf(rel));
    if (!ws.has(rel)) ws.set(rel, { isDir: true, content: '', mtime: this.tick() });
  }

  private put(ws: Workspace, rel: string, content: string): Node {
    this.mkdirs(ws, parentOf(rel));
    const node: Node = { isDir: false, content, mtime: this.tick() };
    ws.set(rel, node);
    return node;
  }

  private tree(ws: Workspace, rel = ''): EntryDto[] {
    const out: EntryDto[] = [];
    for (const [path, node] of ws) {
      if (parentOf(path) !== rel) continue;
      out.push({
        name: lastSeg(path),
        path,
        isDir: node.isDir,
        size: byteSize(node),
        updatedAt: node.mtime,
        children: node.isDir ? this.tree(ws, path) : null,
      });
    }
    out.sort((a, b) => {
      if (a.isDir !== b.isDir) return a.isDir ? -1 : 1;
      const x = a.name.toLowerCase();
      const y = b.name.toLowerCase();
      return x < y ? -1 : x > y ? 1 : 0;
    });
    return out;
  }

  private files(entries: EntryDto[]): EntryDto[] {
    return entries.flatMap((e) => (e.children ? this.files(e.children) : [e]));
  }

  private draft(ws: Workspace, id: string): DraftDto {
    const node = ws.get(id);
    if (!node || node.isDir) throw `读不了 ${id}：No such file or directory`;
    return { id, name: stem(lastSeg(id)), content: node.content, updatedAt: node.mtime };
  }

  private freeName(ws: Workspace, parent: string, title: string, suffix: string): string {
    let candidate = join(parent, title + suffix);
    for (let n = 2; ws.has(candidate); n++) candidate = join(parent, `${title} ${n}${suffix}`);
    return candidate;
  }

  private run(name: string, args: Record<string, unknown>): unknown {
    switch (name) {
      case 'launch_target':
        return this.launched;
      case 'vault_recall':
        return this.remembered;
      case 'vault_remember':
        this.remembered = str(args, 'dir');
        return null;
      case 'vault_open': {
        const dir = str(args, 'dir');
        const ws = this.workspaces.get(dir) ?? this.seed(dir);
        const tree = this.tree(ws);
        const drafts: DraftDto[] = [];
        const images: ImageIndexEntry[] = [];
        for (const entry of this.files(tree)) {
          if (DRAFT.test(entry.name)) drafts.push(this.draft(ws, entry.path));
          else if (IMAGE.test(entry.name))
            images.push({ path: entry.path, size: entry.size, updatedAt: entry.updatedAt });
        }
        drafts.sort((a, b) => b.updatedAt - a.updatedAt);
        const data: VaultOpenData = { drafts, images, prefs: this.prefs.get(dir) ?? null, tree };
        return data;
      }
      case 'vault_tree':
        return this.tree(this.ws(str(args, 'dir')));
      case 'vault_watch':
        this.ws(str(args, 'dir'));
        return null;
      case 'draft_read':
        return this.draft(this.ws(str(args, 'dir')), str(args, 'id'));
      case 'draft_write': {
        const ws = this.ws(str(args, 'dir'));
        const id = str(args, 'id');
        const base = args.baseUpdatedAt;
        if (typeof base !== 'number') throw '命令缺少参数 baseUpdatedAt';
        const node = ws.get(id);
        if (node && Math.abs(node.mtime - base) > 1) {
          return { status: 'conflict', diskContent: node.content, diskUpdatedAt: node.mtime };
        }
        const written = this.put(ws, id, str(args, 'content'));
        return { status: 'ok', updatedAt: written.mtime };
      }
      case 'draft_create': {
        const ws = this.ws(str(args, 'dir'));
        const title = sanitize(str(args, 'name'));
        const id = this.freeName(ws, str(args, 'parent'), title, '.md');
        const node = this.put(ws, id, str(args, 'content'));
        return { id, name: title, content: node.content, updatedAt: node.mtime } satisfies DraftDto;
      }
      case 'dir_create': {
        const ws = this.ws(str(args, 'dir'));
        const rel = this.freeName(ws, str(args, 'parent'), sanitize(str(args, 'name')), '');
        this.mkdirs(ws, rel);
        return rel;
      }
      case 'entry_rename': {
        const ws = this.ws(str(args, 'dir'));
        const path = str(args, 'path');
        const node = ws.get(path);
        if (!node) throw `找不到 ${path}`;
        let newName = sanitize(str(args, 'name'));
        const oldExt = ext(path);
        if (!node.isDir && oldExt && ext(newName) !== oldExt) newName += '.' + oldExt;
        const to = join(parentOf(path), newName);
        if (to === path) return path;
        if (ws.has(to)) throw `这个位置已经有「${newName}」了`;
        this.relocate(ws, path, to);
        return to;
      }
      case 'entry_move': {
        const ws = this.ws(str(args, 'dir'));
        const path = str(args, 'path');
        const toParent = str(args, 'toParent');
        if (!ws.has(path)) throw `找不到 ${path}`;
        if (toParent !== '' && !ws.get(toParent)?.isDir) throw '目标不是文件夹';
        if (below(toParent, path)) throw '不能把文件夹移进它自己里面';
        if (parentOf(path) === toParent) return path;
        const to = join(toParent, lastSeg(path));
        if (ws.has(to)) throw `那边已经有「${lastSeg(path)}」了`;
        this.relocate(ws, path, to);
        return to;
      }
      case 'entry_delete': {
        const ws = this.ws(str(args, 'dir'));
        const path = str(args, 'path').replace(/^\/+|\/+$/g, '');
        if (path === '') throw '不能删除工作区本身';
        if (!ws.has(path)) throw `删不掉 ${path}：No such file or directory`;
        for (const key of [...ws.keys()]) if (below(key, path)) ws.delete(key);
        return null;
      }
      case 'entry_reveal': {
        const path = str(args, 'path');
        if (!this.ws(str(args, 'dir')).has(path)) throw `找不到 ${path}`;
        return null;
      }
      case 'image_read': {
        const path = str(args, 'path');
        const node = this.ws(str(args, 'dir')).get(path);
        if (!node || node.isDir) throw `读不了图片 ${path}：No such file or directory`;
        return node.content;
      }
      case 'image_write': {
        const ws = this.ws(str(args, 'dir'));
        const fileName = str(args, 'name');
        const dataUrl = str(args, 'dataUrl');
        const comma = dataUrl.indexOf(',');
        if (comma < 0) throw '不是合法的 data URI';
        if (!dataUrl.slice(0, comma).includes(';base64')) throw '只接受 base64 编码的 data URI';
        if (fileName === '' || fileName === '.' || fileName === '..' || /[/\\\0]/.test(fileName)) {
          throw `非法文件名：${fileName}`;
        }
        const rel = 'images/' + fileName;
        // Like the host: an existing image is replaced only when asked for.
        if (ws.has(rel) && args.overwrite !== true) throw new BridgeError(`已经有同名图片「${fileName}」了`, 'exists');
        this.put(ws, rel, dataUrl);
        return rel;
      }
      case 'prefs_write':
        this.prefs.set(str(args, 'dir'), args.prefs);
        return null;
      case 'plugin:dialog|open':
        return this.pickResult;
      case 'plugin:dialog|confirm':
        return this.confirmResult;
      default:
        throw `未知命令 ${name}`;
    }
  }

  private relocate(ws: Workspace, from: string, to: string): void {
    const moved: [string, Node][] = [];
    for (const [key, node] of ws) if (below(key, from)) moved.push([to + key.slice(from.length), node]);
    for (const key of [...ws.keys()]) if (below(key, from)) ws.delete(key);
    this.mkdirs(ws, parentOf(to));
    for (const [key, node] of moved) ws.set(key, node);
  }
}

/** A fake host installed as the transport. */
export function installFakeHost(): FakeHost {
  return new FakeHost().install();
}
