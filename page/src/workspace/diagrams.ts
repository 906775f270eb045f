// The page's drawn Mermaid diagrams: drawn once per source and tone, kept for
// as long as the page runs, and handed to compiles with the images.
import { diagramKey, diagramTone, encodeDiagram, type DiagramPicture, type DiagramRasteriser } from '../render/diagram';
import type { ImageMap } from '../render/compiler';
import type { Theme } from '../themes';

const drawn = new Map<string, string>();
const drawing = new Map<string, Promise<void>>();
let version = 0;

function background(theme: Theme): string {
  return theme.body.bg ?? (theme.appearance === 'dark' ? '#1e1e1e' : '#ffffff');
}

/** Draws what is not drawn yet; answers the entries for these sources. */
export const drawDiagrams: DiagramRasteriser = async (sources, theme) => {
  const tone = diagramTone(theme);
  const jobs: Promise<void>[] = [];
  for (const source of sources) {
    const key = diagramKey(source, tone);
    if (drawn.has(key)) continue;
    let job = drawing.get(key);
    if (!job) {
      job = (async () => {
        let picture: DiagramPicture;
        try {
          const { drawDiagram } = await import('./mermaidRaster');
          picture = await drawDiagram(source, tone, background(theme));
        } catch (err) {
          console.warn('图表组件加载失败', err);
          picture = { error: '图表组件加载失败' };
        }
        drawn.set(key, encodeDiagram(picture));
        version++;
      })().finally(() => drawing.delete(key));
      drawing.set(key, job);
    }
    jobs.push(job);
  }
  await Promise.all(jobs);
  const out: Record<string, string> = {};
  for (const source of sources) {
    const value = drawn.get(diagramKey(source, tone));
    if (value !== undefined) out[diagramKey(source, tone)] = value;
  }
  return out;
};

let mergedFor: { images: ImageMap; version: number; merged: ImageMap } | null = null;

/** The images with every drawn diagram; the same object until either changes. */
export function withDrawnDiagrams(images: ImageMap): ImageMap {
  if (drawn.size === 0) return images;
  if (mergedFor && mergedFor.images === images && mergedFor.version === version) return mergedFor.merged;
  const merged = { ...images, ...Object.fromEntries(drawn) };
  mergedFor = { images, version, merged };
  return merged;
}
