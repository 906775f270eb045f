// Plugs publishing, the draft box and the settings dialog's WeChat tools into the frame.
import { readAccount } from '../shell/account';
import { registerFeatures } from '../shell/features';
import { lazyPart } from '../shell/lazyPart';

registerFeatures({
  PublishDialog: lazyPart(async () => (await import('./PublishDialog')).PublishDialog),
  DraftBoxDialog: lazyPart(async () => (await import('./DraftBoxDialog')).DraftBoxDialog),
  wechat: {
    testConnection: async (signal) => (await import('./client')).checkConnection(readAccount(), signal),
    lookupEgressIp: async (signal) => (await (await import('./client')).lookupEgressIp(readAccount(), signal)).ip,
  },
});
