// Page-wide behaviours: external links open in the system browser, the web
// view's own context menu only where text is edited or selected, and native
// confirmation boxes.
import { errorText, invoke } from './bridge';

const WEB = /^https?:\/\//i;

export function openExternal(url: string): void {
  if (!WEB.test(url)) return;
  invoke('plugin:opener|open_url', { url }).catch((err) => console.warn('打不开外部链接', url, errorText(err)));
}

export async function confirmAction(message: string, okLabel = '删除'): Promise<boolean> {
  try {
    return (
      (await invoke<boolean>('plugin:dialog|confirm', {
        message,
        title: 'PellEditor',
        kind: 'warning',
        okLabel,
        cancelLabel: '取消',
      })) === true
    );
  } catch {
    return false;
  }
}

export function installLinkHandler(doc: Document = document): void {
  doc.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const target = event.target as Element | null;
    const link = target?.closest?.('a[href]') as HTMLAnchorElement | null;
    if (!link) return;
    const href = link.href;
    if (WEB.test(href)) {
      event.preventDefault();
      openExternal(href);
    }
  });
}

function editable(el: Element | null): boolean {
  if (!el) return false;
  if (el.closest('input, textarea, [contenteditable=""], [contenteditable="true"], .cm-content')) return true;
  return (el as HTMLElement).isContentEditable === true;
}

export function installContextMenuRule(doc: Document = document): void {
  doc.addEventListener('contextmenu', (event) => {
    if (event.defaultPrevented) return;
    const selection = doc.getSelection?.();
    if (selection && selection.toString().length > 0) return;
    if (editable(event.target as Element | null)) return;
    event.preventDefault();
  });
}
