import { useRef, type RefObject } from 'react';

import { dragEditorWidth, initialEditorWidth } from './splitter';

/** Drag to set the editor's share of the split area; double click resets it. */
export function Splitter(props: {
  areaRef: RefObject<HTMLElement | null>;
  onWidth(percent: number): void;
  onDragging(on: boolean): void;
}) {
  const dragging = useRef(false);
  return (
    <div
      className="splitter"
      role="separator"
      aria-orientation="vertical"
      title="拖动调整 · 双击复位"
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        dragging.current = true;
        e.currentTarget.setPointerCapture(e.pointerId);
        props.onDragging(true);
      }}
      onPointerMove={(e) => {
        const area = props.areaRef.current;
        if (!dragging.current || !area) return;
        const box = area.getBoundingClientRect();
        props.onWidth(dragEditorWidth(e.clientX - box.left, box.width));
      }}
      onPointerUp={(e) => {
        if (!dragging.current) return;
        dragging.current = false;
        e.currentTarget.releasePointerCapture(e.pointerId);
        props.onDragging(false);
      }}
      onDoubleClick={() => {
        const area = props.areaRef.current;
        if (area) props.onWidth(initialEditorWidth(area.getBoundingClientRect().width));
      }}
    >
      <span className="splitter-grip" />
    </div>
  );
}
