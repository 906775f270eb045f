// The preview frame's drop shadow, drawn once into a canvas behind the frame.
// Without a GPU the web view draws on the CPU, and a blurred box-shadow is
// blurred again whenever anything inside its box is repainted: every update
// of the article would pay for it. The canvas is drawn again only when the
// frame's size or the appearance changes.
import { useLayoutEffect, type RefObject } from 'react';

export interface ShadowLayer {
  x: number;
  y: number;
  blur: number;
  color: string;
}

export type FrameKind = 'phone' | 'desktop';

interface FrameShadow {
  radius: number;
  light: ShadowLayer[];
  dark: ShadowLayer[];
}

const PHONE: ShadowLayer[] = [
  { x: 0, y: 18, blur: 40, color: 'rgba(30, 22, 14, 0.22)' },
  { x: 0, y: 3, blur: 8, color: 'rgba(30, 22, 14, 0.12)' },
];

// The page's --shadow of each appearance.
export const FRAME_SHADOWS: Record<FrameKind, FrameShadow> = {
  phone: { radius: 56, light: PHONE, dark: PHONE },
  desktop: {
    radius: 12,
    light: [
      { x: 0, y: 10, blur: 30, color: 'rgba(60, 45, 30, 0.12)' },
      { x: 0, y: 2, blur: 6, color: 'rgba(60, 45, 30, 0.06)' },
    ],
    dark: [
      { x: 0, y: 12, blur: 34, color: 'rgba(0, 0, 0, 0.45)' },
      { x: 0, y: 2, blur: 6, color: 'rgba(0, 0, 0, 0.3)' },
    ],
  },
};

/** Room around the frame the shadow can reach (a blur fades out within about 1.5 × its radius). */
export function shadowMargin(layers: readonly ShadowLayer[]): number {
  return Math.ceil(Math.max(0, ...layers.map((l) => 1.5 * l.blur + Math.max(Math.abs(l.x), Math.abs(l.y)))));
}

/**
 * Draws the layers' outer shadow of a rounded box of `width` × `height` into
 * `canvas`, the box at (margin, margin); the first layer ends up on top, as
 * in CSS, and the box itself is left clear.
 */
export function drawShadow(
  canvas: HTMLCanvasElement,
  width: number,
  height: number,
  radius: number,
  layers: readonly ShadowLayer[],
  scale: number,
): void {
  const margin = shadowMargin(layers);
  canvas.width = Math.round((width + 2 * margin) * scale);
  canvas.height = Math.round((height + 2 * margin) * scale);
  canvas.style.width = width + 2 * margin + 'px';
  canvas.style.height = height + 2 * margin + 'px';
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  ctx.scale(scale, scale);
  const box = () => {
    ctx.beginPath();
    ctx.roundRect(margin, margin, width, height, Math.min(radius, width / 2, height / 2));
  };
  for (const layer of [...layers].reverse()) {
    ctx.shadowOffsetX = layer.x * scale;
    ctx.shadowOffsetY = layer.y * scale;
    ctx.shadowBlur = layer.blur * scale;
    ctx.shadowColor = layer.color;
    ctx.fillStyle = '#000';
    box();
    ctx.fill();
  }
  ctx.shadowColor = 'transparent';
  ctx.globalCompositeOperation = 'destination-out';
  box();
  ctx.fill();
}

/**
 * Keeps `canvas` (absolutely placed in `stage`, behind everything in it)
 * holding the shadow of `frame`.
 */
export function useFrameShadow(
  stageRef: RefObject<HTMLElement | null>,
  frameRef: RefObject<HTMLElement | null>,
  canvasRef: RefObject<HTMLCanvasElement | null>,
  kind: FrameKind | null,
): void {
  useLayoutEffect(() => {
    const stage = stageRef.current;
    const frame = frameRef.current;
    const canvas = canvasRef.current;
    if (!kind || !stage || !frame || !canvas || typeof ResizeObserver === 'undefined') return;
    const shadow = FRAME_SHADOWS[kind];
    let drawn = '';
    const place = () => {
      const dark = document.documentElement.dataset.appearance === 'dark';
      const layers = dark ? shadow.dark : shadow.light;
      const margin = shadowMargin(layers);
      canvas.style.left = frame.offsetLeft - margin + 'px';
      canvas.style.top = frame.offsetTop - margin + 'px';
      const width = frame.offsetWidth;
      const height = frame.offsetHeight;
      const scale = window.devicePixelRatio || 1;
      const key = `${width}x${height}@${scale}:${dark}`;
      if (key === drawn || width === 0 || height === 0) return;
      drawn = key;
      drawShadow(canvas, width, height, shadow.radius, layers, scale);
    };
    place();
    const resized = new ResizeObserver(place);
    resized.observe(stage);
    resized.observe(frame);
    const appearance = new MutationObserver(place);
    appearance.observe(document.documentElement, { attributes: true, attributeFilter: ['data-appearance'] });
    return () => {
      resized.disconnect();
      appearance.disconnect();
    };
  }, [stageRef, frameRef, canvasRef, kind]);
}
