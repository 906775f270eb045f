// A modal box over a backdrop. A press on the backdrop closes it, and so does
// Escape unless `escapeCloses` is off; both are ignored while `busy`.
import { useEffect, useRef, type ReactNode } from 'react';

// Only the topmost modal answers Escape.
const stack: symbol[] = [];

export function Modal(props: {
  label: string;
  onClose(): void;
  busy?: boolean;
  escapeCloses?: boolean;
  wide?: boolean;
  className?: string;
  children: ReactNode;
}) {
  const propsRef = useRef(props);
  propsRef.current = props;
  const boxRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const me = Symbol('modal');
    stack.push(me);
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || stack[stack.length - 1] !== me) return;
      const p = propsRef.current;
      if (p.escapeCloses === false || p.busy) return;
      e.preventDefault();
      p.onClose();
    };
    document.addEventListener('keydown', onKey);
    // A field the dialog focused itself keeps the focus.
    if (!boxRef.current?.contains(document.activeElement)) boxRef.current?.focus();
    return () => {
      document.removeEventListener('keydown', onKey);
      stack.splice(stack.indexOf(me), 1);
    };
  }, []);

  return (
    <div
      className="modal-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget && !props.busy) props.onClose();
      }}
    >
      <div
        ref={boxRef}
        className={`modal${props.wide ? ' modal-wide' : ''}${props.className ? ' ' + props.className : ''}`}
        role="dialog"
        aria-modal="true"
        aria-label={props.label}
        tabIndex={-1}
      >
        {props.children}
      </div>
    </div>
  );
}
