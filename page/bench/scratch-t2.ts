// @ts-nocheck
import { createPreviewWorker, type ToWorker } from '../src/render/previewWorker';
import { createPreviewCompiler } from '../src/preview/previewCompiler';
import { currentTheme } from '../src/themes/customThemes';
import { densityScale } from '../src/themes';
import { stressArticle } from './fixtures';

const listeners: ((e: { data: unknown }) => void)[] = [];
const handler = createPreviewWorker((m) => setTimeout(() => listeners.forEach((l) => l({ data: structuredClone(m) })), 0));
const fake = {
  postMessage: (m: ToWorker) => setTimeout(() => handler(structuredClone(m)), 0),
  terminate() {},
  addEventListener: (type: string, fn: (e: { data: unknown }) => void) => { if (type === 'message') listeners.push(fn); },
};
const theme = currentTheme('classic', []);
const text = stressArticle(3000);
const c = createPreviewCompiler(() => ({ text, theme, images: {}, scale: densityScale('standard'), linkFootnotes: false, keepTitle: false }),
  (b) => console.log('build', b.units.map((u) => u.key).join('').split('span style="color').length), () => fake as never);
console.log('now', c.buildNow().units.map((u) => u.key).join('').split('span style="color').length);
c.start();
await new Promise((r) => setTimeout(r, 2000));
c.dispose();
