// @ts-nocheck
import { createPreviewWorker } from '../src/render/previewWorker';
import { CLASSIC } from '../src/themes';
import { stressArticle } from './fixtures';
const out: any[] = [];
const h = createPreviewWorker((m) => out.push(m));
h({ type: 'images', names: [], values: [] });
h({ type: 'highlight' });
await new Promise((r) => setTimeout(r, 500));
h({ type: 'compile', seq: 1, text: stressArticle(3000), theme: structuredClone(CLASSIC), scale: null, linkFootnotes: false, keepTitle: false });
const built = out.find((m) => m.type === 'built');
console.log(out.map((m) => m.type), built.build.units.map((u: any) => u.key).join('').match(/span style="color/g)?.length);
