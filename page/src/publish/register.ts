// Plugs publishing, the draft box and the settings dialog's WeChat tools into the frame.
import { readAccount } from '../frame/account';
import { registerFeatures } from '../frame/features';
import { lazyPart } from '../frame/lazyPart';

registerFeatures({
  PublishDialog: lazyPart(async () => (await import('./PublishDialog')).PublishDialog),
  DraftBoxDialog: lazyPart(async () => (await import('./DraftBoxDialog')).DraftBoxDialog),
  wechat: {
    testConnection: async (signal) => (await import('../wechat/client')).checkConnection(readAccount(), signal),
    lookupEgressIp: async (signal) =>
      (await (await import('../wechat/client')).lookupEgressIp(readAccount(), signal)).ip,
  },
});
