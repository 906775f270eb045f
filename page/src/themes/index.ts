// Theme model: types, the built-in themes, custom-theme resolution and density.
export type * from './theme';
export {
  BUILTIN_THEMES,
  LIGHT_THEMES,
  DARK_THEMES,
  CLASSIC,
  SANS_STACK,
  SERIF_STACK,
  MONO_STACK,
  LIGHT_PALETTE,
  DARK_PALETTE,
  builtinTheme,
  isBuiltinId,
} from './builtins';
export { resolveCustomTheme, cssValue } from './resolve';
export { DENSITY_PRESETS, densityPreset, densityScale, applyDensity, scaleLength, scaleLineHeight } from './density';
