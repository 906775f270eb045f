// The WeChat account record, re-read whenever it changes.
import { useEffect, useState } from 'react';

import { readAccount, subscribeAccount, type WechatAccount } from '../frame/account';

export function useAccount(): WechatAccount {
  const [account, setAccount] = useState<WechatAccount>(readAccount);
  useEffect(() => subscribeAccount(() => setAccount(readAccount())), []);
  return account;
}
