// The article written into a workspace that has no drafts yet. It touches
// every feature of the renderer so a new user sees them all at once.

export const SAMPLE_DRAFT_NAME = '未命名草稿';

export const SAMPLE_ARTICLE = `# AI 时代，我们如何保留自己的生活

> 工具越来越聪明，日子却不一定越来越好过。真正要守住的，是那些只属于你自己的时间。

## 当效率不再稀缺

过去我们花大把时间做的事——查资料、写初稿、整理表格——现在几分钟就能交给 AI。省下来的时间本该是礼物，可很多人发现，它们很快又被新的任务填满了。

问题从来不在工具本身，而在于我们有没有想清楚：**省下来的时间，要用来做什么**。

### 先看清时间去了哪里

不妨花一周，简单记一记每天的时间都花在了哪些地方：

- 真正需要你亲自判断和创造的工作
- 可以交给工具、却还在手动重复的琐事
- 刷手机、回消息这类不知不觉溜走的碎片
- 陪家人、运动、发呆这些让你==重新充电==的时刻

> [!tip] 一个小方法
> 每天睡前写下一件「今天只有我能做的事」。坚持一个月，你会更清楚什么值得亲力亲为。

## 把 AI 当成助手，而不是主人

让 AI 帮你起草，但最后一遍一定自己读。就像写代码时我们会说：\`先跑通，再打磨\`，文章也是一样——机器给出骨架，血肉要靠你自己的经历去填。

想系统地了解怎样和 AI 协作，可以读一读 [《人机协作指南》](https://example.com/ai-guide)，里面有不少实用的例子。[^1]

如果你习惯把流程写成脚本，也可以把重复的步骤交给它：

\`\`\`python
def weekly_review(notes):
    """把一周的记录按类别汇总"""
    summary = {}
    for note in notes:
        summary.setdefault(note.category, []).append(note.text)
    return summary
\`\`\`

### 这周可以试试的小事

- [x] 关掉一个不常用的推送通知
- [x] 用 AI 整理一次会议纪要，省下半小时
- [ ] 把省下的半小时留给一次散步
- [ ] 周末留出半天，不看任何屏幕

## 工具与生活的分寸

| 场景 | 交给 AI | 留给自己 |
| --- | --- | --- |
| 写作 | 查资料、列提纲 | 观点与真实的经历 |
| 工作 | 整理数据、写周报 | 关键决策与沟通 |
| 生活 | 安排日程、提醒待办 | 陪伴、旅行、好好吃饭 |

写到这里，不妨试试给文章配一张图：把照片直接拖进编辑器，或者截图后按 ⌘V / Ctrl+V 粘贴，图片会自动存进工作区的 images 文件夹。

---

*愿你在效率之外，依然留有慢下来的余地。生活不是一张待办清单，而是你亲手过出来的每一天。*

[^1]: 示例链接，换成你自己喜欢的资料即可。
`;

/** First lines of the two earlier sample articles, which an untouched copy still starts with. */
export const OLD_SAMPLE_FIRST_LINES: readonly string[] = ['# 2026 年设计趋势观察', '# 周末做一顿番茄鸡蛋面'];

/** Whether a draft is an earlier sample that the current one should replace. */
export function isOldSample(name: string, content: string): boolean {
  if (name !== SAMPLE_DRAFT_NAME) return false;
  const first = content.split('\n', 1)[0].trimEnd();
  return OLD_SAMPLE_FIRST_LINES.includes(first);
}
