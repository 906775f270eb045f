// The toolbar's "长图": the open draft as the preview shows it, drawn into one
// tall PNG and saved where the author picks.
import { saveAs } from '../platform/appConfig';
import { errorText } from '../platform/bridge';
import type { ArticleContext } from '../shell/features';
import { showStatus } from '../platform/status';
import { densityScale } from '../themes';
import { currentTheme, customThemes } from '../themes/customThemes';
import { inlineRemoteImages } from '../render/copyImages';
import { buildImageMap, compile, loadHighlighter, stripPreviewMarkers } from '../render/index';
import { cleanFileName, renderLongImage } from './longImage';

export const LONG_IMAGE_AUTHOR = 'PellEditor';

let running = false;

export async function exportLongImage(ctx: ArticleContext): Promise<void> {
  if (running) return;
  running = true;
  try {
    const { state, draft } = ctx;
    const prefs = state.prefs;
    await loadHighlighter();
    const theme = currentTheme(prefs.themeId, customThemes.getSnapshot().themes);
    const article = compile(draft?.content ?? '', theme, buildImageMap(state.images), densityScale(prefs.densityId), {
      linkFootnotes: prefs.linkFootnotes,
    });
    // A canvas that drew a remote image cannot be exported: every image becomes a data URL first.
    const inlined = await inlineRemoteImages(stripPreviewMarkers(article.body), undefined, {
      includeWechatHosts: true,
    });
    const picture = await renderLongImage(inlined.html, theme, LONG_IMAGE_AUTHOR);
    const name = (draft ? cleanFileName(draft.name) : '长图') + '.png';
    const saved = await saveAs(name, picture.png, [{ name: 'PNG 图片', extensions: ['png'] }]);
    if (saved) showStatus('长图已导出');
  } catch (err) {
    console.warn('长图导出失败', err);
    const message = err instanceof Error || typeof err === 'string' ? errorText(err) : '';
    showStatus(message || '长图导出失败');
  } finally {
    running = false;
  }
}
