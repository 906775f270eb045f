// @ts-nocheck
// scratch: where does a key's time go in the app?
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { readFileSync } from 'node:fs';
import { APP_URL, AppSession, sleep, waitFor } from '../e2e/webdriver';
import { readdirSync } from 'node:fs';
function cpu(pids: number[]): Record<string, number> {
  const out: Record<string, number> = {};
  for (const p of pids) {
    let pcomm = '';
    try { pcomm = readFileSync(`/proc/${p}/comm`, 'utf8').trim(); } catch { continue; }
    if (!/^(WebKitWeb|pelleditor|Xvfb)/.test(pcomm)) continue;
    for (const t of readdirSync(`/proc/${p}/task`)) {
      try {
        const st = readFileSync(`/proc/${p}/task/${t}/stat`, 'utf8');
        const f = st.slice(st.lastIndexOf(')') + 2).split(' ');
        const comm = pcomm.slice(0, 6) + ':' + st.slice(st.indexOf('(') + 1, st.lastIndexOf(')'));
        out[comm] = (out[comm] ?? 0) + (Number(f[11]) + Number(f[12])) * 10;
      } catch {}
    }
  }
  return out;
}
import { stressArticle } from './fixtures';

const bin = process.argv[2];
const chars = Number(process.argv[3] ?? 100);
const text = chars > 1000 ? stressArticle(chars) : '# 短文\n\n写公众号最花时间的往往不是内容，而是排版。这篇短文只有一段，用来测打字。再写几个字凑够长度。'.slice(0, chars);
const ws = mkdtempSync(join(tmpdir(), 'pell-scratch-'));
writeFileSync(join(ws, 'a.md'), text);
const s = await AppSession.start({ navigate: false, binary: bin });
const config = join(s.home, 'config', 'com.tarn-editor.app');
mkdirSync(config, { recursive: true });
writeFileSync(join(config, 'vault.txt'), ws);
await s.navigate(APP_URL);
await waitFor('editor', () => s.execute<boolean>(`return !!document.querySelector('.cm-content')`), 30000);
await sleep(2500);
await s.execute(`
window.__k = [];
addEventListener('keydown', (e) => { const r = {t0: e.timeStamp, h: performance.now()}; window.__k.push(r);
  setTimeout(() => { r.task = performance.now(); }, 0);
  requestAnimationFrame(() => { r.f1 = performance.now(); setTimeout(() => { r.r1 = performance.now(); }, 0); requestAnimationFrame(() => { r.f2 = performance.now(); }); }); }, true);
`);
function xvfbPid(): number[] {
  const disp = process.env.DISPLAY;
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const cmd = readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0');
      if (cmd[0].endsWith('Xvfb') && cmd[1] === disp) return [Number(name)];
    } catch {}
  }
  return [];
}
async function idleCpu(label: string) {
  const pids = [...s.appProcesses(), ...xvfbPid()];
  const c0 = cpu(pids);
  await sleep(3000);
  const c1 = cpu(pids);
  const per = Object.fromEntries(Object.keys(c1).map((k) => [k, Math.round((c1[k] - (c0[k] ?? 0)) / 3)]).filter(([, v]) => (v as number) >= 2));
  console.log(label.padEnd(20), 'idle cpu ms/s', JSON.stringify(per));
}
async function typeSome(label: string) {
  await idleCpu(label);
  const pids = [...s.appProcesses(), ...xvfbPid()];
  const c0 = cpu(pids);
  await s.click(await s.find('.cm-content'));
  if (process.env.AT_END) {
    await fetch(`${s.base}/session/${s.sessionId}/actions`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ actions: [{ type: 'key', id: 'kb', actions: [{ type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: '\uE010' }, { type: 'keyUp', value: '\uE010' }, { type: 'keyUp', value: '\uE009' }, { type: 'keyDown', value: '\uE007' }, { type: 'keyUp', value: '\uE007' }] }] }) });
    await sleep(600);
  }
  await s.execute('window.__k.length = 0');
  const actions: object[] = [];
  for (const ch of 'qzxjkvqzxjkv') actions.push({ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch }, { type: 'pause', duration: 150 });
  await fetch(`${s.base}/session/${s.sessionId}/actions`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ actions: [{ type: 'key', id: 'kb', actions }] }) });
  await sleep(1500);
  const k = await s.execute<{ t0: number; h: number; task: number; f1: number; f2: number }[]>('return window.__k');
  const med = (xs: number[]) => xs.sort((a, b) => a - b)[xs.length >> 1];
  const c1 = cpu(pids);
  const per = Object.fromEntries(Object.keys(c1).map((k) => [k, Math.round((c1[k] - (c0[k] ?? 0)) / 12)]).filter(([, v]) => (v as number) >= 2));
  console.log(label.padEnd(20), 'wait', med(k.map((r) => r.h - r.t0)), 'f1', med(k.map((r) => r.f1 - r.t0)), 'r1', med(k.map((r) => r.r1 - r.t0)), 'f2', med(k.map((r) => r.f2 - r.t0)), 'cpu ms/key', JSON.stringify(per));
}
async function idleFrames(label: string) {
  const gaps = await s.executeAsync<number[]>(`const done = arguments[0]; const t = []; const loop = () => { t.push(performance.now()); if (t.length < 40) requestAnimationFrame(loop); else done(t.slice(1).map((x, i) => x - t[i])); }; requestAnimationFrame(loop);`);
  gaps.sort((a, b) => a - b);
  console.log(label.padEnd(30), 'idle frame gaps median', gaps[gaps.length >> 1], 'max', gaps[gaps.length - 1]);
}
await idleFrames('idle');
async function repaintCost(label: string) {
  const pids = s.appProcesses();
  const c0 = cpu(pids);
  const ms = await s.executeAsync<number>(`const done = arguments[0]; let i = 0; const t0 = performance.now();
    const step = () => { document.documentElement.style.backgroundColor = i % 2 ? '#fff' : '#fef'; if (++i < 20) requestAnimationFrame(step); else requestAnimationFrame(() => done(performance.now() - t0)); };
    requestAnimationFrame(step);`);
  const c1 = cpu(pids);
  void c1; void c0; void ms;
}
for (const [label, css] of [
  ['as is', ''],
  ['pane no clip', '.editor-pane{border-radius:0!important;overflow:visible!important}'],
  ['preview hidden', '.preview-pane{display:none!important}'],
  ['both', '.preview-pane{display:none!important}.editor-pane{border-radius:0!important;overflow:visible!important}'],
  ['phone no clip', '.phone-screen{border-radius:0!important;overflow:visible!important}.editor-pane{border-radius:0!important;overflow:visible!important}'],
  ['as is again', ''],
]) {
  await s.execute(`let el = document.getElementById('scratch-style'); if (!el) { el = document.createElement('style'); el.id = 'scratch-style'; document.head.appendChild(el); } el.textContent = arguments[0];`, css);
  await sleep(500);
  await typeSome(label);
}
await s.dispose();
