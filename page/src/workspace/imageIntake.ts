// Image intake: brings pasted or dropped images down to article size before
// they are stored, and fits images under an upload limit for publishing.
// The decisions are written against a small codec so they run in Node; the
// web view's decoder and canvas are the default codec.
import { errorCode } from '../platform/bridge';
import {
  INTAKE_MAX_BYTES,
  JPEG_LADDER,
  dataUrlMediaType,
  estimateDataUrlBytes,
  fitsIntake,
  freeImageName,
  intakeName,
  intakeSteps,
  scaledSize,
} from './imageMath';

export interface IntakeFile {
  name: string;
  type: string;
}

export interface DecodedImage {
  width: number;
  height: number;
}

export interface ImageDecoder<I extends DecodedImage = DecodedImage> {
  decode(dataUrl: string): Promise<I>;
  scale(image: I, maxSide: number, mediaType: string, quality: number | undefined): string;
}

export interface ImageCodec<
  F extends IntakeFile = IntakeFile,
  I extends DecodedImage = DecodedImage,
> extends ImageDecoder<I> {
  read(file: F): Promise<string>;
}

function message(err: unknown, fallback: string): string {
  if (typeof err === 'string' && err) return err;
  if (err instanceof Error && err.message) return err.message;
  return fallback;
}

// ---- the web view's codec --------------------------------------------------

/** Draws the image with its longer side at most maxSide and encodes the canvas. */
export function scaleImage(image: HTMLImageElement, maxSide: number, mediaType: string, quality?: number): string {
  const { w, h } = scaledSize(image.naturalWidth, image.naturalHeight, maxSide);
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('无法创建画布');
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(image, 0, 0, w, h);
  return canvas.toDataURL(mediaType, quality);
}

function readFileAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      if (typeof reader.result === 'string') resolve(reader.result);
      else reject(new Error('图片读取失败'));
    };
    reader.onerror = () => reject(new Error(reader.error?.message || '图片读取失败'));
    reader.readAsDataURL(file);
  });
}

interface WebImage extends DecodedImage {
  el: HTMLImageElement;
}

function decodeDataUrl(dataUrl: string): Promise<WebImage> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => {
      if (!img.naturalWidth || !img.naturalHeight) reject(new Error('图片解码失败'));
      else resolve({ el: img, width: img.naturalWidth, height: img.naturalHeight });
    };
    img.onerror = () => reject(new Error('图片解码失败'));
    img.src = dataUrl;
  });
}

export const webCodec: ImageCodec<File, WebImage> = {
  read: readFileAsDataUrl,
  decode: decodeDataUrl,
  scale: (image, maxSide, mediaType, quality) => scaleImage(image.el, maxSide, mediaType, quality),
};

// ---- decisions ---------------------------------------------------------------

/** The data URI to store for one image file; rejects with a message. */
export async function prepareImageWith<F extends IntakeFile, I extends DecodedImage>(
  codec: ImageCodec<F, I>,
  file: F,
): Promise<string> {
  let dataUrl: string;
  try {
    dataUrl = await codec.read(file);
  } catch (err) {
    throw message(err, '图片读取失败');
  }
  // An animation survives only untouched.
  if (file.type === 'image/gif') return dataUrl;
  let image: I;
  try {
    image = await codec.decode(dataUrl);
  } catch {
    throw '图片解码失败';
  }
  if (fitsIntake(image.width, image.height, estimateDataUrlBytes(dataUrl))) return dataUrl;
  let last = dataUrl;
  for (const step of intakeSteps(file.type)) {
    try {
      last = codec.scale(image, step.maxSide, step.mediaType, step.quality);
    } catch (err) {
      throw message(err, '无法创建画布');
    }
    if (estimateDataUrlBytes(last) <= INTAKE_MAX_BYTES) return last;
  }
  return last;
}

export function prepareImage(file: File): Promise<string> {
  return prepareImageWith(webCodec, file);
}

export interface IntakeResult {
  /** The names the images were stored under (or tried to be), in file order. */
  names: string[];
  failures: string[];
}

/**
 * Names handed out for images being written. A name is reserved the moment it
 * is chosen, before the write, so two pastes in quick succession never pick
 * the same one; the workspace's image list only learns a name after its
 * write. A name is given back only when its write failed for another reason
 * than the name being taken.
 */
export class NameReservations {
  private readonly held = new Set<string>();

  /** A free name for `wanted` beside `taken`, reserved at once. */
  reserve(wanted: string, taken: Iterable<string>): string {
    const name = freeImageName(wanted, [...taken, ...this.held]);
    this.held.add(name.toLowerCase());
    return name;
  }

  release(name: string): void {
    this.held.delete(name.toLowerCase());
  }

  has(name: string): boolean {
    return this.held.has(name.toLowerCase());
  }
}

/** The page-wide reservations: every editor of this window shares them. */
export const imageNameReservations = new NameReservations();

/** The host refuses to replace an existing image unless asked to. */
export function isNameTakenError(err: unknown): boolean {
  return errorCode(err) === 'exists';
}

/** Attempts at a fresh name after the host refused one as taken. */
const MAX_NAME_ATTEMPTS = 50;

export interface IntakeOptions {
  /** Base names already in the workspace. */
  taken?: Iterable<string>;
  reservations?: NameReservations;
  /** A save failed for another reason than a taken name. */
  onSaveFailed?(name: string, err: unknown): void;
}

/**
 * Prepares each file in order and hands it to `onAddImage`; the next file is
 * prepared while the previous one is being saved. Each name is reserved when
 * it is chosen, so it replaces neither an image already in the workspace, one
 * stored earlier in the same batch, nor one another paste is writing. When
 * the host refuses a name as taken, the next free name is tried. Resolves
 * once every save has settled, with the names actually stored.
 */
export async function intakeImagesWith<F extends IntakeFile, I extends DecodedImage>(
  codec: ImageCodec<F, I>,
  files: readonly F[],
  onAddImage: (name: string, dataUrl: string) => unknown,
  options: IntakeOptions = {},
): Promise<IntakeResult> {
  const taken = [...(options.taken ?? [])];
  const reservations = options.reservations ?? imageNameReservations;
  const saves: Promise<string>[] = [];
  const failures: string[] = [];
  const save = async (wanted: string, dataUrl: string): Promise<string> => {
    let name = reservations.reserve(wanted, taken);
    for (let attempt = 1; ; attempt++) {
      try {
        await onAddImage(name, dataUrl);
        return name;
      } catch (err) {
        if (isNameTakenError(err) && attempt < MAX_NAME_ATTEMPTS) {
          // Stays reserved: a file of that name exists.
          name = reservations.reserve(wanted, taken);
          continue;
        }
        if (!isNameTakenError(err)) reservations.release(name);
        options.onSaveFailed?.(name, err);
        return name;
      }
    }
  };
  for (const file of files) {
    let dataUrl: string;
    try {
      dataUrl = await prepareImageWith(codec, file);
    } catch (err) {
      console.warn('图片处理失败', file.name, message(err, '图片处理失败'));
      failures.push(file.name);
      continue;
    }
    saves.push(save(intakeName(file.name, file.type), dataUrl));
  }
  return { names: await Promise.all(saves), failures };
}

export function intakeImages(
  files: readonly File[],
  onAddImage: (name: string, dataUrl: string) => unknown,
  options: IntakeOptions = {},
): Promise<IntakeResult> {
  return intakeImagesWith(webCodec, files, onAddImage, options);
}

/** A JPEG or PNG data URI whose estimated size is within `limit` where the ladder allows. */
export async function fitImageUnderWith<I extends DecodedImage>(
  codec: ImageDecoder<I>,
  dataUri: string,
  limit: number,
): Promise<string> {
  const type = dataUrlMediaType(dataUri);
  const bytes = estimateDataUrlBytes(dataUri);
  if ((type === 'image/jpeg' || type === 'image/png') && bytes <= limit) return dataUri;
  let image: I;
  try {
    image = await codec.decode(dataUri);
  } catch {
    throw '图片解码失败';
  }
  if (bytes <= limit) return codec.scale(image, Math.max(image.width, image.height), 'image/jpeg', 0.92);
  for (const step of JPEG_LADDER) {
    const out = codec.scale(image, step.maxSide, step.mediaType, step.quality);
    if (estimateDataUrlBytes(out) <= limit) return out;
  }
  return codec.scale(image, 900, 'image/jpeg', 0.7);
}

export function fitImageUnder(dataUri: string, limit: number): Promise<string> {
  return fitImageUnderWith(webCodec, dataUri, limit);
}

/** Natural size and estimated bytes of a data URI image. */
export async function measureImage(dataUri: string): Promise<{ w: number; h: number; bytes: number }> {
  const image = await decodeDataUrl(dataUri);
  return { w: image.width, h: image.height, bytes: estimateDataUrlBytes(dataUri) };
}
