// Plugs the agent panel into the frame.
import { registerFeatures } from '../frame/features';
import { lazyPart } from '../frame/lazyPart';

registerFeatures({ AgentPanel: lazyPart(async () => (await import('./AgentPanel')).AgentPanel) });
