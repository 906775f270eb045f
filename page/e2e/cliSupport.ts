// Command-line tests: the app's own settings written through the host's
// headless bridge, as the settings dialog would.
import { execFileSync } from 'node:child_process';

import { join } from 'node:path';

import { WechatStandIn } from '../src/testing/wechatStandIn';
import { appBinary } from './webdriver';

/** A started WeChat stand-in and the environment that points the command line at it and at `root`'s config. */
export async function standInEnv(root: string): Promise<{ standIn: WechatStandIn; env: Record<string, string> }> {
  const standIn = new WechatStandIn();
  await standIn.start();
  const env = {
    ...(process.env as Record<string, string>),
    XDG_CONFIG_HOME: join(root, 'config'),
    PELL_WECHAT_API_BASE: standIn.base,
    PELL_IP_LOOKUP_URL: standIn.ipLookupUrl,
  };
  return { standIn, env };
}

function bridgeCall(env: Record<string, string>, cmd: string, args: Record<string, unknown>, what: string): void {
  const line = JSON.stringify({ id: 1, cmd, args });
  const out = execFileSync(appBinary(), ['--bridge'], { env, input: line + '\n' }).toString('utf8');
  if (!out.includes('"ok":true')) throw new Error(what + ': ' + out);
}

/** Stores the WeChat account (the credential goes to the Secret Service). */
export function storeAccount(env: Record<string, string>, appid: string, secret: string): void {
  const value = JSON.stringify({ appid, secret, author: '', sourceUrl: '', openComment: true });
  bridgeCall(env, 'config_write', { key: 'wechat', value }, 'the account was not stored');
}

/**
 * Removes the stored account. The Secret Service is one per session, shared by
 * every test file, whatever configuration folder each uses.
 */
export function removeAccount(env: Record<string, string>): void {
  bridgeCall(env, 'config_remove', { key: 'wechat' }, 'the account was not removed');
}
