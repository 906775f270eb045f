// The toolbar's "复制正文": compile the open draft as the preview shows it,
// embed remote images and put the article on the clipboard.
import { errorText, inShell, invoke } from '../platform/bridge';
import type { ArticleContext } from '../frame/features';
import { shortcut } from '../platform/platform';
import { showStatus } from '../platform/status';
import { inlineRemoteImages } from '../platform/remoteImages';
import type { ClipboardPayload } from '../render/copy';
import { writeArticleToClipboard } from './clipboard';
import { REMOTE_LIMIT_MB } from './missingImage';
import { stripPreviewMarkers } from '../render/index';
import { compileOpenDraft } from '../workspace/compileDraft';

let running = false;

export function successMessage(failed: number, tooLarge = 0): string {
  let message = '已复制，去公众号 ' + shortcut('V') + ' 粘贴';
  const notFetched = failed - tooLarge;
  if (tooLarge > 0 && notFetched > 0)
    message += '（' + failed + ' 张外链图没抓到，其中 ' + tooLarge + ' 张超过 ' + REMOTE_LIMIT_MB + ' MB，仍是外链）';
  else if (tooLarge > 0) message += '（' + tooLarge + ' 张外链图超过 ' + REMOTE_LIMIT_MB + ' MB，没有抓取，仍是外链）';
  else if (failed > 0) message += '（' + failed + ' 张外链图没抓到，仍是外链）';
  return message;
}

export async function copyArticle(ctx: ArticleContext): Promise<void> {
  if (running) return;
  running = true;
  try {
    let failed = 0;
    let tooLarge = 0;
    const html = (async () => {
      // Only this article's images are read, now.
      const { article } = await compileOpenDraft(ctx, { previewMarkers: false });
      const inlined = await inlineRemoteImages(stripPreviewMarkers(article.html), (done, total) =>
        showStatus('正在抓取外链图 ' + done + '/' + total + '…'),
      );
      failed = inlined.failed;
      tooLarge = inlined.tooLarge.length;
      return inlined.html;
    })();
    // In the shell the host writes the clipboard with the page's exact bytes.
    const hostWrite = inShell()
      ? (p: ClipboardPayload) => invoke('clipboard_write_html', { html: p.html, text: p.text })
      : undefined;
    // Started before any await so the clipboard write keeps the click's gesture.
    const ok = await writeArticleToClipboard(html, hostWrite);
    showStatus(ok ? successMessage(failed, tooLarge) : '复制失败');
  } catch (err) {
    console.warn('复制失败', err);
    const message = err instanceof Error || typeof err === 'string' ? errorText(err) : '';
    showStatus(message || '复制失败');
  } finally {
    running = false;
  }
}
