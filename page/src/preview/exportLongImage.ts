// The toolbar's "长图": the open draft as the preview shows it, drawn into one
// tall PNG and saved where the author picks.
import { saveAs } from '../platform/appConfig';
import { errorText } from '../platform/bridge';
import type { ArticleContext } from '../frame/features';
import { showStatus } from '../platform/status';
import { inlineRemoteImages } from '../platform/remoteImages';
import { isRemoteImage } from '../common/imageHosts';
import { stripPreviewMarkers } from '../render/index';
import { compileOpenDraft } from '../workspace/compileDraft';
import { cleanFileName, renderLongImage } from './longImage';
import { NOT_LOADED_TEXT, TOO_LARGE_TEXT } from './missingImage';

export const LONG_IMAGE_AUTHOR = 'PellEditor';

let running = false;

/** What the status line says once the picture is saved. */
export function exportedMessage(missing: readonly string[]): string {
  if (missing.length === 0) return '长图已导出';
  const names = missing.filter((n) => n !== '图片');
  return (
    '长图已导出，但有 ' +
    missing.length +
    ' 张图片加载不了' +
    (names.length > 0 ? '（' + names.slice(0, 3).join('、') + (names.length > 3 ? '…' : '') + '）' : '') +
    '，图中已注明'
  );
}

/** Remote addresses still in the body after inlining: they could not be fetched. */
function remoteSources(html: string): string[] {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  return Array.from(doc.querySelectorAll('img'))
    .map((img) => img.getAttribute('src') ?? '')
    .filter(isRemoteImage);
}

export async function exportLongImage(ctx: ArticleContext): Promise<void> {
  if (running) return;
  running = true;
  try {
    const { draft } = ctx;
    // Only this article's workspace images are read, now.
    const { article, theme } = await compileOpenDraft(ctx);
    // A canvas that drew a remote image cannot be exported: every image becomes
    // a data URL first; one that cannot be fetched (or is over the cap) gets a note.
    const inlined = await inlineRemoteImages(stripPreviewMarkers(article.body), undefined, {
      includeWechatHosts: true,
    });
    const missing = new Map<string, string>();
    for (const src of remoteSources(inlined.html)) missing.set(src, NOT_LOADED_TEXT);
    for (const src of inlined.tooLarge) missing.set(src, TOO_LARGE_TEXT);
    const picture = await renderLongImage(inlined.html, theme, LONG_IMAGE_AUTHOR, { missing });
    const name = (draft ? cleanFileName(draft.name) : '长图') + '.png';
    const saved = await saveAs(name, picture.png, [{ name: 'PNG 图片', extensions: ['png'] }]);
    if (saved) showStatus(exportedMessage(picture.missing));
  } catch (err) {
    console.warn('长图导出失败', err);
    const message = err instanceof Error || typeof err === 'string' ? errorText(err) : '';
    showStatus(message || '长图导出失败');
  } finally {
    running = false;
  }
}
