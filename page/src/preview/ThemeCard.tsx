// One theme in the picker: a swatch on the theme's paper with a heading sample
// wearing a miniature of its decoration, an accent bar and two text lines.
import { Check, X } from '@phosphor-icons/react';
import type { CSSProperties } from 'react';

import type { Theme } from '../themes';

function sampleStyle(theme: Theme): CSSProperties {
  const { accent } = theme;
  const base: CSSProperties = { fontFamily: theme.heading.font, color: theme.heading.color };
  switch (theme.heading.decor) {
    case 'band':
      return { ...base, background: theme.accentSoft ?? accent, padding: '1px 5px', borderRadius: 4 };
    case 'underline':
    case 'rule':
    case 'center-rule':
      return { ...base, borderBottom: `2px solid ${accent}`, paddingBottom: 2 };
    case 'accent-bar':
      return { ...base, borderTop: `2px solid ${accent}`, paddingTop: 3 };
    case 'left-bar':
      return { ...base, borderLeft: `3px solid ${accent}`, paddingLeft: 5 };
    case 'boxed':
      return { ...base, outline: `1.5px solid ${accent}`, padding: '0 5px', borderRadius: 3 };
    default:
      return base;
  }
}

function prefixOf(theme: Theme): string | null {
  if (theme.heading.decor === 'numbered') return '01';
  if (theme.heading.decor === 'marker') return theme.heading.markerGlyph ?? '▍';
  return null;
}

export function ThemeSwatch(props: { theme: Theme }) {
  const { theme } = props;
  const centred = theme.heading.decor === 'center-rule' || theme.heading.align === 'center';
  const prefix = prefixOf(theme);
  return (
    <span className="swatch" style={{ background: theme.body.bg ?? '#ffffff' }}>
      <span className="swatch-head" style={{ justifyContent: centred ? 'center' : 'flex-start' }}>
        {prefix && (
          <span className="swatch-prefix" style={{ color: theme.accent }}>
            {prefix}
          </span>
        )}
        <span className="swatch-sample" style={sampleStyle(theme)}>
          Aa
        </span>
      </span>
      <span className="swatch-bar" style={{ background: theme.accent }} />
      <span className="swatch-line" style={{ background: theme.body.color }} />
      <span className="swatch-line is-short" style={{ background: theme.body.color }} />
    </span>
  );
}

export function ThemeCard(props: { theme: Theme; chosen: boolean; onChoose(): void; onDelete?(): void }) {
  const { theme, chosen } = props;
  return (
    <div className={`theme-card${chosen ? ' is-chosen' : ''}`} data-theme-id={theme.id}>
      <button
        type="button"
        role="radio"
        aria-checked={chosen}
        className="theme-card-pick"
        title={`${theme.name} — ${theme.description}`}
        onClick={props.onChoose}
      >
        <ThemeSwatch theme={theme} />
        {chosen && (
          <span className="theme-card-check" aria-hidden="true">
            <Check size={10} weight="bold" />
          </span>
        )}
        <span className="theme-card-name">{theme.name}</span>
      </button>
      {props.onDelete && (
        <button
          type="button"
          className="theme-card-delete"
          title={`删掉「${theme.name}」`}
          aria-label={`删掉主题 ${theme.name}`}
          onClick={props.onDelete}
        >
          <X size={10} weight="bold" />
        </button>
      )}
    </div>
  );
}
