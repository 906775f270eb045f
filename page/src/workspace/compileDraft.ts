// The open draft compiled for leaving the app (copy, push, long image): as
// the preview shows it, its workspace images read now as data.
import type { ImageInfo } from '../common/imageAddress';
import { compile, compileWithImageData, type CompileOptions, type RenderedArticle } from '../render';
import { densityScale } from '../themes';
import { currentTheme } from '../themes/customThemes';
import { customThemes } from './customThemes';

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
export function compileForExport(source: ArticleSource, options: CompileOptions = {}): Promise<RenderedArticle> {
  const { prefs } = source;
  const theme = currentTheme(prefs.themeId, customThemes().getSnapshot().themes);
  return compileWithImageData(source.images, source.readImage, (images) =>
    compile(source.content, theme, images, densityScale(prefs.densityId), {
      linkFootnotes: prefs.linkFootnotes,
      ...options,
    }),
  );
}
