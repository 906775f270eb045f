// The preview's compile worker (bundled by Vite as a module worker).
import { createPreviewWorker, type FromWorker, type ToWorker } from '../render/previewWorker';

const scope = self as unknown as {
  postMessage(message: FromWorker): void;
  onmessage: ((event: MessageEvent<ToWorker>) => void) | null;
};
const handle = createPreviewWorker((message) => scope.postMessage(message));
scope.onmessage = (event) => handle(event.data);
