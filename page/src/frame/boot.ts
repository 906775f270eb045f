// Start-up steps that run before the first render.
import * as appConfig from '../platform/appConfig';
import { applyAppearance, followDesktopScheme, readAppearance } from './appearance';
import { inShell } from '../platform/bridge';
import { installContextMenuRule, installLinkHandler } from '../platform/external';
import { currentOs } from '../platform/platform';

export async function bootPage(): Promise<void> {
  await Promise.all([appConfig.load(), followDesktopScheme()]);
  applyAppearance(readAppearance());
  const root = document.documentElement;
  root.dataset.os = currentOs();
  installLinkHandler();
  installContextMenuRule();
  if (inShell()) root.classList.add('in-shell');
}
