import { afterEach, describe, expect, it, vi } from 'vitest';

import { BridgeError } from '../platform/bridge';

import {
  NameReservations,
  fitImageUnderWith,
  intakeImagesWith,
  isNameTakenError,
  prepareImageWith,
  type ImageCodec,
  type IntakeFile,
} from './imageIntake';
import { INTAKE_MAX_BYTES } from './imageMath';

// Data URIs whose estimated size is exactly `bytes`.
function uriOf(type: string, bytes: number, tag = ''): string {
  const b64 = 'A'.repeat(Math.ceil(bytes / 3) * 4);
  const uri = `data:${type};base64,${b64}`;
  return tag ? uri + '#' + tag : uri;
}

interface FakeFile extends IntakeFile {
  uri: string;
  width: number;
  height: number;
  broken?: boolean;
}

interface FakeImage {
  width: number;
  height: number;
}

/** Encoded size per output: a function of the step (maxSide, type). */
function codec(sizeOf: (side: number, type: string, q: number | undefined) => number) {
  const steps: string[] = [];
  const images = new Map<string, FakeFile>();
  const c: ImageCodec<FakeFile, FakeImage> = {
    async read(file) {
      images.set(file.uri, file);
      return file.uri;
    },
    async decode(uri) {
      const file = images.get(uri);
      if (!file || file.broken) throw new Error('bad');
      return { width: file.width, height: file.height };
    },
    scale(image, side, type, q) {
      const real = Math.min(side, Math.max(image.width, image.height));
      steps.push(`${real}:${type}:${q ?? '-'}`);
      return uriOf(type, sizeOf(real, type, q), steps.length.toString());
    },
  };
  return { codec: c, steps, images };
}

const MiB = 1024 * 1024;
const file = (name: string, type: string, width: number, height: number, bytes: number, broken = false): FakeFile => ({
  name,
  type,
  width,
  height,
  broken,
  uri: uriOf(type, bytes, name),
});

describe('prepareImage', () => {
  afterEach(() => vi.restoreAllMocks());

  it('stores a 1200×800 PNG of 1 MiB byte for byte', async () => {
    const { codec: c, steps } = codec(() => MiB);
    const f = file('a.png', 'image/png', 1200, 800, MiB);
    expect(await prepareImageWith(c, f)).toBe(f.uri);
    expect(steps).toEqual([]);
  });

  it('keeps an 8 MiB GIF untouched without even decoding it', async () => {
    const { codec: c, steps } = codec(() => MiB);
    const f = file('anim.gif', 'image/gif', 4000, 4000, 8 * MiB, true);
    expect(await prepareImageWith(c, f)).toBe(f.uri);
    expect(steps).toEqual([]);
  });

  it.each([
    ['1920 fits', () => 2 * MiB, ['1920:image/jpeg:0.92']],
    [
      'needs 1440',
      (side: number) => (side > 1440 ? 3 * MiB : 2 * MiB),
      ['1920:image/jpeg:0.92', '1440:image/jpeg:0.88'],
    ],
    [
      'needs 1080',
      (side: number) => (side > 1080 ? 3 * MiB : 2 * MiB),
      ['1920:image/jpeg:0.92', '1440:image/jpeg:0.88', '1080:image/jpeg:0.82'],
    ],
  ])('a 4000×3000 JPEG: %s', async (_label, size, expected) => {
    const { codec: c, steps } = codec(size);
    const out = await prepareImageWith(c, file('p.jpg', 'image/jpeg', 4000, 3000, 5 * MiB));
    expect(steps).toEqual(expected);
    expect(out.startsWith('data:image/jpeg;')).toBe(true);
  });

  it('tries a 3000×3000 PNG as PNG first, and a busy one ends as JPEG', async () => {
    const small = codec(() => MiB);
    expect(await prepareImageWith(small.codec, file('s.png', 'image/png', 3000, 3000, 4 * MiB))).toMatch(
      /^data:image\/png;/,
    );
    expect(small.steps).toEqual(['1920:image/png:-']);

    const busy = codec((_side, type) => (type === 'image/png' ? 6 * MiB : 2 * MiB));
    const out = await prepareImageWith(busy.codec, file('b.png', 'image/png', 3000, 3000, 9 * MiB));
    expect(busy.steps).toEqual(['1920:image/png:-', '1440:image/png:-', '1920:image/jpeg:0.92']);
    expect(out).toMatch(/^data:image\/jpeg;/);
  });

  it('returns the last step when nothing fits', async () => {
    const { codec: c, steps } = codec(() => 3 * MiB);
    const out = await prepareImageWith(c, file('x.jpg', 'image/jpeg', 5000, 5000, 9 * MiB));
    expect(steps.at(-1)).toBe('1080:image/jpeg:0.82');
    expect(out.endsWith('#3')).toBe(true);
  });

  it('re-encodes a small image that is too heavy', async () => {
    const { codec: c, steps } = codec(() => MiB);
    await prepareImageWith(c, file('heavy.jpg', 'image/jpeg', 1000, 1000, INTAKE_MAX_BYTES + 1));
    expect(steps).toEqual(['1000:image/jpeg:0.92']);
  });

  it('rejects an undecodable file with 图片解码失败', async () => {
    const { codec: c } = codec(() => MiB);
    await expect(prepareImageWith(c, file('fake.png', 'image/png', 10, 10, 10, true))).rejects.toBe('图片解码失败');
  });
});

describe('intakeImages', () => {
  it('stores the good files in order, skips the broken one and never reuses a name', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { codec: c } = codec(() => MiB);
    const added: [string, string][] = [];
    const files = [
      file('image.png', 'image/png', 100, 100, 100),
      file('image.png', 'image/png', 10, 10, 10, true),
      file('image.png', 'image/png', 200, 200, 200),
      file('cat.jpg', 'image/jpeg', 300, 300, 300),
    ];
    const result = await intakeImagesWith(c, files, (name, uri) => added.push([name, uri]), {
      taken: ['image.png', 'IMAGE-2.png'],
      reservations: new NameReservations(),
    });
    expect(result).toEqual({ names: ['image-3.png', 'image-4.png', 'cat.jpg'], failures: ['image.png'] });
    expect(added.map(([n]) => n)).toEqual(result.names);
    expect(added[0][1]).toBe(files[0].uri);
    expect(console.warn).toHaveBeenCalledWith('图片处理失败', 'image.png', '图片解码失败');
  });

  it('prepares the next file while the previous one is still being saved', async () => {
    const { codec: c } = codec(() => MiB);
    const started: string[] = [];
    const pending: (() => void)[] = [];
    const done = intakeImagesWith(
      c,
      [file('a.png', 'image/png', 1, 1, 1), file('b.png', 'image/png', 1, 1, 1)],
      (name) => {
        started.push(name);
        return new Promise<void>((ok) => pending.push(ok));
      },
      { reservations: new NameReservations() },
    );
    await vi.waitFor(() => expect(started).toEqual(['a.png', 'b.png']));
    for (const ok of pending) ok();
    expect((await done).names).toEqual(['a.png', 'b.png']);
  });

  // Two pastes of the same name, the first still being prepared when the
  // second chooses its name: the workspace's image list knows neither yet.
  it('gives two overlapping pastes of one name two different names', async () => {
    const reservations = new NameReservations();
    const { codec: c } = codec(() => MiB);
    let releaseFirst!: () => void;
    const gate = new Promise<void>((ok) => (releaseFirst = ok));
    const slow: ImageCodec<FakeFile, FakeImage> = {
      ...c,
      async read(f) {
        if (f.uri.endsWith('#big')) await gate;
        return c.read(f);
      },
    };
    const disk = new Map<string, string>();
    const write = (name: string, uri: string) => {
      // The host's refusal to replace is off here: the names alone must differ.
      disk.set(name, uri);
    };
    const big = file('image.png', 'image/png', 100, 100, 100);
    big.uri = uriOf('image/png', 100, 'big');
    const first = intakeImagesWith(slow, [big], write, { taken: [], reservations });
    const second = await intakeImagesWith(slow, [file('image.png', 'image/png', 10, 10, 10)], write, {
      taken: [],
      reservations,
    });
    releaseFirst();
    const firstNames = (await first).names;
    expect(second.names).toEqual(['image.png']);
    expect(firstNames).toEqual(['image-2.png']);
    expect([...disk.keys()].sort()).toEqual(['image-2.png', 'image.png']);
  });

  it('takes the next free name when the host refuses a name as taken', async () => {
    const { codec: c } = codec(() => MiB);
    const onDisk = new Set(['shot.png', 'shot-2.png']);
    const tried: string[] = [];
    const result = await intakeImagesWith(
      c,
      [file('shot.png', 'image/png', 1, 1, 1)],
      async (name) => {
        tried.push(name);
        if (onDisk.has(name)) throw new BridgeError(`图片已存在：${name}`, 'exists');
        onDisk.add(name);
      },
      { taken: [], reservations: new NameReservations() },
    );
    expect(tried).toEqual(['shot.png', 'shot-2.png', 'shot-3.png']);
    expect(result.names).toEqual(['shot-3.png']);
  });

  it('gives a name back when its save failed for another reason', async () => {
    const reservations = new NameReservations();
    const { codec: c } = codec(() => MiB);
    const failed: string[] = [];
    const result = await intakeImagesWith(
      c,
      [file('x.png', 'image/png', 1, 1, 1)],
      () => Promise.reject('写不了图片 x.png：No space left on device'),
      { reservations, onSaveFailed: (name) => failed.push(name) },
    );
    expect(result.names).toEqual(['x.png']);
    expect(failed).toEqual(['x.png']);
    expect(reservations.has('x.png')).toBe(false);
  });

  it.each([
    // The host's code decides, never the words of its message.
    [new BridgeError('已经有同名图片「a.png」了', 'exists'), true],
    [new BridgeError('写不了图片 a.png：File exists', 'exists'), true],
    [new BridgeError('写不了图片 a.png：Permission denied', 'failed'), false],
    [new BridgeError('已经有同名图片「a.png」了'), false],
    ['已经有同名图片「a.png」了', false],
    [new Error('already exists'), false],
    [null, false],
  ])('reads %s as a taken name: %s', (err, taken) => {
    expect(isNameTakenError(err)).toBe(taken);
  });
});

describe('fitImageUnder', () => {
  it('returns a small JPEG or PNG unchanged', async () => {
    const { codec: c, steps } = codec(() => MiB);
    const uri = uriOf('image/png', 1000);
    expect(await fitImageUnderWith(c, uri, 10 * MiB)).toBe(uri);
    expect(steps).toEqual([]);
  });

  it('turns a 600 KiB WebP into a full-size JPEG', async () => {
    const { codec: c, steps, images } = codec(() => 500 * 1024);
    const f = file('w.webp', 'image/webp', 2400, 1600, 600 * 1024);
    images.set(f.uri, f);
    const out = await fitImageUnderWith(c, f.uri, 10 * MiB);
    expect(steps).toEqual(['2400:image/jpeg:0.92']);
    expect(out).toMatch(/^data:image\/jpeg;/);
  });

  it('walks the JPEG ladder and falls back to 900 px at 0.7', async () => {
    const { codec: c, steps, images } = codec(() => 2 * MiB);
    const f = file('big.jpg', 'image/jpeg', 4000, 3000, 5 * MiB);
    images.set(f.uri, f);
    await fitImageUnderWith(c, f.uri, MiB);
    expect(steps).toEqual([
      '1920:image/jpeg:0.92',
      '1440:image/jpeg:0.88',
      '1080:image/jpeg:0.82',
      '900:image/jpeg:0.7',
    ]);
  });
});
