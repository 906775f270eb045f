import { describe, expect, it, vi } from 'vitest';

import { BENCH_IMAGES } from '../../bench/fixtures';
import { buildPreview, type PreviewBuild } from '../render/previewBuild';
import { createPreviewWorker, type FromWorker, type ToWorker } from '../render/previewWorker';
import { CLASSIC } from '../themes';
import { createPreviewCompiler, type PreviewInput } from './previewCompiler';

type Listener = (event: { data?: unknown; message?: string }) => void;

/**
 * The real worker handler behind a message channel: messages are cloned and
 * delivered in later tasks, as between threads. `fail()` raises the error
 * event a crashed worker raises.
 */
function fakeWorker() {
  const listeners: Record<string, Listener[]> = { message: [], error: [] };
  const sent: ToWorker[] = [];
  let alive = true;
  const handle = createPreviewWorker((message: FromWorker) => {
    const data = structuredClone(message);
    setTimeout(() => alive && listeners.message.forEach((l) => l({ data })), 1);
  });
  const worker = {
    postMessage(message: ToWorker) {
      sent.push(structuredClone(message));
      const data = structuredClone(message);
      setTimeout(() => alive && handle(data), 1);
    },
    terminate() {
      alive = false;
    },
    addEventListener(type: string, listener: Listener) {
      listeners[type].push(listener);
    },
  };
  return {
    worker: worker as unknown as Worker,
    sent,
    fail() {
      alive = false;
      listeners.error.forEach((l) => l({ message: 'worker crashed' }));
    },
  };
}

const IMAGES = { ...BENCH_IMAGES, 'images/unused.png': 'data:image/png;base64,AAAA' };

function setup(makeWorker: () => Worker | null) {
  const input: PreviewInput = {
    text: '# 题\n\n正文 ![图](images/pic-0.png)',
    theme: CLASSIC,
    images: IMAGES,
    scale: null,
    linkFootnotes: false,
    keepTitle: false,
  };
  const builds: PreviewBuild[] = [];
  const compiler = createPreviewCompiler(
    () => ({ ...input }),
    (build) => builds.push(build),
    makeWorker,
  );
  const expected = () =>
    buildPreview(input.text, input.theme, input.images, input.scale, { keepTitle: input.keepTitle });
  return { input, builds, compiler, expected };
}

/** Waits for the newest build to be the page's compile of the inputs now (highlighting may add a compile). */
const caughtUp = (builds: PreviewBuild[], expected: () => PreviewBuild) =>
  vi.waitFor(() => expect(builds[builds.length - 1]).toEqual(expected()));

describe('the preview compiler', () => {
  it('compiles in the worker what the page would, sending only the images the article uses', async () => {
    const w = fakeWorker();
    const { input, builds, compiler, expected } = setup(() => w.worker);
    compiler.start();
    compiler.request();
    await caughtUp(builds, expected);
    const values = w.sent.flatMap((m) => (m.type === 'images' ? m.values.map(([name]) => name) : []));
    expect(values).toContain('images/pic-0.png');
    expect(values).not.toContain('images/unused.png');
    // Edits while a compile runs end in one compile of the newest text.
    for (const word of ['一', '二', '三']) {
      input.text += word;
      compiler.request();
    }
    await caughtUp(builds, expected);
    const compiled = w.sent.flatMap((m) => (m.type === 'compile' ? [m.text] : []));
    expect(compiled.some((text) => text.endsWith('一二'))).toBe(false);
    await new Promise((ok) => setTimeout(ok, 50));
    // Nothing new: no compile.
    const posted = w.sent.length;
    compiler.request();
    await new Promise((ok) => setTimeout(ok, 20));
    expect(w.sent.length).toBe(posted);
    compiler.dispose();
  });

  it('falls back to compiling on the page when the worker fails, the compile in flight included', async () => {
    const w = fakeWorker();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { input, builds, compiler, expected } = setup(() => w.worker);
    compiler.start();
    input.text += '\n\n新的一段';
    compiler.request();
    w.fail();
    await caughtUp(builds, expected);
    input.text += '，又写了几个字';
    compiler.request();
    await caughtUp(builds, expected);
    expect(warn).toHaveBeenCalled();
    warn.mockRestore();
    compiler.dispose();
  });

  it('compiles on the page when no worker can start', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { builds, compiler, expected } = setup(() => null);
    compiler.start();
    compiler.request();
    await caughtUp(builds, expected);
    warn.mockRestore();
    compiler.dispose();
  });
});
