// Window benchmark (not a test), run by scripts/bench.sh inside Xvfb with a
// D-Bus session and an unlocked keyring:
//   tsx bench/window-bench.ts <pelleditor> <bare_window> [rounds]
// 1. start-up: launch to the first drawn frame of the main view, against a bare
//    WebKitGTK window loading a small page, interleaved, with the process
//    tree's PSS once each has drawn;
// 2. opening a workspace of 50 and of 2,000 drafts: from the vault_load answer
//    to the drawn main view (editor and preview), and launch to that frame;
// 3. the page→host round trip of a trivial command in the real window;
// 4. workspaces by size: 20 drafts, 1,000 drafts with 600 real JPEG photos of
//    about 1.4 MB, 10,000 drafts: launch → shown (newest draft in the editor,
//    its first image decoded), peak PSS of the process tree, and the longest
//    stall of the host's main thread while it opens, interleaved.
// Each ends with one "RESULT {json}" line for scripts/bench.sh.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { processTree, sleep, waitFor } from '../e2e/webdriver';
import { SAMPLE_ARTICLE, stressArticle } from './fixtures';

const [appPath, barePath, roundsArg] = process.argv.slice(2);
if (!appPath || !barePath) {
  console.error('usage: window-bench.ts <pelleditor> <bare_window> [rounds]');
  process.exit(2);
}
const ROUNDS = Math.max(7, Number(roundsArg ?? 7));
const SETTLE_MS = 1500;
const CONFIG_NAME = 'com.tarn-editor.app';

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  const mid = s.length >> 1;
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
}

function pssKb(pids: number[]): number {
  let total = 0;
  for (const pid of pids) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (m) total += Number(m[1]);
    } catch {
      // ended meanwhile
    }
  }
  return total;
}

interface Launch {
  child: ChildProcess;
  start: bigint;
  marks: Map<string, bigint>;
  waitMark(name: string, timeoutMs?: number): Promise<bigint>;
}

/** Starts a program in its own process group and collects its PELL_MARK lines. */
function launch(binary: string, env: NodeJS.ProcessEnv): Launch {
  const start = process.hrtime.bigint();
  const child = spawn(binary, [], { env, detached: true, stdio: ['ignore', 'ignore', 'pipe'] });
  const marks = new Map<string, bigint>();
  let pending = '';
  child.stderr!.on('data', (chunk: Buffer) => {
    pending += chunk.toString();
    let nl;
    while ((nl = pending.indexOf('\n')) >= 0) {
      const line = pending.slice(0, nl);
      pending = pending.slice(nl + 1);
      const m = /^PELL_MARK (\S+) (\d+)$/.exec(line);
      if (m && !marks.has(m[1])) marks.set(m[1], BigInt(m[2]));
    }
  });
  return {
    child,
    start,
    marks,
    async waitMark(name, timeoutMs = 60000) {
      await waitFor(`the mark "${name}" of ${binary}`, () => marks.has(name), timeoutMs);
      return marks.get(name)!;
    },
  };
}

/** Ends a program started here, with its process group and every process it started. */
async function end(child: ChildProcess): Promise<void> {
  const pids = processTree(child.pid!);
  const exited = new Promise((ok) => child.once('exit', ok));
  try {
    process.kill(-child.pid!, 'SIGTERM');
  } catch {
    // already gone
  }
  await Promise.race([exited, sleep(5000)]);
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // ended with its parent
    }
  }
}

const ms = (from: bigint, to: bigint) => Number(to - from) / 1e6;

/** A private home for the application: config (remembering `workspace`), data and cache. */
function appHome(workspace: string | null): { home: string; env: NodeJS.ProcessEnv } {
  const home = mkdtempSync(join(tmpdir(), 'pell-bench-home-'));
  const config = join(home, 'config', CONFIG_NAME);
  mkdirSync(config, { recursive: true });
  if (workspace) writeFileSync(join(config, 'vault.txt'), workspace);
  return {
    home,
    env: {
      ...process.env,
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CACHE_HOME: join(home, 'cache'),
      PELL_BENCH_MARKS: '1',
      // The update check must not reach the internet: a closed local port.
      PELL_UPDATE_FEED: 'http://127.0.0.1:9/latest.json',
    },
  };
}

function makeWorkspace(drafts: number, images: number, imageBytes: number, textOf: (i: number) => string): string {
  const root = mkdtempSync(join(tmpdir(), `pell-bench-ws-${drafts}-`));
  for (let i = 0; i < drafts; i++) {
    const dir = i % 4 === 0 ? root : join(root, `专栏${i % 20}`, `期${i % 7}`);
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, `文章 ${String(i).padStart(4, '0')}.md`), textOf(i));
  }
  mkdirSync(join(root, 'images'), { recursive: true });
  let seed = 42;
  const bytes = Buffer.alloc(imageBytes);
  for (let i = 0; i < images; i++) {
    for (let b = 0; b < bytes.length; b++) bytes[b] = (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24;
    writeFileSync(join(root, 'images', `img-${i}.png`), bytes);
  }
  return root;
}

// ---- 1. start-up and memory ---------------------------------------------------

async function startup(): Promise<Record<string, number>> {
  const workspace = makeWorkspace(1, 0, 0, () => SAMPLE_ARTICLE);
  const { home, env } = appHome(workspace);
  const bare: number[] = [];
  const app: number[] = [];
  // Launch to the first frame the window draws (the frame before the workspace).
  const frame: number[] = [];
  const barePss: number[] = [];
  const appPss: number[] = [];
  // Every milestone of the application's runs, launch → mark.
  const steps: Record<string, number[]> = {};
  const bareSteps: Record<string, number[]> = {};
  // A first, untimed start of each warms the page cache and the web process's caches.
  for (const bin of [barePath, appPath]) {
    const warm = launch(bin, env);
    await warm.waitMark('painted');
    await end(warm.child);
  }
  for (let round = 0; round < ROUNDS; round++) {
    const order = round % 2 ? [appPath, barePath] : [barePath, appPath];
    for (const bin of order) {
      const run = launch(bin, env);
      const painted = await run.waitMark('painted');
      await sleep(SETTLE_MS);
      const pss = pssKb(processTree(run.child.pid!));
      if (bin === barePath) {
        bare.push(ms(run.start, painted));
        barePss.push(pss);
        for (const [step, at] of run.marks) (bareSteps[step] ??= []).push(ms(run.start, at));
      } else {
        app.push(ms(run.start, painted));
        const framed = run.marks.get('frame-painted');
        if (framed !== undefined) frame.push(ms(run.start, framed));
        appPss.push(pss);
        for (const [step, at] of run.marks) (steps[step] ??= []).push(ms(run.start, at));
      }
      await end(run.child);
    }
  }
  rmSync(home, { recursive: true, force: true });
  rmSync(workspace, { recursive: true, force: true });
  const result = {
    bareMs: median(bare),
    appMs: median(app),
    ratio: median(app) / median(bare),
    frameMs: median(frame),
    frameRatio: median(frame) / median(bare),
    barePssMb: median(barePss) / 1024,
    appPssMb: median(appPss) / 1024,
    pssRatio: median(appPss) / median(barePss),
  };
  console.log(`start-up, ${ROUNDS} interleaved rounds (ms, median; all runs listed)`);
  console.log(`  bare window  ${result.bareMs.toFixed(0).padStart(6)}   [${bare.map((x) => x.toFixed(0)).join(' ')}]`);
  for (const [step, xs] of Object.entries(bareSteps))
    console.log(`    ${step.padEnd(13)}${median(xs).toFixed(0).padStart(6)}`);
  console.log(`  PellEditor   ${result.appMs.toFixed(0).padStart(6)}   [${app.map((x) => x.toFixed(0)).join(' ')}]`);
  for (const [step, xs] of Object.entries(steps))
    if (xs.length) console.log(`    ${step.padEnd(13)}${median(xs).toFixed(0).padStart(6)}`);
  console.log(`  ratio        ${result.ratio.toFixed(2).padStart(6)} x (main view drawn)`);
  console.log(
    `  first frame  ${result.frameMs.toFixed(0).padStart(6)}   [${frame.map((x) => x.toFixed(0)).join(' ')}] = ${result.frameRatio.toFixed(2)} x (goal <= 1.3)`,
  );
  console.log(
    `  PSS of the process tree: bare ${result.barePssMb.toFixed(0)} MB, PellEditor ${result.appPssMb.toFixed(0)} MB (${result.pssRatio.toFixed(2)} x)`,
  );
  console.log('RESULT ' + JSON.stringify({ startup: result }));
  return result;
}

// ---- 2. opening a workspace ---------------------------------------------------

async function openWorkspace(label: string, workspace: string, runs: number): Promise<void> {
  const { home, env } = appHome(workspace);
  const open: number[] = [];
  const total: number[] = [];
  // Every milestone, from the vault_load answer.
  const steps: Record<string, number[]> = {};
  for (let i = 0; i <= runs; i++) {
    const run = launch(appPath, env);
    const painted = await run.waitMark('painted', 120000);
    const loaded = run.marks.get('vault-loaded');
    // The first start warms the caches and is not counted.
    if (i > 0 && loaded !== undefined) {
      open.push(ms(loaded, painted));
      total.push(ms(run.start, painted));
      for (const [step, at] of run.marks) (steps[step] ??= []).push(ms(loaded, at));
    }
    await end(run.child);
  }
  rmSync(home, { recursive: true, force: true });
  const result = { openMs: median(open), launchMs: median(total) };
  console.log(
    `workspace ${label}: vault_load answer → drawn editor and preview ${result.openMs.toFixed(0)} ms [${open
      .map((x) => x.toFixed(0))
      .join(' ')}], launch → drawn ${result.launchMs.toFixed(0)} ms`,
  );
  for (const [step, xs] of Object.entries(steps))
    if (!step.startsWith('serve:')) console.log(`    ${step.padEnd(16)}${median(xs).toFixed(0).padStart(6)}`);
  console.log('RESULT ' + JSON.stringify({ [`workspace${label}`]: result }));
}

// ---- 3. the bridge round trip ---------------------------------------------------

/** Per-call times (ms) of 60 batches of 50 calls, from a run that prints them in the line `line` matches. */
async function echoTimes(binary: string, args: string[], env: NodeJS.ProcessEnv, line: RegExp): Promise<number[]> {
  const child = spawn(binary, args, { env, detached: true, stdio: ['ignore', 'ignore', 'pipe'] });
  let err = '';
  child.stderr!.on('data', (d: Buffer) => (err += d.toString()));
  try {
    await waitFor(`the round-trip figures of ${binary}`, () => line.test(err), 120000);
  } finally {
    await end(child);
  }
  return line
    .exec(err)![1]
    .split(/[ ,]/)
    .map(Number)
    .filter((x) => Number.isFinite(x));
}

async function roundTrip(): Promise<void> {
  // The page times the calls itself: nothing else (WebDriver, the launcher) is in the loop.
  const workspace = makeWorkspace(1, 0, 0, () => SAMPLE_ARTICLE);
  const { home, env } = appHome(workspace);
  env.PELL_BENCH_MARKS = 'echo';
  const app: number[] = [];
  const floor: number[] = [];
  try {
    for (let round = 0; round < 3; round++) {
      app.push(...(await echoTimes(appPath, [], env, /PELL_MARK echo:(\S+) \d+/)));
      floor.push(...(await echoTimes(barePath, ['--echo'], env, /PELL_ECHO ([^\n]+)\n/)));
    }
  } finally {
    rmSync(home, { recursive: true, force: true });
    rmSync(workspace, { recursive: true, force: true });
  }
  const p90 = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.9)];
  const result = {
    medianMs: median(app),
    p90Ms: p90(app),
    floorMedianMs: median(floor),
    floorP90Ms: p90(floor),
  };
  console.log(
    `invoke round trip in the window (3 × 60 batches of 50 calls, per call): median ${result.medianMs.toFixed(3)} ms, p90 ${result.p90Ms.toFixed(3)} ms (goal median < 0.5)`,
  );
  console.log(
    `  WebKit's own script-message round trip in the bare window: median ${result.floorMedianMs.toFixed(3)} ms, p90 ${result.floorP90Ms.toFixed(3)} ms`,
  );
  console.log('RESULT ' + JSON.stringify({ invoke: result }));
}

// ---- 5. saving a 30 MB file --------------------------------------------------------

/** The page sends 30 MB to file_save as Base64 and times the call (what saving a long image costs). */
async function saveLarge(): Promise<void> {
  const workspace = makeWorkspace(1, 0, 0, () => SAMPLE_ARTICLE);
  const { home, env } = appHome(workspace);
  const times: number[] = [];
  const base64Times: number[] = [];
  // Of the body's time, the upload (page → the window holding the bytes).
  const uploads: number[] = [];
  try {
    for (let round = 0; round < 3; round++) {
      const target = join(home, `save-${round}.bin`);
      const run = launch(appPath, { ...env, PELL_BENCH_MARKS: 'save:' + target });
      await waitFor('the save figure', () => [...run.marks.keys()].some((k) => k.startsWith('save:')), 120000);
      const name = [...run.marks.keys()].find((k) => k.startsWith('save:'))!;
      const [asBody, asBase64] = name.slice(5).split(',').map(Number);
      const upload = [...run.marks.keys()].find((k) => k.startsWith('save-upload:'));
      if (upload) uploads.push(Number(upload.slice(12)));
      times.push(asBody);
      base64Times.push(asBase64);
      await end(run.child);
    }
  } finally {
    rmSync(home, { recursive: true, force: true });
    rmSync(workspace, { recursive: true, force: true });
  }
  const result = { saveMs: median(times), uploadMs: median(uploads), base64Ms: median(base64Times) };
  console.log(
    `save 30 MB, page → written: as a request body ${result.saveMs} ms [${times.join(' ')}] (upload ${result.uploadMs} ms [${uploads.join(' ')}]), as Base64 in the message ${result.base64Ms} ms [${base64Times.join(' ')}]`,
  );
  console.log('RESULT ' + JSON.stringify({ save: result }));
}

// ---- 4. workspaces by size ------------------------------------------------------

/** Drafts of a few kilobytes; draft i refers to `photosOf(i)`. The last one written is the newest. */
async function sizedWorkspace(label: string, drafts: number, photos: number, photosOf: (i: number) => number[]) {
  const root = mkdtempSync(join(tmpdir(), `pell-bench-size-${label}-`));
  if (photos > 0) {
    mkdirSync(join(root, 'images'), { recursive: true });
    // Real JPEGs of about 1.4 MB each, made by host/bench/make_photos.c (two at once).
    const maker = process.env.PELL_MAKE_PHOTOS;
    if (!maker) throw new Error('PELL_MAKE_PHOTOS must name the make_photos program');
    const half = Math.ceil(photos / 2);
    const jobs = [
      spawn(maker, [join(root, 'images'), String(half), '0'], { stdio: 'inherit' }),
      spawn(maker, [join(root, 'images'), String(photos - half), String(half)], { stdio: 'inherit' }),
    ];
    await Promise.all(jobs.map((j) => new Promise((ok) => j.once('exit', ok))));
  }
  return writeDrafts(root, drafts, photosOf);
}

function writeDrafts(root: string, drafts: number, photosOf: (i: number) => number[]): string {
  const body = SAMPLE_ARTICLE.slice(0, 3000);
  for (let i = 0; i < drafts; i++) {
    const dir = i % 4 === 0 ? root : join(root, `专栏${i % 20}`, `期${i % 7}`);
    mkdirSync(dir, { recursive: true });
    const pictures = photosOf(i)
      .map((n) => `![图 ${n}](images/photo-${String(n).padStart(4, '0')}.jpg)\n\n`)
      .join('');
    writeFileSync(join(dir, `文章 ${String(i).padStart(5, '0')}.md`), `# 第 ${i} 篇\n\n${pictures}${body}`);
  }
  return root;
}

interface SizeRun {
  shownMs: number;
  peakPssMb: number;
  stallMs: number;
  pageStallMs: number;
}

/** One start on a workspace: launch → shown, the peak PSS until it has settled, the longest main-thread stall. */
async function sizeRun(workspace: string): Promise<SizeRun> {
  const { home, env } = appHome(workspace);
  const run = launch(appPath, env);
  let peak = 0;
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      peak = Math.max(peak, pssKb(processTree(run.child.pid!)));
      await sleep(100);
    }
  })();
  try {
    const shown = await run.waitMark('shown', 300000);
    await sleep(SETTLE_MS);
    sampling = false;
    await sampler;
    let stall = 0;
    let pageStall = 0;
    // While it opens: from the page's script (which asks for the workspace at once) to shown.
    const opening = run.marks.get('script') ?? run.start;
    for (const [name, at] of run.marks) {
      const m = /^stall:(\d+)$/.exec(name);
      if (m && at > opening && at <= shown) stall = Math.max(stall, Number(m[1]));
      const p = /^page-stall:(\d+)$/.exec(name);
      if (p) pageStall = Number(p[1]);
    }
    if (process.env.SIZE_TRACE) {
      // Where the stalls fall among the milestones.
      const lines = [...run.marks]
        .sort((a, b) => (a[1] < b[1] ? -1 : 1))
        .filter(([, at]) => at >= opening && at <= shown);
      for (const [name, at] of lines) console.log(`      ${ms(run.start, at).toFixed(0).padStart(6)} ${name}`);
    }
    const result = { shownMs: ms(run.start, shown), peakPssMb: peak / 1024, stallMs: stall, pageStallMs: pageStall };
    console.log(`    ${workspace}: ${JSON.stringify(result)}`);
    return result;
  } finally {
    sampling = false;
    await end(run.child);
    rmSync(home, { recursive: true, force: true });
  }
}

async function workspaceSizes(): Promise<void> {
  const rounds = Number(process.env.SIZE_ROUNDS ?? 3);
  const photosOf = (i: number) => [(i * 3) % 600, (i * 3 + 1) % 600, (i * 3 + 2) % 600];
  // SIZE_KINDS=20,10000 leaves out the photo workspace (it takes minutes to make).
  const wanted = (process.env.SIZE_KINDS ?? '20,photos,10000').split(',');
  const kinds: [string, string][] = [];
  if (wanted.includes('20')) kinds.push(['20', await sizedWorkspace('20', 20, 0, () => [])]);
  if (wanted.includes('photos')) kinds.push(['photos', await sizedWorkspace('photos', 1000, 600, photosOf)]);
  if (wanted.includes('10000')) kinds.push(['10000', await sizedWorkspace('10000', 10000, 0, () => [])]);
  const runs: Record<string, SizeRun[]> = {};
  // One untimed start of each warms the caches.
  for (const [, ws] of kinds) await sizeRun(ws);
  for (let round = 0; round < rounds; round++) {
    for (const [label, ws] of round % 2 ? [...kinds].reverse() : kinds) (runs[label] ??= []).push(await sizeRun(ws));
  }
  for (const [, ws] of kinds) rmSync(ws, { recursive: true, force: true });
  const m = (label: string, key: keyof SizeRun) => median((runs[label] ?? []).map((r) => r[key]));
  const worst = (label: string, key: keyof SizeRun) => Math.max(...(runs[label] ?? []).map((r) => r[key]));
  const result = {
    smallShownMs: m('20', 'shownMs'),
    smallPssMb: m('20', 'peakPssMb'),
    photosShownMs: m('photos', 'shownMs'),
    photosPssMb: m('photos', 'peakPssMb'),
    manyShownMs: m('10000', 'shownMs'),
    manyPssMb: m('10000', 'peakPssMb'),
    manyStallMs: worst('10000', 'stallMs'),
    manyPageStallMs: worst('10000', 'pageStallMs'),
    photosStallMs: worst('photos', 'stallMs'),
    photosShownRatio: m('photos', 'shownMs') / m('20', 'shownMs'),
    photosPssRatio: m('photos', 'peakPssMb') / m('20', 'peakPssMb'),
    manyShownRatio: m('10000', 'shownMs') / m('20', 'shownMs'),
  };
  console.log(`workspaces by size, ${rounds} interleaved rounds (launch → shown, peak PSS, longest main-thread stall)`);
  for (const [label, name] of [
    ['20', '20 drafts'],
    ['photos', '1,000 drafts + 600 photos'],
    ['10000', '10,000 drafts'],
  ].filter(([label]) => runs[label]))
    console.log(
      `  ${name.padEnd(26)} ${runs[label].map((r) => `${r.shownMs.toFixed(0)} ms / ${r.peakPssMb.toFixed(0)} MB / ${r.stallMs} ms (page ${r.pageStallMs} ms)`).join('   ')}`,
    );
  console.log(
    `  photos: shown ${result.photosShownRatio.toFixed(2)} x, peak PSS ${result.photosPssRatio.toFixed(2)} x (goals <= 1.5); 10,000: shown ${result.manyShownRatio.toFixed(2)} x (goal <= 2), longest stall ${result.manyStallMs} ms (goal <= 100)`,
  );
  console.log('RESULT ' + JSON.stringify({ sizes: result }));
}

const only = process.env.WINDOW_BENCH_ONLY;
if (!only || only === 'startup') await startup();
if (!only || only === 'workspace') {
  const article = stressArticle(6000);
  const small = makeWorkspace(50, 10, 200 * 1024, (i) => (i % 2 ? SAMPLE_ARTICLE : article));
  await openWorkspace('50', small, Number(process.env.WORKSPACE_RUNS ?? 5));
  rmSync(small, { recursive: true, force: true });
  const big = makeWorkspace(2000, 300, 300 * 1024, (i) => `# 第 ${i} 篇\n\n` + SAMPLE_ARTICLE.slice(0, 8000));
  if (!process.env.WORKSPACE_SMALL_ONLY) await openWorkspace('2000', big, Number(process.env.WORKSPACE_RUNS ?? 5));
  rmSync(big, { recursive: true, force: true });
}
if (!only || only === 'invoke') await roundTrip();
if (!only || only === 'save') await saveLarge();
if (!only || only === 'sizes') await workspaceSizes();
process.exit(0);
