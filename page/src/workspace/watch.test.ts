import { afterEach, describe, expect, it } from 'vitest';

import { setTransport } from '../platform/bridge';
import { watchVault } from './watch';

afterEach(() => setTransport(null));

describe('watchVault', () => {
  it('asks the host for a watcher only once the one asked for before has answered', async () => {
    const asked: string[] = [];
    const answers: (() => void)[] = [];
    setTransport({
      invoke(name, args) {
        if (name !== 'vault_watch') return Promise.reject('unexpected ' + name);
        asked.push(String(args.dir));
        return new Promise<void>((resolve, reject) =>
          answers.push(() => (args.dir === '/bad' ? reject('监听不了工作区') : resolve())),
        );
      },
      listen: () => Promise.resolve(() => {}),
    });
    const first = watchVault('/bad', () => {});
    const second = watchVault('/b', () => {});
    const third = watchVault('/c', () => {});
    await new Promise((r) => setTimeout(r, 0));
    expect(asked).toEqual(['/bad']);
    // A failed watch still lets the next one go.
    answers[0]();
    await expect(first).rejects.toBe('监听不了工作区');
    await new Promise((r) => setTimeout(r, 0));
    expect(asked).toEqual(['/bad', '/b']);
    answers[1]();
    await second;
    await new Promise((r) => setTimeout(r, 0));
    expect(asked).toEqual(['/bad', '/b', '/c']);
    answers[2]();
    await expect(third).resolves.toBeTypeOf('function');
  });
});
