// The bytes of an article's workspace images, only where they must leave the
// app (copy, push, long image): read at that moment, only the images the
// article shows, and carried as data URLs exactly as when every image was
// held as data.
import { addressMap, workspaceAddressesIn, type ImageInfo } from '../platform/imageAddress';
import { densityScale } from '../themes';
import { currentTheme, customThemes } from '../themes/customThemes';
import { compile } from './compiler';
import type { CompileOptions, ImageMap, RenderedArticle } from './compile/types';
import { buildImageMap } from './images';
import { loadMath, mathReady, takeMathWanted } from './math';
import { takeDiagramsWanted, type DiagramRasteriser } from './diagram';

const MAY_HOLD_MATH = /\$|^[ \t]*(?:`{3,}|~{3,})[ \t]*math/m;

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

/** The open draft and what it is compiled with. */
export interface ArticleSource {
  content: string;
  prefs: { themeId: string; densityId: string; linkFootnotes: boolean };
  images: Readonly<Record<string, ImageInfo>>;
  readImage(path: string): Promise<string>;
}

/** The source of the open draft of a window's article context. */
export function articleSource(ctx: {
  store: { readImage(path: string): Promise<string> };
  state: { prefs: ArticleSource['prefs']; images: ArticleSource['images'] };
  draft: { content: string } | null;
}): ArticleSource {
  return {
    content: ctx.draft?.content ?? '',
    prefs: ctx.state.prefs,
    images: ctx.state.images,
    readImage: (path) => ctx.store.readImage(path),
  };
}

/** The draft compiled as the preview shows it (theme, density, footnotes), its workspace images as data. */
export async function compileForExport(
  source: ArticleSource,
  options: CompileOptions = {},
  rasterise?: DiagramRasteriser,
): Promise<RenderedArticle> {
  const { prefs } = source;
  const theme = currentTheme(prefs.themeId, customThemes.getSnapshot().themes);
  let diagrams: Record<string, string> = {};
  const compileWith = (images: ImageMap) =>
    compile(source.content, theme, { ...images, ...diagrams }, densityScale(prefs.densityId), {
      linkFootnotes: prefs.linkFootnotes,
      ...options,
    });
  // Formulas and diagrams leave the app drawn: when a trial compile meets
  // one, MathJax is loaded and the diagrams drawn before the real compile.
  const mayHoldMath = !mathReady() && MAY_HOLD_MATH.test(source.content);
  if (mayHoldMath || (rasterise && source.content.includes('mermaid'))) {
    takeMathWanted();
    takeDiagramsWanted();
    compileWith({});
    if (takeMathWanted()) await loadMath();
    const sources = takeDiagramsWanted();
    if (rasterise && sources.length > 0) diagrams = await rasterise(sources, theme);
  }
  return compileWithImageData(source.images, source.readImage, compileWith);
}
