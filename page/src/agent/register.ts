// Plugs the agent panel into the frame.
import { registerFeatures } from '../shell/features';
import { AgentPanel } from './AgentPanel';

registerFeatures({ AgentPanel });
