// The open draft compiled as the preview shows it (theme, density, footnotes):
// the one compile behind copy, push and the long image.
import { addressMap, type ImageInfo } from '../common/imageAddress';
import {
  buildImageMap,
  compile,
  compileWithImageData,
  loadHighlighter,
  type CompileOptions,
  type ImageMap,
  type RenderedArticle,
} from '../render';
import { densityScale, type Theme } from '../themes';
import { currentTheme } from '../themes/customThemes';
import { customThemes } from './customThemes';

/** What of a window's article context the compile reads. */
export interface OpenDraft {
  store: { readImage(path: string): Promise<string> };
  state: {
    prefs: { themeId: string; densityId: string; linkFootnotes: boolean };
    images: Readonly<Record<string, ImageInfo>>;
  };
  draft: { content: string } | null;
}

export interface CompiledDraft {
  article: RenderedArticle;
  theme: Theme;
}

function draftCompiler(ctx: OpenDraft, options: CompileOptions) {
  const { prefs } = ctx.state;
  const theme = currentTheme(prefs.themeId, customThemes().getSnapshot().themes);
  const content = ctx.draft?.content ?? '';
  const compileWith = (images: ImageMap): RenderedArticle =>
    compile(content, theme, images, densityScale(prefs.densityId), { linkFootnotes: prefs.linkFootnotes, ...options });
  return { theme, compileWith };
}

/**
 * The open draft as it leaves the app: code highlighted, and only the
 * workspace images it shows read now and carried as data.
 */
export async function compileOpenDraft(ctx: OpenDraft, options: CompileOptions = {}): Promise<CompiledDraft> {
  await loadHighlighter();
  const { theme, compileWith } = draftCompiler(ctx, options);
  const article = await compileWithImageData(ctx.state.images, (path) => ctx.store.readImage(path), compileWith);
  return { article, theme };
}

/** The open draft at once, its images as the window's addresses (for what the text says, such as its title). */
export function compileOpenDraftNow(ctx: OpenDraft): RenderedArticle {
  return draftCompiler(ctx, {}).compileWith(buildImageMap(addressMap(ctx.state.images)));
}
