// Start-up steps that run before the first render.
import * as appConfig from './appConfig';
import { applyAppearance, followDesktopScheme, readAppearance } from './appearance';
import { inShell } from './bridge';
import { installContextMenuRule, installLinkHandler } from './external';
import { currentOs } from './platform';

export async function bootPage(): Promise<void> {
  await Promise.all([appConfig.load(), followDesktopScheme()]);
  applyAppearance(readAppearance());
  const root = document.documentElement;
  root.dataset.os = currentOs();
  installLinkHandler();
  installContextMenuRule();
  if (inShell()) root.classList.add('in-shell');
}
