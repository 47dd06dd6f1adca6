// The settings sheet: each control posts its message with the native side's fields, and shows
// the state the native side tells it.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ids, library, note, pagePerTest } from './harness.mjs';

const p = pagePerTest(async (page) => {
  await page.call('load', library([note(ids.a, '设置')]));
  await page.page.click('#settings-button');
});

const checked = (selector) => p.page.isChecked(selector);
const value = (selector) => p.page.inputValue(selector);

test('animations: shown as told, clamped to 0…10000, and posted whole', async () => {
  await p.script('window.zenMirl.animationSettings(false,200,200)');
  assert.deepEqual([await checked('#set-animate'), await value('#set-show-ms'), await value('#set-hide-ms')], [true, '200', '200']);
  await p.script('window.zenMirl.animationSettings(true,-5,10001)');
  assert.deepEqual([await checked('#set-animate'), await value('#set-show-ms'), await value('#set-hide-ms')], [false, '0', '10000']);
  assert.equal(await p.page.isDisabled('#set-show-ms'), true);

  await p.page.click('#set-animate');
  await p.page.fill('#set-show-ms', '350');
  await p.page.press('#set-show-ms', 'Tab');
  await p.page.fill('#set-hide-ms', '99999');
  await p.page.press('#set-hide-ms', 'Tab');
  assert.deepEqual(await p.messages('animationSettings'), [
    { type: 'animationSettings', disabled: false, showMs: 0, hideMs: 10000 },
    { type: 'animationSettings', disabled: false, showMs: 350, hideMs: 10000 },
    { type: 'animationSettings', disabled: false, showMs: 350, hideMs: 10000 },
  ]);
  assert.equal(await value('#set-hide-ms'), '10000');

  await p.page.fill('#set-show-ms', '');
  await p.page.press('#set-show-ms', 'Tab');
  assert.equal(await value('#set-show-ms'), '350', 'an emptied field keeps its value');
});

test('double-tap groups: shown from the list, each box posts its group', async () => {
  await p.script('window.zenMirl.shortcuts([0, 2])');
  const boxes = () => p.page.$$eval('.set-shortcut', (items) => items.map((item) => item.checked));
  assert.deepEqual(await boxes(), [true, false, true]);
  assert.deepEqual(await p.page.$$eval('.set-shortcut + span', (items) => items.map((item) => item.textContent)), ['Ctrl', 'Alt（左侧）', 'Super']);
  await p.page.click('.set-shortcut[data-group="1"]');
  await p.page.click('.set-shortcut[data-group="2"]');
  assert.deepEqual(await p.messages('shortcut'), [
    { type: 'shortcut', group: 1, value: true },
    { type: 'shortcut', group: 2, value: false },
  ]);
  await p.script('window.zenMirl.shortcuts([])');
  assert.deepEqual(await boxes(), [false, false, false]);
  await p.script('window.zenMirl.shortcuts([1, 7, -1])');
  assert.deepEqual(await boxes(), [false, true, false]);
});

test('tray icon, updates and the trigger permission', async () => {
  await p.script('window.zenMirl.statusIcon(true)');
  assert.equal(await checked('#set-status-icon'), true);
  await p.page.click('#set-status-icon');

  assert.equal(await p.page.isVisible('#set-tray-missing'), false, 'nothing said before the native side knows');
  await p.script('window.zenMirl.statusIcon(true,false)');
  assert.equal(await p.page.isVisible('#set-tray-missing'), true, 'no tray host: the setting says so');
  assert.equal(await checked('#set-status-icon'), true);
  await p.script('window.zenMirl.statusIcon(true,true)');
  assert.equal(await p.page.isVisible('#set-tray-missing'), false);

  await p.script('window.zenMirl.updateSettings("1.4",false,false)');
  assert.equal(await p.page.textContent('#set-version'), '1.4');
  assert.equal(await p.page.isVisible('#set-updates-managed'), false);
  assert.equal(await checked('#set-auto-updates'), false);
  await p.page.click('#set-auto-updates');
  await p.page.click('#set-check-updates');
  await p.script('window.zenMirl.updateSettings("1.4",false,true)');
  assert.equal(await p.page.isVisible('#set-auto-updates'), false, 'package-managed: no automatic checks offered');
  assert.match(await p.page.textContent('#set-updates-managed'), /软件包管理器/);

  await p.script('window.zenMirl.monitoring(false)');
  assert.equal(await p.page.textContent('#set-monitor-state'), '顶部触发未启用');
  await p.page.click('#set-enable');
  await p.script('window.zenMirl.monitoring(true)');
  assert.equal(await p.page.textContent('#set-monitor-state'), '顶部触发已启用');
  assert.equal(await p.page.isVisible('#set-enable'), false);

  await p.page.click('#set-choose-folder');
  await p.page.click('#set-restore-position');
  assert.deepEqual((await p.messages()).slice(1), [
    { type: 'statusIcon', value: false },
    { type: 'automaticUpdates', value: true },
    { type: 'checkUpdates' },
    { type: 'enable' },
    { type: 'chooseFolder' },
    { type: 'restorePosition' },
  ]);
});

test('start at login: shown as the native side found the entry, and the box posts the wish', async () => {
  assert.equal(await p.page.textContent('label:has(#set-launch-at-login)'), '登录时启动');
  await p.script('window.zenMirl.launchAtLogin(true)');
  assert.equal(await checked('#set-launch-at-login'), true);
  await p.page.click('#set-launch-at-login');
  await p.script('window.zenMirl.launchAtLogin("on")');
  assert.equal(await checked('#set-launch-at-login'), false, 'only a boolean changes the box');
  await p.page.click('#set-launch-at-login');
  assert.deepEqual(await p.messages('launchAtLogin'), [
    { type: 'launchAtLogin', value: false },
    { type: 'launchAtLogin', value: true },
  ]);
});

test('the trigger section says what this session offers and asks for nothing it cannot have', async () => {
  const sessions = [
    { support: { session: 'x11', edgePush: true, modifierTap: true, desktopShortcut: false }, state: '顶部触发未启用', enable: true, boxes: true, globalRead: true, says: ['X11', '顶部触发、连按两下修饰键、桌面快捷键命令'] },
    { support: { session: 'xwayland', edgePush: false, modifierTap: false, desktopShortcut: true }, state: '这个会话不提供顶部触发', enable: false, boxes: false, globalRead: false, says: ['Xwayland', '显示或隐藏便笺', '连按两下修饰键不可用'] },
    { support: { session: 'wayland', edgePush: true, modifierTap: false, desktopShortcut: false }, state: '顶部触发未启用', enable: true, boxes: false, globalRead: false, says: ['Wayland 会话提供：顶部触发、桌面快捷键命令'] },
  ];
  for (const { support, state, enable, boxes, globalRead, says } of sessions) {
    await p.script(`window.zenMirl.triggers(${JSON.stringify(support)})`);
    await p.script('window.zenMirl.monitoring(false)');
    assert.equal(await p.page.textContent('#set-monitor-state'), state, support.session);
    assert.equal(await p.page.isVisible('#set-enable'), enable, support.session);
    assert.equal(await p.page.isEnabled('.set-shortcut[data-group="0"]'), boxes, support.session);
    assert.equal(await p.page.isVisible('#set-monitor-hint'), globalRead, support.session);
    const text = await p.page.textContent('#set-session');
    for (const part of says) assert.ok(text.includes(part), `${support.session}: ${text}`);
  }
  assert.match(await p.page.textContent('#settings'), /zenmirl --toggle[\s\S]*GNOME[\s\S]*KDE Plasma[\s\S]*Xfce[\s\S]*sway \/ Hyprland/);
});

test('Escape closes the sheet without hiding the paper', async () => {
  assert.equal(await p.page.isVisible('#settings'), true);
  await p.page.keyboard.press('Escape');
  assert.equal(await p.page.isVisible('#settings'), false);
  assert.deepEqual(await p.messages('hide'), []);
});
