// Plugs publishing, the draft box and the settings dialog's WeChat tools into the frame.
import { readAccount } from '../shell/account';
import { registerFeatures } from '../shell/features';
import { checkConnection, lookupEgressIp } from './client';
import { DraftBoxDialog } from './DraftBoxDialog';
import { PublishDialog } from './PublishDialog';

registerFeatures({
  PublishDialog,
  DraftBoxDialog,
  wechat: {
    testConnection: () => checkConnection(readAccount()),
    lookupEgressIp: async () => (await lookupEgressIp(readAccount())).ip,
  },
});
