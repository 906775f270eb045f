// Local stand-ins for web import, on 127.0.0.1 with a free port: WeChat-style
// article pages (and the three failure pages), the article's images (one slow,
// one missing, one HTML answer, one over the size cap) and the reader service.
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

import { solidPng } from './png';

export const READER_KEY = 'jina_test_key';
export const ARTICLE_TITLE = '导入测试：一篇 微信文章';
export const RED = 0xd04030;
export const BLUE = 0x3050c0;
export const PUBLISHED_SECONDS = 1718000000;

export interface SeenRequest {
  method: string;
  path: string;
  headers: Record<string, string | string[] | undefined>;
  body: string;
}

export interface StandIn {
  base: string;
  readerUrl: string;
  requests: SeenRequest[];
  /** How long /img/slow.png waits before answering. */
  slowMs: number;
  /** Ends the server; reader answers for `/slow` targets hang until then. */
  close(): Promise<void>;
}

export const RED_PNG = solidPng(40, 30, RED);
export const BLUE_PNG = solidPng(30, 20, BLUE);
const HUGE_BYTES = 12 * 1024 * 1024 + 4096;

/** The WeChat-style article body: one of each thing the converter handles. */
export function articleHtml(): string {
  return `<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>公众号</title>
<script>var biz = "x"; var oriCreateTime = '${PUBLISHED_SECONDS}'; var create_time = "1500000000" * 1;</script>
<style>#js_content { color: red }</style></head>
<body>
<h1 class="rich_media_title" id="activity-name">
    导入测试：一篇   微信文章
</h1>
<div id="meta_content"><span id="js_author_name">  小 明 </span><a id="js_name" href="#">示例公众号</a></div>
<div class="rich_media_content" id="js_content" style="visibility: hidden;">
<section>
<h2>第一节\u3000开始</h2>
<p>普通段落：<strong>粗体 </strong>跟着<em>斜体</em>，还有 <code>a_b</code> 和一个 <a href="/s/other">相对链接</a>。</p>
<p>要转义的字符：*星号*、[方括号]、under_score。</p>
<p style="display: none">隐藏的段落</p>
<script>document.title = "不该出现";</script>
<noscript>也不该出现</noscript>
<ul><li>一级甲<ul><li>二级一</li><li>二级二</li></ul></li><li>一级乙</li></ul>
<ol><li>第一步</li><li> </li><li>第二步<br>续行</li></ol>
<blockquote><p>引用第一行</p><p>引用第二行</p></blockquote>
<pre><code>function f() {
    return 1;
}</code></pre>
<table><tbody><tr><th>名称</th><th>数量</th></tr><tr><td>苹果</td><td>3</td></tr></tbody></table>
<p><img data-src="/img/a.png" src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" alt="红图"></p>
<p><img data-src="/img/slow.png" alt="蓝图"></p>
<p><img data-src="/img/missing.png"></p>
<p><img data-src="/img/html.png"></p>
<p><img data-src="/img/huge.png"></p>
<h3>结尾</h3>
<p>最后一段。</p>
</section>
</div>
<script>var oriCreateTime2 = "0";</script>
</body></html>`;
}

function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

/** Titles and bylines of the pages at /s/tricky/<name>. */
export const TRICKY_PAGES: Record<string, { title: string; author: string }> = {
  brackets: { title: '方括号', author: '' },
  // Markup, a direction override, a parenthesis cut at the name stem's length, far too long for a file name.
  hostile: {
    title: '一文\u202E读懂大模型推理加速技术(vLLM、TensorRT)对比 <img src=x onerror=alert(1)> ' + '长'.repeat(300),
    author: '*作者* <b>乙</b>',
  },
};

/**
 * A page whose text Markdown could misread: the title and byline given (as
 * text), bold with spaces inside, and alt texts with brackets and markup.
 */
export function trickyArticleHtml(title: string, author: string): string {
  return `<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<h1 id="activity-name">${escapeHtml(title)}</h1>
<span id="js_author_name">${escapeHtml(author)}</span>
<div id="js_content">
<p>前<strong> 两侧有空格 </strong>后</p>
<p><img data-src="/img/a.png" alt="图[1]"></p>
<p><img data-src="/img/slow.png" alt="示意图 *一* a_b"></p>
</div></body></html>`;
}

const VERIFY_PAGE = '<html><body><p>环境异常</p><p>当前环境异常，完成验证后即可继续访问。</p></body></html>';
const DELETED_PAGE = '<html><body><div class="weui-msg"><p>该内容已被发布者删除</p></div></body></html>';
const NO_BODY_PAGE = '<html><body><h1>首页</h1><p>这里没有文章。</p></body></html>';

function manyImagesPage(count: number): string {
  const images = Array.from({ length: count }, (_, i) => `<p><img data-src="/img/n/${i + 1}.png"></p>`).join('\n');
  return `<html><body><h1 id="activity-name">很多图</h1><div id="js_content"><p>七十张图。</p>${images}</div></body></html>`;
}

/** Reader answers, keyed by the target's path. */
function readerAnswer(target: URL, base: string): { status: number; type: string; body: string } | 'hang' {
  const path = target.pathname;
  const status = /^\/status\/(\d{3})$/.exec(path);
  if (status) return { status: Number(status[1]), type: 'application/json', body: '{"code":' + status[1] + '}' };
  const remote = /^\/target\/(\d{3})$/.exec(path);
  if (remote) {
    const body = JSON.stringify({ code: 200, status: 20000, data: { httpStatus: Number(remote[1]), content: '' } });
    return { status: 200, type: 'application/json', body };
  }
  if (path === '/slow') return 'hang';
  if (path === '/empty') {
    return {
      status: 200,
      type: 'application/json',
      body: JSON.stringify({ code: 200, data: { title: 'x', content: '   ' } }),
    };
  }
  if (path === '/text') {
    const body = [
      'Title: 纯文本格式',
      'URL Source: https://example.org/text-final',
      'Published Time: 2024-03-05T08:00:00Z',
      'Author: 作者乙',
      '',
      'Markdown Content:',
      '# 纯文本格式',
      '',
      '正文一段。',
    ].join('\n');
    return { status: 200, type: 'text/plain', body };
  }
  if (path === '/untitled') {
    return {
      status: 200,
      type: 'application/json',
      body: JSON.stringify({ code: 200, data: { title: '', content: '没有标题的正文。', url: target.href } }),
    };
  }
  const withImages = path !== '/plain';
  const content = [
    '# 普通网页标题',
    '',
    '第一段文字。   ',
    '',
    '[](#anchor)',
    '',
    '====',
    '',
    withImages ? `![Image 1: 红色](${base}/img/a.png)` : '没有图。',
    '',
    withImages ? `[![Image 2](${base}/img/slow.png)](${base}/page)` : '',
    '',
    '',
    '',
    '最后一段。',
  ].join('\n');
  const body = JSON.stringify({
    code: 200,
    status: 20000,
    data: { title: '普通网页标题', content, url: target.href, author: '作者甲', publishedTime: '2024-01-02T03:04:05Z' },
  });
  return { status: 200, type: 'application/json', body };
}

const READER_HEADERS: Record<string, string> = {
  accept: 'application/json',
  'content-type': 'application/x-www-form-urlencoded',
  'x-retain-images': 'all',
  'x-base': 'final',
  'x-timeout': '30',
};

export async function startStandIn(): Promise<StandIn> {
  const requests: SeenRequest[] = [];
  const state = { slowMs: 300 };
  let base = '';

  const serveReader = (req: IncomingMessage, body: string, res: ServerResponse) => {
    for (const [name, value] of Object.entries(READER_HEADERS)) {
      if (req.headers[name] !== value) {
        res.writeHead(422, { 'Content-Type': 'text/plain' });
        res.end('header ' + name);
        return;
      }
    }
    const auth = req.headers.authorization;
    if (auth !== undefined && auth !== 'Bearer ' + READER_KEY) {
      res.writeHead(401, { 'Content-Type': 'application/json' });
      res.end('{"code":401}');
      return;
    }
    const form = new URLSearchParams(body);
    let target: URL;
    try {
      target = new URL(form.get('url') ?? '');
    } catch {
      res.writeHead(400);
      res.end();
      return;
    }
    const answer = readerAnswer(target, base);
    if (answer === 'hang') return; // ends when the client gives up or the server closes
    res.writeHead(answer.status, { 'Content-Type': answer.type + '; charset=utf-8' });
    res.end(answer.body);
  };

  const server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      const path = (req.url ?? '/').split('?')[0];
      const body = Buffer.concat(chunks).toString('utf8');
      requests.push({ method: req.method ?? 'GET', path, headers: req.headers, body });
      if (req.method === 'POST' && path === '/reader/') return serveReader(req, body, res);
      const html = (text: string, status = 200) => {
        res.writeHead(status, { 'Content-Type': 'text/html; charset=utf-8' });
        res.end(text);
      };
      const png = (bytes: Buffer) => {
        res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': String(bytes.length) });
        res.end(bytes);
      };
      switch (path) {
        case '/s/article':
          return html(articleHtml());
        case '/s/verify':
          return html(VERIFY_PAGE);
        case '/s/deleted':
          return html(DELETED_PAGE);
        case '/s/nobody':
          return html(NO_BODY_PAGE);
        case '/s/gone':
          return html('gone', 404);
        case '/s/many':
          return html(manyImagesPage(70));
        case '/img/a.png':
          return png(RED_PNG);
        case '/img/slow.png':
          setTimeout(() => png(BLUE_PNG), state.slowMs);
          return;
        case '/img/html.png':
          return html('<html><body>not an image</body></html>');
        case '/img/huge.png': {
          res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': String(HUGE_BYTES) });
          res.end(Buffer.alloc(HUGE_BYTES, 7));
          return;
        }
        default: {
          const tricky = /^\/s\/tricky\/(\w+)$/.exec(path);
          const page = tricky && Object.hasOwn(TRICKY_PAGES, tricky[1]) ? TRICKY_PAGES[tricky[1]] : null;
          if (page) return html(trickyArticleHtml(page.title, page.author));
          if (/^\/img\/n\/\d+\.png$/.test(path)) return png(solidPng(4, 4, 0x20a020));
          res.writeHead(404, { 'Content-Type': 'text/plain' });
          res.end('not found');
        }
      }
    });
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  return {
    base,
    readerUrl: base + '/reader/',
    requests,
    get slowMs() {
      return state.slowMs;
    },
    set slowMs(ms: number) {
      state.slowMs = ms;
    },
    close: () =>
      new Promise<void>((ok) => {
        server.closeAllConnections();
        server.close(() => ok());
      }),
  };
}
