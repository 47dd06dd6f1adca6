// The settings sheet: every control posts its message and shows the state the native side tells.
const MAX_MS = 10000;
const SESSION_NAMES = {
    x11 : '这个 X11 会话',
    xwayland : '这个 Wayland 会话（经由 Xwayland）',
    wayland : '这个 Wayland 会话'
};

function clampMs(value, fallback) {
  if (typeof value === 'string' && value.trim() === '') return fallback;
  const number = Number(value);
  return Number.isFinite(number) ? Math.round(Math.min(MAX_MS, Math.max(0, number))) : fallback;
}

export class Settings {
  constructor(root, post) {
    this.post = post;
    this.sheet = root.querySelector('#settings');
    this.animate = root.querySelector('#set-animate');
    this.showMs = root.querySelector('#set-show-ms');
    this.hideMs = root.querySelector('#set-hide-ms');
    this.shortcutBoxes = [...root.querySelectorAll('.set-shortcut')];
    this.statusBox = root.querySelector('#set-status-icon');
    this.loginBox = root.querySelector('#set-launch-at-login');
    this.trayMissing = root.querySelector('#set-tray-missing');
    this.version = root.querySelector('#set-version');
    this.autoUpdates = root.querySelector('#set-auto-updates');
    this.autoUpdatesRow = root.querySelector('#set-auto-updates-row');
    this.updatesManaged = root.querySelector('#set-updates-managed');
    this.monitorState = root.querySelector('#set-monitor-state');
    this.enable = root.querySelector('#set-enable');
    this.session = root.querySelector('#set-session');
    this.monitorHint = root.querySelector('#set-monitor-hint');
    this.support = {session : 'x11', edgePush : true, modifierTap : true, desktopShortcut : false};
    this.granted = false;
    this.state = { disabled: false, showMs: 200, hideMs: 200 };
    this.onRestartGuide = () => {};
    this.wire(root);
    this.animationSettings(false, 200, 200);
    this.shortcuts([0, 1]);
    this.updateSettings('?', true);
  }

  wire(root) {
    const sendAnimation = () => {
      this.animationSettings(!this.animate.checked, clampMs(this.showMs.value, this.state.showMs), clampMs(this.hideMs.value, this.state.hideMs));
      this.post({ type: 'animationSettings', ...this.state });
    };
    for (const control of [this.animate, this.showMs, this.hideMs]) control.addEventListener('change', sendAnimation);
    for (const box of this.shortcutBoxes) {
      box.addEventListener('change', () => this.post({ type: 'shortcut', group: Number(box.dataset.group), value: box.checked }));
    }
    this.statusBox.addEventListener('change', () => this.post({ type: 'statusIcon', value: this.statusBox.checked }));
    this.loginBox.addEventListener('change', () => this.post({ type: 'launchAtLogin', value: this.loginBox.checked }));
    this.autoUpdates.addEventListener('change', () => this.post({ type: 'automaticUpdates', value: this.autoUpdates.checked }));
    const button = (selector, message) => root.querySelector(selector).addEventListener('click', () => this.post(message));
    button('#set-check-updates', { type: 'checkUpdates' });
    button('#set-enable', { type: 'enable' });
    button('#set-choose-folder', { type: 'chooseFolder' });
    button('#set-restore-position', { type: 'restorePosition' });
    root.querySelector('#set-restart-guide').addEventListener('click', () => {
      this.close();
      this.onRestartGuide();
    });
    root.querySelector('.sheet-done').addEventListener('click', () => this.close());
    document.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && this.isOpen()) {
        event.preventDefault();
        event.stopPropagation();
        this.close();
      }
    }, true);
  }

  isOpen() {
    return !this.sheet.hidden;
  }

  open() {
    this.sheet.hidden = false;
    this.sheet.querySelector('.sheet-done').focus();
  }

  close() {
    this.sheet.hidden = true;
  }

  toggle() {
    if (this.isOpen()) this.close();
    else this.open();
  }

  animationSettings(disabled, showMs, hideMs) {
    if (typeof disabled !== 'boolean') return;
    this.state = { disabled, showMs: clampMs(showMs, this.state.showMs), hideMs: clampMs(hideMs, this.state.hideMs) };
    this.animate.checked = !disabled;
    this.showMs.value = String(this.state.showMs);
    this.hideMs.value = String(this.state.hideMs);
    this.showMs.disabled = disabled;
    this.hideMs.disabled = disabled;
  }

  shortcuts(groups) {
    let list = groups;
    if (typeof list === 'string') {
      try {
        list = JSON.parse(list);
      } catch {
        return;
      }
    }
    if (!Array.isArray(list)) return;
    const enabled = new Set(list.filter((group) => Number.isInteger(group) && group >= 0 && group <= 2));
    for (const box of this.shortcutBoxes) box.checked = enabled.has(Number(box.dataset.group));
  }

  // trayPresent: whether the desktop runs a tray or a status-notifier host that could show the icon.
  statusIcon(shown, trayPresent) {
    if (typeof shown === 'boolean') this.statusBox.checked = shown;
    if (typeof trayPresent === 'boolean') this.trayMissing.hidden = trayPresent;
  }

  // Whether the login entry exists, as the native side found it.
  launchAtLogin(enabled) {
    if (typeof enabled === 'boolean') this.loginBox.checked = enabled;
  }

  // packageManager: updates come from the system's package manager, so there are no automatic
  // checks of this application's own to offer.
  updateSettings(version, automatic, packageManager) {
    if (typeof version === 'string') this.version.textContent = version === '' ? '?' : version;
    if (typeof automatic === 'boolean') this.autoUpdates.checked = automatic;
    if (typeof packageManager === 'boolean') {
      this.autoUpdatesRow.hidden = packageManager;
      this.updatesManaged.hidden = !packageManager;
    }
  }

  monitoring(granted) {
    if (typeof granted !== 'boolean') return;
    this.granted = granted;
    this.showMonitoring();
  }

  // What this desktop session offers: { session: 'x11' | 'xwayland' | 'wayland', edgePush,
  // modifierTap, desktopShortcut }. Where neither the edge nor the double tap can work there is no
  // permission to ask for, and the desktop's shortcut for the toggle command is the way.
  triggers(support) {
      if (!support || typeof support !== 'object' || !SESSION_NAMES[support.session])
          return;
      const flags = [ 'edgePush', 'modifierTap', 'desktopShortcut' ];
      if (!flags.every((flag) => typeof support[flag] === 'boolean'))
          return;
      this.support = {
          session : support.session,
          ...Object.fromEntries(flags.map((flag) => [flag, support[flag]]))
      };
      for (const box of this.shortcutBoxes)
          box.disabled = !this.support.modifierTap;
      this.showMonitoring();
  }

  showMonitoring() {
      const {session, edgePush, modifierTap, desktopShortcut} = this.support;
      const possible = edgePush || modifierTap;
      const on = possible && this.granted;
      this.monitorState.textContent = !possible ? '这个会话不提供顶部触发'
                                      : on      ? '顶部触发已启用'
                                                : '顶部触发未启用';
      this.monitorState.classList.toggle('off', !on);
      this.enable.hidden = on || !possible;
    // Only an X11 session reads the input of every program; elsewhere there is nothing to allow.
    this.monitorHint.hidden = session !== 'x11';
      const offered = [
          edgePush && '顶部触发', modifierTap && '连按两下修饰键',
          desktopShortcut && '桌面登记的快捷键“显示或隐藏便笺”', '桌面快捷键命令'
      ];
      let text = `${SESSION_NAMES[session]}提供：${offered.filter(Boolean).join('、')}。`;
      if (!modifierTap)
          text += '这里收不到其他程序的按键，连按两下修饰键不可用；请用下面的命令绑定一个快捷键。';
      this.session.textContent = text;
  }

  // What the controls show and post, checked against a message recorder; restores the state.
  selfTest() {
    const post = this.post;
    const saved = this.snapshot();
    const posted = [];
    this.post = (message) => posted.push(message);
    try {
      this.animationSettings(true, 350, 120);
      const reflectsAnimation = !this.animate.checked && this.showMs.value === '350' && this.hideMs.disabled;
      this.animate.click();
      this.shortcuts([0, 2]);
      const reflectsShortcuts = this.shortcutBoxes.map((box) => box.checked).join() === 'true,false,true';
      this.shortcutBoxes[1].click();
      this.statusIcon(true);
      this.statusBox.click();
      this.launchAtLogin(false);
      this.loginBox.click();
      this.updateSettings('1.4', false);
      this.autoUpdates.click();
      this.monitoring(false);
      this.enable.click();
      const expected = [
        { type: 'animationSettings', disabled: false, showMs: 350, hideMs: 120 },
        { type: 'shortcut', group: 1, value: true },
        { type: 'statusIcon', value: false },
        { type: 'launchAtLogin', value: true },
        { type: 'automaticUpdates', value: true },
        { type: 'enable' },
      ];
      return reflectsAnimation && reflectsShortcuts && this.version.textContent === '1.4' && JSON.stringify(posted) === JSON.stringify(expected);
    } finally {
      this.post = post;
      this.restore(saved);
    }
  }

  snapshot() {
      return {
          animation : {...this.state},
          shortcuts : this.shortcutBoxes.filter((box) => box.checked).map((box) => Number(box.dataset.group)),
          statusIcon : this.statusBox.checked,
          launchAtLogin : this.loginBox.checked,
          version : this.version.textContent,
          automatic : this.autoUpdates.checked,
          monitor : {
              text : this.monitorState.textContent,
              off : this.monitorState.classList.contains('off'),
              enable : this.enable.hidden
          },
          granted : this.granted,
      };
  }

  restore(saved) {
    this.animationSettings(saved.animation.disabled, saved.animation.showMs, saved.animation.hideMs);
    this.shortcuts(saved.shortcuts);
    this.statusIcon(saved.statusIcon);
    this.launchAtLogin(saved.launchAtLogin);
    this.updateSettings(saved.version, saved.automatic);
    this.monitorState.textContent = saved.monitor.text;
    this.monitorState.classList.toggle('off', saved.monitor.off);
    this.enable.hidden = saved.monitor.enable;
    this.granted = saved.granted;
  }
}
