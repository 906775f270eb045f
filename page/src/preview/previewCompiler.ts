// Compiles the preview away from the keystroke: in a worker, one compile at a
// time, always of the newest inputs; a change that arrives during a compile is
// picked up when it ends. Without a worker (tests, a failed start) the same
// build runs on the page in a task of its own.
import type { DensityScale, Theme } from '../themes';
import type { ImageMap } from '../render/compiler';
import { loadHighlighter } from '../render/highlight';
import { loadMath, takeMathWanted } from '../render/math';
import { takeDiagramsWanted } from '../render/diagram';
import { drawDiagrams, withDrawnDiagrams } from '../workspace/diagrams';
import { buildPreview, type PreviewBuild } from '../render/previewBuild';
import type { FromWorker, ToWorker } from '../render/previewWorker';

export interface PreviewInput {
  text: string;
  theme: Theme;
  images: ImageMap;
  scale: DensityScale | null;
  linkFootnotes: boolean;
  keepTitle: boolean;
}

export interface PreviewCompiler {
  /** Compiles the newest inputs soon, unless they are what was compiled last. */
  request(): void;
  /** Compiles on the page, now (the first frame shows the article). */
  buildNow(): PreviewBuild;
  /** Starts the worker and loads code highlighting there; compiles again once it is ready. */
  start(): void;
  dispose(): void;
}

type WorkerLike = Pick<Worker, 'postMessage' | 'terminate' | 'addEventListener'>;

function defaultWorker(): WorkerLike | null {
  if (typeof Worker === 'undefined') return null;
  try {
    return new Worker(new URL('./compile.worker.ts', import.meta.url), { type: 'module' });
  } catch (err) {
    console.warn('预览编译线程没能启动，改在页面上编译', err);
    return null;
  }
}

function sameInput(a: PreviewInput, b: PreviewInput): boolean {
  return (
    a.text === b.text &&
    a.theme === b.theme &&
    a.images === b.images &&
    a.scale === b.scale &&
    a.linkFootnotes === b.linkFootnotes &&
    a.keepTitle === b.keepTitle
  );
}

/** The diagrams of the last compile that were not drawn yet: draw them, then compile again. */
function drawWanted(sources: readonly string[], theme: Theme, redraw: () => void): void {
  if (sources.length > 0) void drawDiagrams(sources, theme).then(redraw);
}

function buildOf(input: PreviewInput, onMath: () => void): PreviewBuild {
  const build = buildPreview(input.text, input.theme, input.images, input.scale, {
    linkFootnotes: input.linkFootnotes,
    keepTitle: input.keepTitle,
  });
  // A formula met before MathJax was loaded: load it, then compile again.
  if (takeMathWanted()) void loadMath().then((ok) => ok && onMath());
  drawWanted(takeDiagramsWanted(), input.theme, onMath);
  return build;
}

function withDiagrams(input: PreviewInput): PreviewInput {
  const images = withDrawnDiagrams(input.images);
  return images === input.images ? input : { ...input, images };
}

export function createPreviewCompiler(
  read: () => PreviewInput,
  onBuild: (build: PreviewBuild) => void,
  makeWorker: () => WorkerLike | null = defaultWorker,
): PreviewCompiler {
  let worker: WorkerLike | null = null;
  let started = false;
  let disposed = false;
  let busy = false;
  let wanted = false;
  let seq = 0;
  // The inputs of the compile in flight, or of the last one.
  let last: PreviewInput | null = null;
  // Bumped when highlighting becomes ready: the same inputs compile differently.
  let highlight = 0;
  let lastHighlight = 0;
  // What the worker holds: the theme, the map its names come from, the values sent.
  let sentTheme: Theme | null = null;
  let sentMap: ImageMap | null = null;
  const sentValues = new Map<string, string>();
  let timer: ReturnType<typeof setTimeout> | undefined;

  const post = (message: ToWorker) => worker!.postMessage(message);

  function syncImages(map: ImageMap): void {
    if (map === sentMap) return;
    const values: [string, string][] = [];
    for (const [name, value] of [...sentValues]) {
      if (!Object.hasOwn(map, name)) sentValues.delete(name);
      else if (map[name] !== value) {
        sentValues.set(name, map[name]);
        values.push([name, map[name]]);
      }
    }
    post({ type: 'images', names: Object.keys(map), values });
    sentMap = map;
  }

  function finish(build: PreviewBuild | null): void {
    busy = false;
    if (disposed) return;
    if (build) onBuild(build);
    pump();
  }

  function pump(): void {
    if (busy || !wanted || disposed) return;
    wanted = false;
    const input = withDiagrams(read());
    if (last && sameInput(input, last) && lastHighlight === highlight) return;
    last = input;
    lastHighlight = highlight;
    busy = true;
    if (!worker) {
      // A task of its own, so whatever asked for it (a key's frame) ends first.
      timer = setTimeout(() => finish(buildOf(input, redraw)), 0);
      return;
    }
    syncImages(input.images);
    const theme = input.theme === sentTheme ? undefined : input.theme;
    sentTheme = input.theme;
    post({
      type: 'compile',
      seq: ++seq,
      text: input.text,
      theme,
      scale: input.scale,
      linkFootnotes: input.linkFootnotes,
      keepTitle: input.keepTitle,
    });
  }

  function onMessage(message: FromWorker): void {
    switch (message.type) {
      case 'built':
        if (message.seq === seq) finish(message.build);
        return;
      case 'need': {
        if (message.seq !== seq || !sentMap) return;
        const map = sentMap;
        const values: [string, string][] = [];
        for (const name of message.names) {
          if (!Object.hasOwn(map, name)) continue;
          sentValues.set(name, map[name]);
          values.push([name, map[name]]);
        }
        post({ type: 'images', names: null, values });
        // The same inputs again, now with the values at hand.
        last = null;
        wanted = true;
        finish(null);
        return;
      }
      case 'diagrams':
        if (last) drawWanted(message.sources, last.theme, redraw);
        return;
      case 'highlighted':
      case 'math':
        if (message.ok) redraw();
        return;
      case 'failed':
        console.warn('预览编译失败', message.message);
        if (message.seq === seq) finish(null);
        return;
    }
  }

  function fallBack(reason: unknown): void {
    console.warn('预览编译线程出错，改在页面上编译', reason);
    worker?.terminate();
    worker = null;
    sentTheme = null;
    sentMap = null;
    sentValues.clear();
    if (busy) {
      // The compile in flight is lost: run it again on the page.
      busy = false;
      last = null;
      wanted = true;
    }
    pump();
    void loadHighlighter().then((ok) => {
      if (ok) redraw();
    });
  }

  // Something the compile loads on demand is ready: the same inputs compile differently.
  function redraw(): void {
    if (disposed) return;
    highlight++;
    compiler.request();
  }

  const compiler: PreviewCompiler = {
    request() {
      wanted = true;
      pump();
    },
    buildNow() {
      const input = withDiagrams(read());
      last = input;
      lastHighlight = highlight;
      return buildOf(input, redraw);
    },
    start() {
      if (started || disposed) return;
      started = true;
      worker = makeWorker();
      if (!worker) {
        fallBack('no worker');
        return;
      }
      worker.addEventListener('message', (event) => onMessage((event as MessageEvent<FromWorker>).data));
      worker.addEventListener('error', (event) => fallBack((event as ErrorEvent).message ?? event));
      post({ type: 'highlight' });
    },
    dispose() {
      disposed = true;
      clearTimeout(timer);
      worker?.terminate();
      worker = null;
    },
  };
  return compiler;
}
