// The preview pane's place in the split area. The preview feature registers its
// component as `features.Preview`; until then an empty pane holds the space.
import { features, type PreviewSlotProps } from './features';

export function PreviewSlot(props: PreviewSlotProps) {
  const Preview = features.Preview;
  if (Preview) return <Preview {...props} />;
  return (
    <section className="preview-slot" aria-label="预览">
      <div className="preview-slot-empty">预览</div>
    </section>
  );
}
