// Plugs the agent panel into the frame.
import { registerFeatures } from '../shell/features';
import { lazyPart } from '../shell/lazyPart';

registerFeatures({ AgentPanel: lazyPart(async () => (await import('./AgentPanel')).AgentPanel) });
