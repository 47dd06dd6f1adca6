// The first-run guide, steps 0…7. It teaches the edge push, the double tap, hiding, pinning,
// tabs, folding and sorting, and reports its progress so that it resumes where the user left it.
// While it waits for the user to summon or hide the paper it says so (waiting), so that the
// native side lets the paper go.
import { SORT_RULE } from './sort.js';

const LAST = 7;
const REASONS = ['edge', 'shortcut', 'manual'];

const DEMO_TEXT = [
  '练习：折叠与排序',
  '',
  '- [x] 读完一本书',
  '  - 摘录三段喜欢的话',
  '- [ ] 给朋友回信',
  '- [x] 整理桌面',
  '- [ ] 预约体检',
  '  - 带上去年的报告',
  '',
  '选中上面的清单，右键选择“折叠所选行”或“按状态和层级排序”。',
].join('\n');

const STEPS = [
  {
    title: '欢迎使用 Zenmirl',
    body: '这是一张随叫随到的纸：需要时从屏幕顶边落下来，写完就收起。写下的每个字都会立刻存到本机，并每两秒同步到同步文件夹。',
    start: '开始',
  },
  {
    title: '从顶边拉下来',
    body: '把指针移到屏幕顶边正中，再继续向上推一下，纸就会落下来。点“试一试”后纸会先收起，顶边会亮起一条绿色的触发区。',
    practice: 'edge',
  },
  {
    title: '连按两下修饰键',
    body: '快速连按两下 Ctrl（也可以在设置里改用左侧 Alt 或 Super），纸会落下并可以直接打字。点“试一试”后纸会先收起。',
    practice: 'shortcut',
  },
  {
    title: '让它收起',
    body: '指针离开纸面片刻，纸会自己收起；按 Esc 或再连按两下修饰键也可以。试着让它收起，再把它叫回来。',
    roundTrip: true,
  },
  {
    title: '固定住',
    body: '点右上角的图钉，指针移开后纸也不会收起，适合边看资料边记。再点一次就取消固定。',
    pin: true,
    // Summoned by the double tap, the paper is pinned already: clicking the pin then unpins it,
    // and that click completes the step as well.
    alreadyPinned: '纸现在已经固定住了，图钉亮着并标着“已固定”。点一下图钉取消固定，这一步就完成了。',
  },
  {
    title: '标签',
    body: '每条笔记是一个标签：点“+”新建，拖动标签调整顺序，右键标签可以在文件管理器中显示它或折叠全部。关掉的标签可以从“⋯”菜单里恢复。',
  },
  {
    title: '折叠',
    body: '已为你打开一条练习笔记。选中几行，右键选择“折叠所选行”，除第一行外它们会收起来；点行首的三角或“已折叠”标记就能展开。',
    demo: true,
  },
  {
    title: '排序',
    body: `选中清单，右键选择“按状态和层级排序”：${SORT_RULE}`,
    demo: true,
  },
];

const WAITING_TEXT = {
  edge: '等你从顶边把纸拉下来…',
  shortcut: '等你连按两下修饰键…',
  hide: '等纸收起…',
  summon: '现在把它叫回来吧。',
};

const REASON_NAMES = { edge: '顶边推动', shortcut: '连按两下', manual: '菜单' };

// A stored progress of the right shape, with values brought into range; anything else is null.
export function readGuideState(value) {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  if (typeof value.step !== 'number' || !Number.isFinite(value.step)) return null;
  return {
    step: Math.min(LAST, Math.max(0, Math.trunc(value.step))),
    done: value.done === true,
    demoID: typeof value.demoID === 'string' ? [...value.demoID].slice(0, 64).join('') : '',
    waiting: value.waiting === true,
  };
}

export class Guide {
  // pad: the notes (for the practice note); post: to the native side.
  constructor(root, pad, post) {
    this.pad = pad;
    this.post = post;
    this.card = root.querySelector('#guide');
    this.count = this.card.querySelector('.guide-count');
    this.title = this.card.querySelector('.guide-title');
    this.body = this.card.querySelector('.guide-body');
    this.wait = this.card.querySelector('.guide-wait');
    this.actions = this.card.querySelector('.guide-actions');
    this.card.querySelector('.guide-skip').addEventListener('click', () => this.finish());
    this.card.addEventListener('mousedown', (event) => {
      if (event.target.closest('button')) event.preventDefault();
    });
    this.state = null;
    this.phase = '';
    this.note = '';
    this.isPinned = () => false;
  }

  get active() {
    return this.state !== null && !this.state.done;
  }

  configure(state, fresh) {
    const stored = readGuideState(state);
    if (stored) this.state = stored;
    else if (fresh === true) this.state = { step: 0, done: false, demoID: '', waiting: false };
    else return;
    this.phase = stored?.waiting ? this.waitingPhase(stored.step) : '';
    if (this.phase === '') this.state.waiting = false;
    if (!this.state.done && STEPS[this.state.step].demo) this.openDemo();
    if (stored === null) this.report();
    this.render();
  }

  restart() {
    this.state = { step: 0, done: false, demoID: this.state?.demoID ?? '', waiting: false };
    this.phase = '';
    this.report();
    this.render();
  }

  shown(reason) {
    if (!this.active || !REASONS.includes(reason) || !this.state.waiting) return;
    const step = STEPS[this.state.step];
    if (step.practice === reason || (step.roundTrip && this.phase === 'summon')) {
      this.goTo(this.state.step + 1);
      return;
    }
    if (step.practice) {
      this.note = `这次是通过${REASON_NAMES[reason]}打开的，可以再试一次。`;
      this.setWaiting(false, '');
    }
  }

  hidden() {
    if (this.active && this.state.waiting && this.phase === 'hide') {
      this.phase = 'summon';
      this.render();
    }
  }

  // The user clicked the pin, either way.
  pinned() {
    if (this.active && STEPS[this.state.step].pin) this.goTo(this.state.step + 1);
  }

  waitingPhase(step) {
    if (STEPS[step].practice) return STEPS[step].practice;
    return STEPS[step].roundTrip ? 'hide' : '';
  }

  goTo(target) {
    if (target > LAST) {
      this.finish();
      return;
    }
    const step = Math.max(0, target);
    this.state.step = step;
    this.note = '';
    this.phase = '';
    this.state.waiting = false;
    if (STEPS[step].roundTrip) {
      this.state.waiting = true;
      this.phase = 'hide';
    }
    if (STEPS[step].demo) this.openDemo();
    this.report();
    this.render();
  }

  practise(kind) {
    this.note = '';
    this.setWaiting(true, kind);
    this.post({ type: 'guidePractice', kind });
  }

  setWaiting(waiting, phase) {
    this.state.waiting = waiting;
    this.phase = phase;
    this.report();
    this.render();
  }

  finish() {
    if (!this.state) return;
    this.state.done = true;
    this.state.waiting = false;
    this.report();
    this.render();
  }

  openDemo() {
    if (!this.pad.real) return;
    if (this.state.demoID !== '' && this.pad.tabs.has(this.state.demoID)) {
      this.pad.select(this.state.demoID);
      return;
    }
    const id = this.pad.newTab(DEMO_TEXT);
    if (id !== '') this.state.demoID = id;
  }

  report() {
    const { step, done, demoID, waiting } = this.state;
    this.post({ type: 'guideState', state: { step, done, demoID, waiting } });
  }

  render() {
    this.card.hidden = !this.active;
    if (!this.active) return;
    const step = STEPS[this.state.step];
    this.card.dataset.step = String(this.state.step);
    this.count.textContent = `新手引导 ${this.state.step + 1} / ${LAST + 1}`;
    this.title.textContent = step.title;
    this.body.textContent = step.body;
    const pinNote = step.pin && this.isPinned() ? step.alreadyPinned : '';
    const waitText = this.state.waiting ? WAITING_TEXT[this.phase] ?? '' : this.note || pinNote;
    this.wait.textContent = waitText;
    this.wait.hidden = waitText === '';
    this.actions.replaceChildren(...this.buttons(step));
  }

  buttons(step) {
    const make = (label, run, primary = false) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = primary ? 'button primary' : 'button';
      button.textContent = label;
      button.addEventListener('click', run);
      return button;
    };
    const next = () => this.goTo(this.state.step + 1);
    if (step.start) return [make(step.start, next, true)];
    const list = [make('上一步', () => this.goTo(this.state.step - 1))];
    if (step.practice && this.state.waiting) list.push(make('不试了', () => this.setWaiting(false, '')));
    else if (step.practice) list.push(make('试一试', () => this.practise(step.practice), true));
    const last = this.state.step === LAST;
    list.push(make(last ? '完成' : step.practice ? '跳过这步' : '下一步', last ? () => this.finish() : next, !step.practice));
    return list;
  }
}
