// Mermaid diagrams drawn in the page and turned into PNG pictures at twice
// their shown size. Loaded (with Mermaid) only when a draft has a diagram.
import mermaid from 'mermaid';

import type { DiagramPicture, DiagramTone } from '../render/diagram';

let configured: DiagramTone | null = null;
let serial = 0;

function configure(tone: DiagramTone): void {
  if (configured === tone) return;
  mermaid.initialize({
    startOnLoad: false,
    securityLevel: 'strict',
    theme: tone === 'dark' ? 'dark' : 'default',
    // Labels as SVG text: an HTML label sits in a foreignObject, which keeps a
    // picture from being read back off a canvas.
    htmlLabels: false,
    flowchart: { htmlLabels: false },
    fontFamily: '-apple-system, "PingFang SC", "Noto Sans CJK SC", "Microsoft YaHei", sans-serif',
  });
  configured = tone;
}

/** The drawing's size as laid out: its view box. */
function svgSize(svg: SVGSVGElement): { width: number; height: number } {
  const box = svg.viewBox.baseVal;
  if (box && box.width > 0 && box.height > 0) return { width: box.width, height: box.height };
  const rect = svg.getBoundingClientRect();
  return { width: rect.width, height: rect.height };
}

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('图表转成图片失败'));
    img.src = src;
  });
}

// Wider diagrams are shown at this width (the article column of a wide screen).
const MAX_SHOWN_WIDTH = 640;

async function rasterise(svgText: string, background: string): Promise<DiagramPicture> {
  const doc = new DOMParser().parseFromString(svgText, 'image/svg+xml');
  const svg = doc.documentElement as unknown as SVGSVGElement;
  const holder = document.createElement('div');
  holder.style.cssText = 'position:fixed;left:-10000px;top:0;visibility:hidden';
  holder.appendChild(document.importNode(svg, true));
  document.body.appendChild(holder);
  let size: { width: number; height: number };
  try {
    size = svgSize(holder.firstElementChild as SVGSVGElement);
  } finally {
    holder.remove();
  }
  const scale = Math.min(1, MAX_SHOWN_WIDTH / size.width);
  const width = Math.max(1, Math.round(size.width * scale));
  const height = Math.max(1, Math.round(size.height * scale));
  svg.setAttribute('width', String(width * 2));
  svg.setAttribute('height', String(height * 2));
  svg.style.removeProperty('max-width');
  const img = await loadImage(
    'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(new XMLSerializer().serializeToString(svg)),
  );
  const canvas = document.createElement('canvas');
  canvas.width = width * 2;
  canvas.height = height * 2;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('图表转成图片失败');
  ctx.fillStyle = background;
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
  return { src: canvas.toDataURL('image/png'), width, height };
}

function messageOf(err: unknown): string {
  const text = err instanceof Error ? err.message : typeof err === 'string' ? err : String(err);
  return text.trim() || '图表无法解析';
}

/** One diagram drawn for a tone on a background colour; Mermaid's message when it does not parse. */
export async function drawDiagram(source: string, tone: DiagramTone, background: string): Promise<DiagramPicture> {
  configure(tone);
  try {
    await mermaid.parse(source);
  } catch (err) {
    return { error: messageOf(err) };
  }
  const id = 'pell-diagram-' + ++serial;
  try {
    const { svg } = await mermaid.render(id, source);
    return await rasterise(svg, background);
  } catch (err) {
    return { error: messageOf(err) };
  } finally {
    // Mermaid leaves its scratch element behind when rendering fails.
    document.getElementById('d' + id)?.remove();
    document.getElementById(id)?.remove();
  }
}
