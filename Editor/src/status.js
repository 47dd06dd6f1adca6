// The quiet status of the paper: whether the last change was stored, one notice line, pinning.
import { post } from './bridge.js';

export class Status {
  constructor(root) {
    this.saved = root.querySelector('#saved');
    this.notice = root.querySelector('#notice');
    this.noticeText = this.notice.querySelector('.notice-text');
    this.pin = root.querySelector('#pin');
    this.pinned = false;
    this.onPin = () => {};
    this.pin.addEventListener('mousedown', (event) => event.preventDefault());
    this.pin.addEventListener('click', () => {
      this.setPinned(!this.pinned);
      post({ type: 'pin', value: this.pinned });
      this.onPin(this.pinned);
    });
  }

  setSaved(saved) {
    if (typeof saved !== 'boolean') return;
    this.saved.hidden = false;
    this.saved.classList.toggle('unsaved', !saved);
    this.saved.querySelector('.saved-text').textContent = saved ? '已保存' : '未保存';
    this.saved.title = saved ? '所有改动已存到本机' : '最近的改动没有存到本机，请先复制文字保留';
  }

  setNotice(text) {
    if (typeof text !== 'string') return;
    this.noticeText.textContent = text;
    this.notice.hidden = text === '';
  }

  setPinned(pinned) {
    if (typeof pinned !== 'boolean') return;
    this.pinned = pinned;
    this.pin.classList.toggle('on', pinned);
    this.pin.setAttribute('aria-pressed', String(pinned));
    this.pin.title = pinned ? '已固定：移开指针也不收起。点一下取消固定' : '未固定：点一下固定，移开指针也不收起';
    this.pin.setAttribute('aria-label', pinned ? '已固定' : '固定窗口');
    this.pin.querySelector('.pin-state').textContent = pinned ? '已固定' : '';
  }
}
