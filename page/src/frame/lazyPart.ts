// Feature parts the first screen does not show are loaded when first rendered,
// which keeps them out of the start-up script. Render them inside <Suspense>.
import { lazy, type ComponentType } from 'react';

const loaders: (() => Promise<unknown>)[] = [];

export function lazyPart<P extends object>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  loaders.push(load);
  return lazy(async () => ({ default: await load() })) as unknown as ComponentType<P>;
}

/** Code a part loads on demand, fetched with the lazy parts. */
export function registerPreload(load: () => Promise<unknown>): void {
  loaders.push(load);
}

/** Loads every lazy part in the background, so a dialog opened later shows whole at once. */
export function preloadLazyParts(): void {
  for (const load of loaders) void load().catch(() => {});
}
