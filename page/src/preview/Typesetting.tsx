// The typesetting popover "排版与外观": article theme, density, link option
// (all per workspace) and the editor's own appearance (settings).
import { useSyncExternalStore } from 'react';

import { APPEARANCES, chooseAppearance, currentAppearance, subscribeAppearance } from '../frame/appearance';
import type { TypesettingProps } from '../frame/features';
import { showStatus } from '../platform/status';
import { DARK_THEMES, DENSITY_PRESETS, LIGHT_THEMES, densityPreset, type Theme } from '../themes';
import { deleteCustomTheme } from '../workspace/customThemes';
import { ThemeCard } from './ThemeCard';
import { useCustomThemeList } from './useCustomThemes';
import './typesetting.css';

function Group(props: {
  title: string;
  themes: readonly Theme[];
  chosenId: string;
  onChoose(id: string): void;
  onDelete?(t: Theme): void;
}) {
  return (
    <div className="ts-group">
      <div className="ts-subhead">{props.title}</div>
      <div className="ts-grid">
        {props.themes.map((t) => (
          <ThemeCard
            key={t.id}
            theme={t}
            chosen={t.id === props.chosenId}
            onChoose={() => props.onChoose(t.id)}
            onDelete={props.onDelete ? () => props.onDelete!(t) : undefined}
          />
        ))}
      </div>
    </div>
  );
}

export function Typesetting(props: TypesettingProps) {
  const { store, state } = props;
  const { prefs } = state;
  const customs = useCustomThemeList();
  const appearance = useSyncExternalStore(subscribeAppearance, currentAppearance, currentAppearance);
  const densityId = densityPreset(prefs.densityId).id;
  const choose = (id: string) => store.setPrefs({ themeId: id });
  const remove = (t: Theme) =>
    void deleteCustomTheme(t.id, {
      chosenId: store.getState().prefs.themeId,
      setThemeId: (id) => store.setPrefs({ themeId: id }),
      status: showStatus,
    });

  return (
    <div className="typesetting" role="dialog" aria-label="排版与外观">
      <div className="ts-title">排版与外观</div>

      <section className="ts-section">
        <div className="ts-label" id="ts-theme-label">
          文章主题
        </div>
        <div role="radiogroup" aria-labelledby="ts-theme-label">
          <Group title="浅色" themes={LIGHT_THEMES} chosenId={prefs.themeId} onChoose={choose} />
          <Group title="深色" themes={DARK_THEMES} chosenId={prefs.themeId} onChoose={choose} />
          {customs.themes.length > 0 && (
            <Group title="我的" themes={customs.themes} chosenId={prefs.themeId} onChoose={choose} onDelete={remove} />
          )}
        </div>
        {props.onAgentTheme && (
          <div className="ts-agent">
            <button type="button" className="btn btn-sm ts-agent-btn" onClick={props.onAgentTheme}>
              让 Agent 做一个
            </button>
            <span className="ts-agent-note">说清你想要的气质，它写成主题文件，预览立刻就变</span>
          </div>
        )}
      </section>

      <section className="ts-section">
        <div className="ts-label" id="ts-density-label">
          排版密度
        </div>
        <div className="segmented ts-segmented" role="radiogroup" aria-labelledby="ts-density-label">
          {DENSITY_PRESETS.map((d) => (
            <button
              key={d.id}
              type="button"
              role="radio"
              aria-checked={d.id === densityId}
              className={d.id === densityId ? 'is-on' : ''}
              onClick={() => store.setPrefs({ densityId: d.id })}
            >
              {d.name}
            </button>
          ))}
        </div>
      </section>

      <section className="ts-section">
        <div className="ts-label">正文</div>
        <label className="ts-switch-row">
          <span className="ts-switch-text">
            <span className="ts-switch-title">外链转脚注</span>
            <span className="ts-hint">正文里换成上标编号，地址收进文末引用（站内链接不动）</span>
          </span>
          <input
            type="checkbox"
            role="switch"
            className="ts-switch"
            checked={prefs.linkFootnotes}
            onChange={(e) => store.setPrefs({ linkFootnotes: e.currentTarget.checked })}
          />
        </label>
      </section>

      <section className="ts-section">
        <div className="ts-label" id="ts-appearance-label">
          界面外观
        </div>
        <div className="segmented ts-segmented" role="radiogroup" aria-labelledby="ts-appearance-label">
          {APPEARANCES.map((a) => (
            <button
              key={a.id}
              type="button"
              role="radio"
              aria-checked={a.id === appearance}
              className={a.id === appearance ? 'is-on' : ''}
              onClick={() => chooseAppearance(a.id)}
            >
              {a.name}
            </button>
          ))}
        </div>
        <div className="ts-hint">只影响编辑器自己，不写进稿子里。</div>
      </section>
    </div>
  );
}
