import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import './frame/styles.css';
import { bootPage } from './frame/boot';
import { Root, workspaceStore } from './frame/Root';
// Feature modules register their parts with the frame before the first render.
import './preview/register';
import './publish/register';
import './import/register';
import './agent/register';
import './update/register';
import { features } from './frame/features';
import { preloadLazyParts } from './frame/lazyPart';
import { benchMarkNow, runEchoBench, runSaveBench, watchPageStalls } from './platform/benchMarks';

benchMarkNow('script');
watchPageStalls();
// The workspace opens while the settings load; the first render waits for the
// settings, so nothing shows before they are in.
workspaceStore();
void bootPage().then(() => {
  benchMarkNow('booted');
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <Root />
    </StrictMode>,
  );
  requestAnimationFrame(() => features.afterFirstRender?.());
  setTimeout(() => void runEchoBench(), 1000);
  setTimeout(() => void runSaveBench(), 1000);
  // Once the window has settled, the dialogs are fetched before anyone opens one.
  setTimeout(preloadLazyParts, 1500);
});

// Scripts and end-to-end tests reach the bridge the page itself uses.
import { invoke, listen } from './platform/bridge';
(window as unknown as { __pellBridge: unknown }).__pellBridge = { invoke, listen };
