// An agent's answer as Markdown. Raw HTML in the text is dropped (not parsed,
// not shown as markup) and images become their alt text, so nothing an agent
// prints can run script or load remote content in the page.
import { Streamdown } from 'streamdown';

import { openExternal } from '../platform/external';

const SAFE_LINK = /^(https?:|mailto:)/i;

export default function Answer(props: { text: string; streaming: boolean }) {
  return (
    <Streamdown
      className="agent-md"
      mode={props.streaming ? 'streaming' : 'static'}
      skipHtml
      rehypePlugins={[]}
      controls={false}
      lineNumbers={false}
      linkSafety={{ enabled: false }}
      urlTransform={(url) => (SAFE_LINK.test(url) ? url : '')}
      components={{
        img: ({ alt }) => <span className="agent-md-img">{alt ? `［图片：${alt}］` : '［图片］'}</span>,
        a: ({ href, children }) => (
          <a
            href={href || undefined}
            onClick={(e) => {
              e.preventDefault();
              if (href) openExternal(href);
            }}
          >
            {children}
          </a>
        ),
      }}
    >
      {props.text}
    </Streamdown>
  );
}
