import { useEffect, useLayoutEffect, useRef, useState } from 'react';

import { placeMenu } from '../treeView';
import type { EntryDto } from '../types';

// ---- context menu ---------------------------------------------------------------

export interface MenuState {
  x: number;
  y: number;
  entry: EntryDto | null;
}

export interface MenuItem {
  label: string;
  run(): void;
  danger?: boolean;
}

export function ContextMenu(props: { menu: MenuState; items: (MenuItem | null)[]; onClose(): void }) {
  const ref = useRef<HTMLDivElement>(null);
  const [box, setBox] = useState<{ left: number; top: number } | null>(null);
  const { onClose } = props;

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const rect = el.getBoundingClientRect();
    setBox(placeMenu(props.menu.x, props.menu.y, rect.width, rect.height, window.innerWidth, window.innerHeight));
  }, [props.menu.x, props.menu.y]);

  useEffect(() => {
    const onPointer = (event: Event) => {
      if (ref.current && event.target instanceof Node && ref.current.contains(event.target)) return;
      onClose();
    };
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    document.addEventListener('mousedown', onPointer, true);
    document.addEventListener('contextmenu', onPointer, true);
    document.addEventListener('keydown', onKey);
    window.addEventListener('blur', onClose);
    window.addEventListener('resize', onClose);
    return () => {
      document.removeEventListener('mousedown', onPointer, true);
      document.removeEventListener('contextmenu', onPointer, true);
      document.removeEventListener('keydown', onKey);
      window.removeEventListener('blur', onClose);
      window.removeEventListener('resize', onClose);
    };
  }, [onClose]);

  return (
    <div
      ref={ref}
      className="sb-menu"
      role="menu"
      style={box ? { left: box.left, top: box.top } : { left: props.menu.x, top: props.menu.y, visibility: 'hidden' }}
      onContextMenu={(event) => event.preventDefault()}
    >
      {props.items.map((item, i) =>
        item ? (
          <button
            key={item.label}
            type="button"
            role="menuitem"
            className={item.danger ? 'is-danger' : undefined}
            onClick={() => {
              onClose();
              item.run();
            }}
          >
            {item.label}
          </button>
        ) : (
          <div key={`divider-${i}`} className="sb-menu-divider" role="separator" />
        ),
      )}
    </div>
  );
}
