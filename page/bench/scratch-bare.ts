// @ts-nocheck
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, resolve } from 'node:path';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { build } from 'vite';
import { readdirSync } from 'node:fs';
function cpu(pids: number[]): Record<string, number> {
  const out: Record<string, number> = {};
  for (const p of pids) {
    let pcomm = '';
    try { pcomm = readFileSync(`/proc/${p}/comm`, 'utf8').trim(); } catch { continue; }
    if (!/^(WebKitWeb|bare_window|Xvfb)/.test(pcomm)) continue;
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
import { AppSession, sleep, waitFor } from '../e2e/webdriver';
import { stressArticle } from './fixtures';

const out = mkdtempSync(join(tmpdir(), 'pell-bare-'));
await build({ configFile: false, root: join(import.meta.dirname, 'bare-editor'), base: './', logLevel: 'warn', build: { outDir: out, emptyOutDir: true } });
const server = createServer((req, res) => {
  const p = new URL(req.url ?? '/', 'http://x').pathname;
  const file = resolve(out, '.' + (p === '/' ? '/index.html' : p));
  try { res.writeHead(200, { 'content-type': extname(file) === '.js' ? 'text/javascript' : 'text/html' }).end(readFileSync(file)); } catch { res.writeHead(404).end(); }
});
await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
const port = (server.address() as { port: number }).port;
const s = await AppSession.start({ navigate: false, binary: '/tmp/typing/bare_window' });
await s.navigate(`http://127.0.0.1:${port}/`);
await waitFor('bare', () => s.execute<boolean>('return !!window.__bareSetText'));
await s.execute(`window.__bareSetText('# hi\\n\\nsome text'); document.getElementById('editor').style.width = '700px';
window.__k = [];
addEventListener('keydown', (e) => { const r = {t0: e.timeStamp, h: performance.now()}; window.__k.push(r);
  setTimeout(() => { r.task = performance.now(); }, 0);
  requestAnimationFrame(() => { r.f1 = performance.now(); setTimeout(() => { r.r1 = performance.now(); }, 0); requestAnimationFrame(() => { r.f2 = performance.now(); }); }); }, true);`);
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
async function typeSome(label: string) {
  const pids = [...s.appProcesses(), ...xvfbPid()];
  const c0 = cpu(pids);
  if (!process.env.NOCLICK) await s.click(await s.find('.cm-content'));
  await s.execute('window.__k.length = 0');
  const actions: object[] = [];
  for (const ch of 'qzxjkvqzxjkv') actions.push({ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch }, { type: 'pause', duration: 150 });
  await fetch(`${s.base}/session/${s.sessionId}/actions`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ actions: [{ type: 'key', id: 'kb', actions }] }) });
  await sleep(1500);
  const k = await s.execute<{ t0: number; h: number; task: number; f1: number; f2: number }[]>('return window.__k');
  const med = (xs: number[]) => xs.sort((a, b) => a - b)[xs.length >> 1];
  const c1 = cpu(pids);
  const per = Object.fromEntries(Object.keys(c1).map((k) => [k, Math.round((c1[k] - (c0[k] ?? 0)) / 12)]).filter(([, v]) => (v as number) >= 2));
  console.log(label.padEnd(30), 'wait', med(k.map((r) => r.h - r.t0)), 'f1', med(k.map((r) => r.f1 - r.t0)), 'r1', med(k.map((r) => r.r1 - r.t0)), 'f2', med(k.map((r) => r.f2 - r.t0)), JSON.stringify(per));
}
await s.execute(`window.__bareSetText(arguments[0]); window.__scrolls = 0; document.querySelector('.cm-scroller').addEventListener('scroll', () => window.__scrolls++);`, stressArticle(20000));
await sleep(1000);
await s.click(await s.find('.cm-content'));
await fetch(`${s.base}/session/${s.sessionId}/actions`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ actions: [{ type: 'key', id: 'kb', actions: [{ type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: '\uE010' }, { type: 'keyUp', value: '\uE010' }, { type: 'keyUp', value: '\uE009' }, { type: 'keyDown', value: '\uE007' }, { type: 'keyUp', value: '\uE007' }] }] }) });
await sleep(800);
await s.execute('window.__scrolls = 0');
process.env.NOCLICK = '1';
await typeSome('bare 20k at end');
console.log('scroll events', await s.execute('return window.__scrolls'));
await s.dispose();
server.close();
