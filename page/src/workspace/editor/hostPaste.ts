// Pasted images the web view does not hand over: WebKitGTK delivers a paste of
// image data (or of a copied image file) without items or files, so the
// editor asks the host for the clipboard's image instead.

export interface HostImage {
  name: string;
  type: string;
  /** Base64 of the image bytes. */
  data: string;
}

const IMAGE_EXT = /\.(png|jpe?g|gif|webp|bmp)$/i;

/**
 * Whether a paste whose event carried no image may still hold one the host
 * can read: it carried no text at all, or only a list of image files (what
 * file managers offer as text next to the copied files).
 */
export function mayHoldHostImage(text: string): boolean {
  const lines = text
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== '');
  if (lines.length === 0) return true;
  return lines.every((l) => (l.startsWith('file://') || l.startsWith('/')) && IMAGE_EXT.test(l));
}

/** The host's image as a file for image intake. */
export function fileFromHostImage(image: HostImage): File {
  const binary = atob(image.data);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return new File([bytes], image.name, { type: image.type });
}

export function isHostImage(value: unknown): value is HostImage {
  if (!value || typeof value !== 'object') return false;
  const v = value as Record<string, unknown>;
  return (
    typeof v.name === 'string' &&
    v.name !== '' &&
    typeof v.type === 'string' &&
    v.type.startsWith('image/') &&
    typeof v.data === 'string'
  );
}
