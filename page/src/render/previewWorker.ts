// The preview's compile away from the page's main thread: the messages a
// worker answers, and the handler that answers them. It holds the theme and
// the image names between compiles; an image's value (whatever the page maps
// names to) is asked for only when an article refers to that image.
import type { DensityScale, Theme } from '../themes';
import { loadHighlighter } from './highlight';
import { loadMath, takeMathWanted } from './math';
import { takeDiagramsWanted } from './diagram';
import { buildPreview, type PreviewBuild } from './previewBuild';

export type ToWorker =
  | {
      type: 'compile';
      seq: number;
      text: string;
      /** Sent when it changed since the last compile. */
      theme?: Theme;
      scale: DensityScale | null;
      linkFootnotes: boolean;
      keepTitle: boolean;
    }
  /** The image names (when they changed) and the values asked for or changed. */
  | { type: 'images'; names: string[] | null; values: [string, string][] }
  | { type: 'highlight' };

export type FromWorker =
  | { type: 'built'; seq: number; build: PreviewBuild }
  /** The compile met images whose values the worker does not hold yet. */
  | { type: 'need'; seq: number; names: string[] }
  | { type: 'highlighted'; ok: boolean }
  /** Formulas can be drawn now: the same inputs compile differently. */
  | { type: 'math'; ok: boolean }
  /** Diagrams the compile met that the page has not drawn yet. */
  | { type: 'diagrams'; sources: string[] }
  | { type: 'failed'; seq: number; message: string };

export function createPreviewWorker(post: (message: FromWorker) => void): (message: ToWorker) => void {
  let theme: Theme | undefined;
  const values = new Map<string, string>();
  const missing = new Set<string>();
  let images: Record<string, string> = {};

  // Every known name is a key; reading one whose value is not here notes it.
  function setNames(names: readonly string[]): void {
    const next: Record<string, string> = {};
    for (const name of names) {
      Object.defineProperty(next, name, {
        enumerable: true,
        get() {
          const value = values.get(name);
          if (value === undefined) missing.add(name);
          return value ?? '';
        },
      });
    }
    for (const name of [...values.keys()]) if (!Object.hasOwn(next, name)) values.delete(name);
    images = next;
  }

  return (message) => {
    switch (message.type) {
      case 'images':
        for (const [name, value] of message.values) values.set(name, value);
        if (message.names) setNames(message.names);
        return;
      case 'highlight':
        void loadHighlighter().then((ok) => post({ type: 'highlighted', ok }));
        return;
      case 'compile': {
        if (message.theme) theme = message.theme;
        missing.clear();
        try {
          const build = buildPreview(message.text, theme, images, message.scale, {
            linkFootnotes: message.linkFootnotes,
            keepTitle: message.keepTitle,
          });
          if (missing.size > 0) post({ type: 'need', seq: message.seq, names: [...missing] });
          else post({ type: 'built', seq: message.seq, build });
          if (takeMathWanted()) void loadMath().then((ok) => post({ type: 'math', ok }));
          const sources = takeDiagramsWanted();
          if (sources.length > 0) post({ type: 'diagrams', sources });
        } catch (err) {
          post({ type: 'failed', seq: message.seq, message: String(err) });
        }
        return;
      }
    }
  };
}
