// Command-line tests: the app's own settings written through the host's
// headless bridge, as the settings dialog would.
import { execFileSync } from 'node:child_process';

import { appBinary } from './webdriver';

/** Stores the WeChat account (the credential goes to the Secret Service). */
export function storeAccount(env: Record<string, string>, appid: string, secret: string): void {
  const value = JSON.stringify({ appid, secret, author: '', sourceUrl: '', openComment: true });
  const line = JSON.stringify({ id: 1, cmd: 'config_write', args: { key: 'wechat', value } });
  const out = execFileSync(appBinary(), ['--bridge'], { env, input: line + '\n' }).toString('utf8');
  if (!out.includes('"ok":true')) throw new Error('the account was not stored: ' + out);
}
