// Mermaid diagrams in the article. Drawing one needs a browser, so the
// compile does not draw: the caller rasterises each diagram (a PNG at twice
// its shown size, as WeChat's editor drops the SVG's styles, classes and
// foreignObject) and hands the pictures in with the images, under keys made
// here. A diagram the compile meets without a picture is noted, shown as its
// source for now, and the caller draws it and compiles again.
import type { Theme } from '../themes';
import type { ImageMap } from './compile/types';

export type DiagramTone = 'light' | 'dark';

/** A drawn diagram: a PNG data URL at twice the shown size, or Mermaid's complaint. */
export type DiagramPicture = { src: string; width: number; height: number } | { error: string };

/** Draws diagrams for a theme; answers the images-map entries (key → encoded picture). */
export type DiagramRasteriser = (sources: readonly string[], theme: Theme) => Promise<Record<string, string>>;

// No image name can hold a NUL.
const PREFIX = '\0mermaid:';

export function diagramTone(theme: Theme): DiagramTone {
  return theme.appearance === 'dark' ? 'dark' : 'light';
}

export function diagramKey(source: string, tone: DiagramTone): string {
  return PREFIX + tone + ':' + source;
}

export function encodeDiagram(picture: DiagramPicture): string {
  return JSON.stringify(picture);
}

function decodeDiagram(value: string): DiagramPicture | null {
  try {
    const v = JSON.parse(value) as DiagramPicture;
    return v && typeof v === 'object' ? v : null;
  } catch {
    return null;
  }
}

let wanted: string[] = [];

/** The diagrams compiles met without a picture since the last call (and clears the list). */
export function takeDiagramsWanted(): string[] {
  const out = [...new Set(wanted)];
  wanted = [];
  return out;
}

/** The picture of a diagram in the images map, or null (noted as wanted) when there is none yet. */
export function diagramPicture(images: ImageMap, source: string, theme: Theme): DiagramPicture | null {
  const key = diagramKey(source, diagramTone(theme));
  const value = Object.hasOwn(images, key) ? images[key] : '';
  const picture = value ? decodeDiagram(value) : null;
  if (picture === null) wanted.push(source);
  return picture;
}
