// The bytes of an article's workspace images, only where they must leave the
// app (copy, push, long image): read at that moment, only the images the
// article shows, and carried as data URLs exactly as when every image was
// held as data.
import { addressMap, workspaceAddressesIn, type ImageInfo } from '../common/imageAddress';
import type { ImageMap, RenderedArticle } from './compile/types';
import { buildImageMap } from './images';

/**
 * Compiles with addresses to learn which images the article shows, reads
 * those, and compiles again with their data. An image that cannot be read is
 * left out, so the article shows the missing-image note where it stood (as an
 * unreadable file always did), never an address that means nothing outside.
 */
export async function compileWithImageData(
  index: Readonly<Record<string, ImageInfo>>,
  read: (path: string) => Promise<string>,
  compileWith: (images: ImageMap) => RenderedArticle,
): Promise<RenderedArticle> {
  const addresses = addressMap(index);
  const pathOf = new Map(Object.entries(addresses).map(([path, address]) => [address, path]));
  const data: Record<string, string> = { ...addresses };
  let article = compileWith(buildImageMap(data));
  // A left-out image can let a reference fall through to another file of the
  // same name, hence the loop; each round turns at least one address into data
  // or drops it.
  for (let round = 0; round <= pathOf.size; round++) {
    const pending = workspaceAddressesIn(article.html).filter((address) => pathOf.has(address));
    if (pending.length === 0) break;
    await Promise.all(
      pending.map(async (address) => {
        const path = pathOf.get(address)!;
        pathOf.delete(address);
        try {
          data[path] = await read(path);
        } catch (err) {
          console.warn('读不了图片', path, err);
          delete data[path];
        }
      }),
    );
    article = compileWith(buildImageMap(data));
  }
  return article;
}
