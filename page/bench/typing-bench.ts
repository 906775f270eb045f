// Typing benchmark (not a test), run by scripts/bench.sh inside Xvfb with a
// D-Bus session and an unlocked keyring:
//   tsx bench/typing-bench.ts <pelleditor> <bare_window> [rounds]
// Real key presses through WebDriver into the application's editor and into a
// bare CodeMirror page (the editor's own extensions, nothing around them) in
// the same WebKitGTK, alternating round by round in one run, on a draft of
// 100 and of 20,000 characters:
// 1. key → second animation frame after it (the frame that shows the
//    character has been drawn), per key, typed at 150 ms intervals;
// 2. in the application, last key → the frame that shows the typed text in
//    the preview;
// 3. a held key (a press every 33 ms, 30/s auto-repeat) for 3 s: animation
//    frames that came late (interval over 1.5 frames) while it was held.
// Ends with one "RESULT {json}" line for scripts/bench.sh.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

import { APP_URL, AppSession, sleep, waitFor } from '../e2e/webdriver';
import { stressArticle } from './fixtures';

const [appPath, barePath, roundsArg] = process.argv.slice(2);
if (!appPath || !barePath) {
  console.error('usage: typing-bench.ts <pelleditor> <bare_window> [rounds]');
  process.exit(2);
}
const ROUNDS = Math.max(3, Number(roundsArg ?? 7));
const KEYS_PER_ROUND = 12;
const KEY_GAP_MS = 150;
const HOLD_KEYS = 90;
const HOLD_GAP_MS = 33;
const FRAME_MS = 1000 / 60;
const here = dirname(fileURLToPath(import.meta.url));

const KEY_CONTROL = '\uE009';
const KEY_END = '\uE010';
const KEY_ENTER = '\uE007';
const KEY_BACKSPACE = '\uE003';

function median(xs: number[]): number {
  if (xs.length === 0) return NaN;
  const s = [...xs].sort((a, b) => a - b);
  const mid = s.length >> 1;
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
}

const p90 = (xs: number[]) => (xs.length ? [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.9)] : NaN);

// ---- the bare page -------------------------------------------------------------

async function buildBarePage(): Promise<string> {
  const out = mkdtempSync(join(tmpdir(), 'pell-bare-editor-'));
  await build({
    configFile: false,
    root: join(here, 'bare-editor'),
    base: './',
    logLevel: 'warn',
    build: { outDir: out, emptyOutDir: true, chunkSizeWarningLimit: 4000 },
  });
  return out;
}

const MIME: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
};

async function serve(root: string): Promise<{ server: Server; url: string }> {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const file = resolve(root, '.' + (path === '/' ? '/index.html' : path));
    if (!file.startsWith(root)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = readFileSync(file);
      res.writeHead(200, { 'content-type': MIME[extname(file)] ?? 'application/octet-stream' }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const address = server.address();
  if (!address || typeof address !== 'object') throw new Error('no port');
  return { server, url: `http://127.0.0.1:${address.port}/` };
}

// ---- the probe both pages get ----------------------------------------------------

// Every key press's event time (the platform event's, so time spent waiting
// for a busy page counts), and the two animation frames after it.
const PROBE = `
if (!window.__typing) {
  const keys = [];
  let frames = null;
  let watch = null;
  addEventListener('keydown', (e) => {
    const rec = { key: e.key, t0: e.timeStamp, handled: performance.now(), f1: 0, f2: 0 };
    keys.push(rec);
    requestAnimationFrame(() => {
      rec.f1 = performance.now();
      requestAnimationFrame(() => { rec.f2 = performance.now(); });
    });
  }, true);
  window.__typing = {
    keys,
    reset() { keys.length = 0; },
    startFrames() {
      frames = [];
      const loop = () => { if (!frames) return; frames.push(performance.now()); requestAnimationFrame(loop); };
      requestAnimationFrame(loop);
    },
    stopFrames() { const f = frames; frames = null; return f; },
    // The preview (in the application's shadow root): when the text first holds the marker.
    watchPreview(marker) {
      const root = document.querySelector('.art-host').shadowRoot;
      watch = { seen: 0, drawn: 0 };
      const w = watch;
      const mo = new MutationObserver(() => {
        if (w.seen || !root.textContent.includes(marker)) return;
        w.seen = performance.now();
        mo.disconnect();
        requestAnimationFrame(() => { w.drawn = performance.now(); });
      });
      mo.observe(root, { subtree: true, childList: true, characterData: true });
    },
    previewSeen() { return watch; },
  };
}
`;

interface KeyRecord {
  key: string;
  t0: number;
  handled: number;
  f1: number;
  f2: number;
}

interface Target {
  name: 'app' | 'bare';
  session: AppSession;
}

async function keyActions(session: AppSession, actions: object[]): Promise<void> {
  await session.execute('return 1'); // the page is alive
  const res = await fetch(`${session.base}/session/${session.sessionId}/actions`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ actions: [{ type: 'key', id: 'keyboard', actions }] }),
  });
  if (!res.ok) throw new Error('actions: ' + (await res.text()));
  await fetch(`${session.base}/session/${session.sessionId}/actions`, { method: 'DELETE' });
}

const press = (key: string) => [
  { type: 'keyDown', value: key },
  { type: 'keyUp', value: key },
];

/** Clicks into the editor and puts the cursor on a new paragraph after the last line. */
async function toEnd(t: Target): Promise<void> {
  await t.session.click(await t.session.find('.cm-content'));
  await keyActions(t.session, [
    { type: 'keyDown', value: KEY_CONTROL },
    ...press(KEY_END),
    { type: 'keyUp', value: KEY_CONTROL },
    ...press(KEY_ENTER),
    ...press(KEY_ENTER),
  ]);
  await sleep(400);
}

async function undoTyping(t: Target, count: number): Promise<void> {
  const actions: object[] = [];
  for (let i = 0; i < count; i++) actions.push(...press(KEY_BACKSPACE));
  await keyActions(t.session, actions);
  await sleep(600);
}

function letters(round: number, n: number): string {
  // Distinct from anything in the article, so the preview check cannot match early.
  const alphabet = 'qzxjkvwy';
  let s = '';
  for (let i = 0; i < n; i++) s += alphabet[(round * 7 + i * 3) % alphabet.length];
  return 'qz' + s.slice(2);
}

async function records(t: Target): Promise<KeyRecord[]> {
  return t.session.execute<KeyRecord[]>('return window.__typing.keys.slice()');
}

interface RoundResult {
  keyMs: number[];
  waitMs: number[];
  previewMs?: number;
}

const progress = (what: string) => {
  if (process.env.TYPING_VERBOSE) console.error(new Date().toISOString().slice(11, 19), what);
};

async function typeRound(t: Target, round: number, watchPreview: boolean): Promise<RoundResult> {
  progress(`${t.name}: round ${round}`);
  await toEnd(t);
  const word = letters(round, KEYS_PER_ROUND);
  await t.session.execute('window.__typing.reset()');
  if (watchPreview) await t.session.execute('window.__typing.watchPreview(arguments[0])', word);
  const actions: object[] = [];
  for (const ch of word) actions.push(...press(ch), { type: 'pause', duration: KEY_GAP_MS });
  await keyActions(t.session, actions);
  await sleep(1000);
  const keys = (await records(t)).filter((k) => k.key.length === 1);
  const result: RoundResult = {
    keyMs: keys.filter((k) => k.f2 > 0).map((k) => k.f2 - k.t0),
    waitMs: keys.map((k) => k.handled - k.t0),
  };
  if (watchPreview) {
    const seen = await waitFor(
      'the typed text in the preview',
      () =>
        t.session
          .execute<{ seen: number; drawn: number }>('return window.__typing.previewSeen()')
          .then((w) => (w.drawn ? w : null)),
      10000,
    );
    result.previewMs = seen.drawn - keys[keys.length - 1].t0;
  }
  await undoTyping(t, word.length + 2);
  return result;
}

interface HoldResult {
  late: number;
  frames: number;
  worstMs: number;
  keysPerSecond: number;
}

async function holdRound(t: Target): Promise<HoldResult> {
  progress(`${t.name}: held key`);
  await toEnd(t);
  await t.session.execute('window.__typing.reset(); window.__typing.startFrames()');
  await sleep(300);
  const actions: object[] = [];
  for (let i = 0; i < HOLD_KEYS; i++) actions.push(...press('x'), { type: 'pause', duration: HOLD_GAP_MS });
  await keyActions(t.session, actions);
  await sleep(300);
  const frames = await t.session.execute<number[]>('return window.__typing.stopFrames()');
  const keys = (await records(t)).filter((k) => k.key === 'x');
  const from = keys[0].t0;
  const to = keys[keys.length - 1].t0 + 2 * FRAME_MS;
  let late = 0;
  let worst = 0;
  let counted = 0;
  for (let i = 1; i < frames.length; i++) {
    if (frames[i] < from || frames[i - 1] > to) continue;
    const gap = frames[i] - frames[i - 1];
    counted++;
    worst = Math.max(worst, gap);
    if (gap > 1.5 * FRAME_MS) late++;
  }
  await undoTyping(t, HOLD_KEYS + 2);
  return {
    late,
    frames: counted,
    worstMs: worst,
    keysPerSecond: (keys.length - 1) / ((keys[keys.length - 1].t0 - from) / 1000),
  };
}

// ---- one article size ---------------------------------------------------------------

function articleOf(chars: number): string {
  if (chars >= 1000) return stressArticle(chars);
  const text = '# 短文\n\n写公众号最花时间的往往不是内容，而是排版。这篇短文只有一段，用来测打字。';
  return (text + '再写几个字凑够长度。'.repeat(10)).slice(0, chars);
}

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

async function startApp(text: string): Promise<{ session: AppSession; workspace: string }> {
  progress('starting the application');
  const workspace = mkdtempSync(join(tmpdir(), 'pell-typing-ws-'));
  writeFileSync(join(workspace, '文章.md'), text);
  mkdirSync(join(workspace, 'images'));
  for (let i = 0; i < 3; i++) writeFileSync(join(workspace, 'images', `pic-${i}.png`), PNG);
  const session = await AppSession.start({ navigate: false, binary: appPath });
  const config = join(session.home, 'config', 'com.tarn-editor.app');
  mkdirSync(config, { recursive: true });
  writeFileSync(join(config, 'vault.txt'), workspace);
  await session.navigate(APP_URL);
  await waitFor('the editor', () => session.execute<boolean>(`return !!document.querySelector('.cm-content')`), 30000);
  // Highlighting and the first compiles settle.
  await sleep(2500);
  await session.execute(PROBE);
  return { session, workspace };
}

async function startBare(url: string, text: string, size: { width: number; height: number }): Promise<AppSession> {
  progress('starting the bare window');
  const session = await AppSession.start({ navigate: false, binary: barePath });
  await session.navigate(url);
  await waitFor('the bare editor', () => session.execute<boolean>(`return !!window.__bareSetText`), 30000);
  await session.execute(
    `window.__bareSetText(arguments[0]);
     const box = document.getElementById('editor');
     box.style.width = arguments[1] + 'px';
     box.style.height = arguments[2] + 'px';`,
    text,
    size.width,
    size.height,
  );
  await sleep(1000);
  await session.execute(PROBE);
  return session;
}

interface SizeResult {
  chars: number;
  appMs: number;
  bareMs: number;
  ratio: number;
  appP90Ms: number;
  bareP90Ms: number;
  appWaitMs: number;
  bareWaitMs: number;
  previewMs: number;
  previewMaxMs: number;
  holdLateApp: number;
  holdLateBare: number;
  holdFramesApp: number;
  holdFramesBare: number;
  holdWorstAppMs: number;
  holdWorstBareMs: number;
  holdRateApp: number;
  holdRateBare: number;
}

async function measureSize(chars: number, bareUrl: string): Promise<SizeResult> {
  const text = articleOf(chars);
  const { session: app, workspace } = await startApp(text);
  let bare: AppSession | null = null;
  try {
    const size = await app.execute<{ width: number; height: number }>(
      `const r = document.querySelector('.editor-host').getBoundingClientRect(); return { width: r.width, height: r.height };`,
    );
    bare = await startBare(bareUrl, text, size);
    const targets: Record<'app' | 'bare', Target> = {
      app: { name: 'app', session: app },
      bare: { name: 'bare', session: bare },
    };
    const keyMs: Record<string, number[]> = { app: [], bare: [] };
    const waitMs: Record<string, number[]> = { app: [], bare: [] };
    const preview: number[] = [];
    const holds: Record<string, HoldResult[]> = { app: [], bare: [] };
    // A first round of each is not counted: it warms both pages.
    for (let round = 0; round <= ROUNDS; round++) {
      const order: ('app' | 'bare')[] = round % 2 ? ['app', 'bare'] : ['bare', 'app'];
      for (const name of order) {
        const r = await typeRound(targets[name], round, name === 'app');
        if (round === 0) continue;
        keyMs[name].push(...r.keyMs);
        waitMs[name].push(...r.waitMs);
        if (r.previewMs !== undefined) preview.push(r.previewMs);
      }
    }
    for (let round = 0; round < 3; round++) {
      for (const name of round % 2 ? (['app', 'bare'] as const) : (['bare', 'app'] as const)) {
        holds[name].push(await holdRound(targets[name]));
      }
    }
    const sum = (xs: HoldResult[], f: (h: HoldResult) => number) => xs.reduce((a, h) => a + f(h), 0);
    return {
      chars: text.length,
      appMs: median(keyMs.app),
      bareMs: median(keyMs.bare),
      ratio: median(keyMs.app) / median(keyMs.bare),
      appP90Ms: p90(keyMs.app),
      bareP90Ms: p90(keyMs.bare),
      appWaitMs: median(waitMs.app),
      bareWaitMs: median(waitMs.bare),
      previewMs: median(preview),
      previewMaxMs: Math.max(...preview),
      holdLateApp: sum(holds.app, (h) => h.late),
      holdLateBare: sum(holds.bare, (h) => h.late),
      holdFramesApp: sum(holds.app, (h) => h.frames),
      holdFramesBare: sum(holds.bare, (h) => h.frames),
      holdWorstAppMs: Math.max(...holds.app.map((h) => h.worstMs)),
      holdWorstBareMs: Math.max(...holds.bare.map((h) => h.worstMs)),
      holdRateApp: median(holds.app.map((h) => h.keysPerSecond)),
      holdRateBare: median(holds.bare.map((h) => h.keysPerSecond)),
    };
  } finally {
    await bare?.dispose().catch(() => {});
    await app.dispose().catch(() => {});
    rmSync(workspace, { recursive: true, force: true });
  }
}

const f = (x: number, d = 1) => (Number.isFinite(x) ? x.toFixed(d) : '—');

const page = await buildBarePage();
const { server, url } = await serve(page);
const results: Record<string, SizeResult> = {};
try {
  for (const chars of (process.env.TYPING_SIZES ?? '100,20000').split(',').map(Number)) {
    const r = await measureSize(chars, url);
    results[`typing${chars}`] = r;
    console.log(`typing, ${r.chars}-character draft, ${ROUNDS} interleaved rounds of ${KEYS_PER_ROUND} keys:`);
    console.log(
      `  key → second frame, median: PellEditor ${f(r.appMs)} ms (p90 ${f(r.appP90Ms)}), bare CodeMirror ${f(r.bareMs)} ms (p90 ${f(r.bareP90Ms)}) = ${f(r.ratio, 2)} x (goal <= 1.2)`,
    );
    console.log(
      `  key event waited for the page, median: PellEditor ${f(r.appWaitMs, 2)} ms, bare ${f(r.bareWaitMs, 2)} ms`,
    );
    console.log(
      `  last key → preview drawn with the text: median ${f(r.previewMs, 0)} ms, worst ${f(r.previewMaxMs, 0)} ms (goal < 100 at 20,000)`,
    );
    console.log(
      `  held key (3 × ${HOLD_KEYS} presses, ${HOLD_GAP_MS} ms apart; reached ${f(r.holdRateApp)}/s and ${f(r.holdRateBare)}/s): late frames PellEditor ${r.holdLateApp} of ${r.holdFramesApp} (worst ${f(r.holdWorstAppMs)} ms), bare ${r.holdLateBare} of ${r.holdFramesBare} (worst ${f(r.holdWorstBareMs)} ms)`,
    );
  }
} finally {
  server.close();
  rmSync(page, { recursive: true, force: true });
}
console.log('RESULT ' + JSON.stringify(results));
process.exit(0);
