// Pure parts of image intake: size estimate, limits, step ladders, free names.

export const INTAKE_MAX_SIDE = 1920;
export const INTAKE_MAX_BYTES = 2.5 * 1024 * 1024;

export interface ScaleStep {
  maxSide: number;
  mediaType: string;
  quality: number | undefined;
}

/** The JPEG ladder shared by intake and publishing. */
export const JPEG_LADDER: readonly ScaleStep[] = [
  { maxSide: 1920, mediaType: 'image/jpeg', quality: 0.92 },
  { maxSide: 1440, mediaType: 'image/jpeg', quality: 0.88 },
  { maxSide: 1080, mediaType: 'image/jpeg', quality: 0.82 },
];

/** Steps tried for an oversized intake image: PNG keeps PNG for two steps first. */
export function intakeSteps(mediaType: string): ScaleStep[] {
  if (mediaType === 'image/png') {
    return [
      { maxSide: 1920, mediaType: 'image/png', quality: undefined },
      { maxSide: 1440, mediaType: 'image/png', quality: undefined },
      ...JPEG_LADDER,
    ];
  }
  return [...JPEG_LADDER];
}

/** Byte size of a data URI's payload, estimated from its Base64 text. */
export function estimateDataUrlBytes(dataUrl: string): number {
  const comma = dataUrl.indexOf(',');
  const text = comma < 0 ? dataUrl : dataUrl.slice(comma + 1);
  const n = text.length;
  const pad = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
  return Math.max(0, Math.floor((n * 3) / 4) - pad);
}

/** Lower-cased media type between "data:" and the first ";" (or ","). */
export function dataUrlMediaType(dataUrl: string): string {
  if (!dataUrl.startsWith('data:')) return '';
  const rest = dataUrl.slice(5);
  const end = rest.search(/[;,]/);
  return (end < 0 ? rest : rest.slice(0, end)).toLowerCase();
}

/** Canvas size for drawing w×h with its longer side at most maxSide (never enlarged). */
export function scaledSize(w: number, h: number, maxSide: number): { w: number; h: number } {
  const s = Math.min(1, maxSide / Math.max(w, h));
  return { w: Math.max(1, Math.round(w * s)), h: Math.max(1, Math.round(h * s)) };
}

/** Whether an image of this size and estimated weight needs no re-encoding for intake. */
export function fitsIntake(w: number, h: number, bytes: number): boolean {
  return Math.max(w, h) <= INTAKE_MAX_SIDE && bytes <= INTAKE_MAX_BYTES;
}

const EXT_OF_TYPE: Record<string, string> = {
  'image/png': 'png',
  'image/jpeg': 'jpg',
  'image/gif': 'gif',
  'image/webp': 'webp',
  'image/svg+xml': 'svg',
  'image/avif': 'avif',
  'image/bmp': 'bmp',
};

/**
 * A usable file name for a pasted file: its own name, with characters the
 * host refuses in a segment replaced; "image.<ext>" when it has none.
 */
export function intakeName(name: string, mediaType: string): string {
  const cleaned = name.replace(/[/\\\0]/g, '-').trim();
  if (cleaned !== '' && cleaned !== '.' && cleaned !== '..') return cleaned;
  return 'image.' + (EXT_OF_TYPE[mediaType] ?? 'png');
}

/**
 * `name` if no taken name equals it (ignoring case, as macOS does), else the
 * first free "stem-N.ext" with N from 2.
 */
export function freeImageName(name: string, taken: Iterable<string>): string {
  const lower = new Set<string>();
  for (const t of taken) lower.add(t.toLowerCase());
  if (!lower.has(name.toLowerCase())) return name;
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const ext = dot > 0 ? name.slice(dot) : '';
  for (let n = 2; ; n++) {
    const candidate = `${stem}-${n}${ext}`;
    if (!lower.has(candidate.toLowerCase())) return candidate;
  }
}
