// @ts-nocheck
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { APP_URL, AppSession, sleep, waitFor } from '../e2e/webdriver';

const bin = process.argv[2];
const text = '# 短文\n\n写公众号最花时间的往往不是内容，而是排版。这篇短文只有一段，用来测打字。再写几个字凑够长度。';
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
addEventListener('keydown', (e) => { const r = {t0: e.timeStamp}; window.__k.push(r);
  requestAnimationFrame(() => { r.f1 = performance.now(); setTimeout(() => { r.r1 = performance.now(); }, 0); }); }, true);
const sheet = [...document.styleSheets].find((sh) => sh.ownerNode && sh.ownerNode.tagName === 'LINK');
window.__rules = [...sheet.cssRules].map((r) => r.cssText);
window.__setRules = (keep) => { while (sheet.cssRules.length) sheet.deleteRule(0); let j = 0; for (const i of keep) { try { sheet.insertRule(window.__rules[i], j++); } catch {} } };
`);
const n = await s.execute<number>('return window.__rules.length');
console.log('rules', n);
async function measure(label: string): Promise<number> {
  await s.click(await s.find('.cm-content'));
  await s.execute('window.__k.length = 0');
  const actions: object[] = [];
  for (const ch of 'qzxjkvqzxjkv') actions.push({ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch }, { type: 'pause', duration: 150 });
  await fetch(`${s.base}/session/${s.sessionId}/actions`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ actions: [{ type: 'key', id: 'kb', actions }] }) });
  await sleep(800);
  const k = await s.execute<{ f1: number; r1: number }[]>('return window.__k');
  const xs = k.map((r) => r.r1 - r.f1).sort((a, b) => a - b);
  const med = xs[xs.length >> 1];
  console.log(label.padEnd(40), 'render ms', med);
  return med;
}
const all = [...Array(n).keys()];
await measure('all rules');
await s.execute('window.__setRules([])');
await measure('no rules');
const chunks = 12;
const size = Math.ceil(n / chunks);
const worst: [number, number][] = [];
for (let c = 0; c < chunks; c++) {
  const from = c * size, to = Math.min(n, from + size);
  await s.execute('window.__setRules(arguments[0])', all.filter((i) => i < from || i >= to));
  const ms = await measure(`without ${from}..${to - 1}`);
  worst.push([ms, c]);
}
await s.execute('window.__setRules(arguments[0])', all);
await measure('all again');
worst.sort((x, y) => x[0] - y[0]);
for (const [ms, c] of worst.slice(0, 3)) {
  const from = c * size, to = Math.min(n, from + size);
  console.log('chunk', c, ms, JSON.stringify(await s.execute('return window.__rules.slice(arguments[0], arguments[1]).map((r) => r.slice(0, 120))', from, to)));
}
await s.dispose();
