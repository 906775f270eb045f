// Image facts without a decoder: the command line reads sizes from the file
// headers and sends JPEG and PNG under the upload limit unchanged, as the
// window does; anything the window would re-encode is refused with a reason.
import { base64ToBytes } from '../common/base64';
import { dataUrlMediaType, estimateDataUrlBytes } from '../workspace/imageMath';
import type { ImageSize } from '../wechat/deps';

function bytesOf(dataUrl: string): Uint8Array {
  const comma = dataUrl.indexOf(',');
  return base64ToBytes(dataUrl.slice(comma + 1));
}

const u16be = (b: Uint8Array, at: number) => (b[at] << 8) | b[at + 1];
const u16le = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8);
const u24le = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8) | (b[at + 2] << 16);
const u32be = (b: Uint8Array, at: number) => ((b[at] << 24) >>> 0) + ((b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]);

/** Width and height from a PNG, JPEG, GIF or WebP header, or null. */
export function headerSize(b: Uint8Array): { w: number; h: number } | null {
  if (b.length >= 24 && b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47)
    return { w: u32be(b, 16), h: u32be(b, 20) };
  if (b.length >= 10 && b[0] === 0x47 && b[1] === 0x49 && b[2] === 0x46) return { w: u16le(b, 6), h: u16le(b, 8) };
  if (b.length >= 30 && String.fromCharCode(...b.subarray(8, 12)) === 'WEBP') {
    const kind = String.fromCharCode(...b.subarray(12, 16));
    if (kind === 'VP8 ') return { w: u16le(b, 26) & 0x3fff, h: u16le(b, 28) & 0x3fff };
    if (kind === 'VP8L') {
      const bits = b[21] | (b[22] << 8) | (b[23] << 16) | (b[24] << 24);
      return { w: (bits & 0x3fff) + 1, h: ((bits >> 14) & 0x3fff) + 1 };
    }
    if (kind === 'VP8X') return { w: u24le(b, 24) + 1, h: u24le(b, 27) + 1 };
  }
  if (b.length >= 4 && b[0] === 0xff && b[1] === 0xd8) {
    let at = 2;
    while (at + 9 < b.length) {
      if (b[at] !== 0xff) return null;
      const marker = b[at + 1];
      const length = u16be(b, at + 2);
      const sof = marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
      if (sof) return { w: u16be(b, at + 7), h: u16be(b, at + 5) };
      at += 2 + length;
    }
  }
  return null;
}

export function measureHeader(dataUrl: string): ImageSize {
  const size = headerSize(bytesOf(dataUrl));
  if (!size) throw new Error('读不出图片尺寸');
  return { ...size, bytes: estimateDataUrlBytes(dataUrl) };
}

/** The upload fit of the window for what needs no re-encoding; a clear refusal otherwise. */
export async function fitWithinLimit(dataUrl: string, limit: number): Promise<string> {
  const type = dataUrlMediaType(dataUrl);
  const bytes = estimateDataUrlBytes(dataUrl);
  if ((type === 'image/jpeg' || type === 'image/png') && bytes <= limit) return dataUrl;
  throw new Error(
    '命令行不转换图片：这张是 ' +
      (type || '未知类型') +
      '，' +
      Math.round(bytes / 1024) +
      'KB；微信接口要 ' +
      Math.round(limit / 1024 / 1024) +
      'MB 以内的 JPEG 或 PNG。请换成这样的图，或在窗口里推送（窗口会自动转换）',
  );
}
