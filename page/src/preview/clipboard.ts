// Puts a compiled article on the clipboard: through the host in the shell,
// else the web view's asynchronous clipboard or its copy command.
import { clipboardPayload, type ClipboardPayload } from '../render/copy';

/** The web view's copy command on an off-screen editable copy of the HTML. */
export function copyWithCommand(html: string): boolean {
  const holder = document.createElement('div');
  holder.contentEditable = 'true';
  holder.setAttribute('aria-hidden', 'true');
  holder.style.position = 'fixed';
  holder.style.left = '-9999px';
  holder.style.top = '0';
  holder.innerHTML = html;
  document.body.appendChild(holder);
  const selection = window.getSelection();
  let ok: boolean;
  try {
    const range = document.createRange();
    range.selectNodeContents(holder);
    selection?.removeAllRanges();
    selection?.addRange(range);
    ok = document.execCommand('copy');
  } catch {
    ok = false;
  } finally {
    selection?.removeAllRanges();
    holder.remove();
  }
  return ok;
}

/**
 * Puts an article on the clipboard as HTML plus plain text. The HTML may still
 * be coming: the clipboard write starts at once (inside the click's user
 * gesture) and takes the content when it is ready. Falls back to the copy
 * command when the asynchronous clipboard is missing or refuses.
 */
export function writeArticleToClipboard(
  source: string | Promise<string>,
  hostWrite?: HostClipboardWrite,
): Promise<boolean> {
  const payload = Promise.resolve(source).then(clipboardPayload);
  if (hostWrite) return writeThroughHost(payload, hostWrite);
  let primary: Promise<void> | null = null;
  try {
    if (typeof navigator !== 'undefined' && navigator.clipboard?.write && typeof ClipboardItem === 'function') {
      const item = new ClipboardItem({
        'text/html': payload.then((p) => new Blob([p.html], { type: 'text/html' })),
        'text/plain': payload.then((p) => new Blob([p.text], { type: 'text/plain' })),
      });
      primary = navigator.clipboard.write([item]);
      primary.catch(() => {});
    }
  } catch {
    primary = null;
  }
  return (async () => {
    const p = await payload;
    if (primary) {
      try {
        await primary;
        return true;
      } catch (err) {
        console.warn('异步剪贴板写入失败，改用复制命令', err);
      }
    }
    return copyWithCommand(p.html);
  })();
}

/** The host's clipboard write (in the shell); rejects when it fails. */
export type HostClipboardWrite = (payload: ClipboardPayload) => Promise<unknown>;

/**
 * In the shell the host writes the clipboard: it keeps the page's bytes (the
 * web view's clipboard re-serialises HTML with computed pixel widths) and needs
 * no user gesture.
 */
async function writeThroughHost(payload: Promise<ClipboardPayload>, hostWrite: HostClipboardWrite): Promise<boolean> {
  const p = await payload;
  try {
    await hostWrite(p);
    return true;
  } catch (err) {
    console.warn('剪贴板写入失败，改用复制命令', err);
    return copyWithCommand(p.html);
  }
}
