// What every page test file shares: headless Chromium with the web view's real call
// stubs, and editors whose page talks to a stand-in for the plug-in.

import { before, after } from 'node:test';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import { StandInModule, pageFunctions } from './StandInModule.mjs';

const env = process.env;
const depsDir = env.KVX_PAGE_DEPS ?? '';
const chromiumPath = env.KVX_CHROMIUM ?? '/usr/bin/chromium';
const missing = !fs.existsSync(path.join(depsDir, 'node_modules', 'playwright-core')) ? 'playwright-core (run scripts/setup)'
  : !fs.existsSync(chromiumPath) ? 'chromium (run scripts/setup)' : '';
const pageUrl = pathToFileURL(path.join(env.KVX_PAGE_DIR ?? '', 'index.html')).href;
export const artifacts = env.KVX_PAGE_ARTIFACTS ?? path.join(os.tmpdir(), 'kvx-page-artifacts');
export const skip = missing ? { skip: 'missing ' + missing } : {};

let browser;
let stubs;
// Starts the browser before the file's tests and closes it after them.
export function usePage() {
  before(async () => {
    if (missing) return;
    const { chromium } = createRequire(path.join(depsDir, 'package.json'))('playwright-core');
    const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args });
    stubs = JSON.parse(execFileSync(env.KVX_PAGE_STUBS, pageFunctions, { encoding: 'utf8' }));
    fs.mkdirSync(artifacts, { recursive: true });
  });
  after(async () => {
    if (browser) await browser.close();
  });
}

// One editor: a page, the stand-in behind it and every request the page made.
export async function openEditor(scale = 1, setup = () => {}, [width, height] = [1180, 660]) {
  const module = new StandInModule();
  setup(module);
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: scale });
  const page = await context.newPage();
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await context.exposeBinding('__kvxInvoke', async ({ page: from }, text) => {
    const message = JSON.parse(text);
    const result = module.answer(message.method, message.params);
    if (result === undefined) return;
    await from.evaluate(`window._rpc[${message.id}].resolve(${JSON.stringify(result)}); delete window._rpc[${message.id}]`);
  });
  await context.addInitScript('window.external.invoke = function (s) { window.__kvxInvoke(s); };');
  for (const s of stubs) await context.addInitScript(s);
  await page.goto(pageUrl);
  await page.waitForSelector('body[data-ready=true]');
  return { module, page, context, requests, errors, close: () => context.close() };
}
export const methodsOf = (calls, names) => calls.filter((c) => names.includes(c.method)).map((c) => [c.method, ...c.params]);
export const edits = ['beginEdit', 'performEdit', 'setParamNormalized', 'endEdit'];
// Calls reach the stand-in in order, so one answered call means every earlier one arrived.
export const settle = (e) => e.page.evaluate(() => vx.call('getMonitor'));
// Two frames: layout and paint have caught up.
export const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
// The lit share of each meter bar as its canvas shows it: the run of drawn pixels from
// the bar's base (the top for the reduction meter) up its middle column.
export const meterBars = (page) => page.evaluate(() => {
  const canvas = document.querySelector('#bars canvas');
  const g = canvas.getContext('2d');
  const origin = canvas.getBoundingClientRect();
  const k = canvas.width / origin.width;
  return [...document.querySelectorAll('#bars .bar')].map((bar) => {
    const r = bar.getBoundingClientRect();
    const x = Math.round((r.left + r.width / 2 - origin.left) * k);
    const top = Math.round((r.top - origin.top) * k), rows = Math.round((r.bottom - origin.top) * k) - top;
    const column = g.getImageData(x, top, 1, rows).data;
    const hangs = bar.classList.contains('gr');
    let n = 0;
    while (n < rows && column[4 * (hangs ? n : rows - 1 - n) + 3] > 0) ++n;
    return n / rows;
  });
});
