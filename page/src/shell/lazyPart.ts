// Feature parts the first screen does not show are loaded when first rendered,
// which keeps them out of the start-up script. Render them inside <Suspense>.
import { lazy, type ComponentType } from 'react';

export function lazyPart<P extends object>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  return lazy(async () => ({ default: await load() })) as unknown as ComponentType<P>;
}
