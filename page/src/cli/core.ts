// The rendering core as the command line runs it in the host's script
// engine: the same compiler, copy clean-up and publish flow as the window,
// driven by jobs the host starts. Loaded only by the command line.
import './runtime';
import { fireTimer, hostCall, settleCall } from './runtime';
import { renderArticle, listThemes, publishArticleFromFile } from './tasks';

type Task = (args: Record<string, unknown>, job: JobContext) => Promise<unknown>;

export interface JobContext {
  signal: AbortSignal;
  progress(text: string): void;
}

const TASKS: Record<string, Task> = {
  render: renderArticle,
  themes: listThemes,
  publish: publishArticleFromFile,
};

const running = new Map<number, AbortController>();

function send(job: number, name: string, data: unknown): void {
  hostCall({ op: 'event', job, name, data });
}

function errorMessage(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (typeof err === 'string') return err;
  if (err && typeof err === 'object' && typeof (err as { message?: unknown }).message === 'string')
    return (err as { message: string }).message;
  return String(err);
}

async function run(job: number, task: string, args: Record<string, unknown>): Promise<void> {
  const controller = new AbortController();
  running.set(job, controller);
  try {
    const fn = TASKS[task];
    if (!fn) throw new Error('没有这个任务：' + task);
    const value = await fn(args, {
      signal: controller.signal,
      progress: (text) => send(job, 'progress', text),
    });
    if (controller.signal.aborted) throw controller.signal.reason;
    send(job, 'result', value ?? null);
  } catch (err) {
    send(job, 'error', { message: errorMessage(err) || '出错了', cancelled: controller.signal.aborted });
  } finally {
    running.delete(job);
  }
}

interface Delivery {
  kind: string;
  id?: number;
  job?: number;
  task?: string;
  args?: Record<string, unknown>;
}

(globalThis as unknown as { __pellDeliver: (text: string) => void }).__pellDeliver = (text) => {
  const message = JSON.parse(text) as Delivery;
  if (message.kind === 'answer') settleCall(message.id!, message);
  else if (message.kind === 'timer') fireTimer(message.id!);
  else if (message.kind === 'run') void run(message.job!, message.task!, message.args ?? {});
  else if (message.kind === 'cancel') running.get(message.job!)?.abort(new Error('已取消'));
};
