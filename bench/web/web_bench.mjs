// The web page's benchmark, in Debian's Chromium (headless), beside a plain page that only
// draws one canvas frame (bench/web/plain.html), both measured in the same run:
//   - the download: every byte the page loads, as served (before any compression);
//   - the time from the start gesture to the first title frame on the canvas (for the plain
//     page: from its click to its one frame), the median of several fresh loads;
//   - the idle load while the page sits on the title and in the menu: Chromium's main-thread
//     task time over 10 s as a share of one core;
//   - how far ahead of the speaker a sound is queued.
// Run: make bench-web (or node bench/web/web_bench.mjs [build-web]).
import {createRequire} from 'node:module';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {startServer} from '../../tools/serve_web.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
// The browser driver is the one the browser test pins (tests/web/package-lock.json).
const {chromium} = createRequire(path.join(here, '../../tests/web/package.json'))('playwright-core');

const webDir = process.argv[2] ?? path.join(here, '../../build-web');
const kLoads = 5;
const kIdleSeconds = 10;
const kTargets = {downloadKB: 600, firstFrameMs: 300, idlePercent: 5};

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Chromium's main-thread task time over a quiet stretch, as % of one core.
async function idleLoad(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const taskTime = async () => (await cdp.send('Performance.getMetrics')).metrics
                                   .find((metric) => metric.name === 'TaskDuration').value;
  const startTask = await taskTime();
  const startWall = performance.now();
  await page.waitForTimeout(kIdleSeconds * 1000);
  const wall = (performance.now() - startWall) / 1000;
  const task = (await taskTime()) - startTask;
  await cdp.detach();
  return {taskPercent: (100 * task) / wall};
}

// One fresh load and start: bytes downloaded, gesture to first frame, and the page.
async function loadAndStart(browser, site, kind) {
  const context = await browser.newContext({viewport: {width: 800, height: 600}});
  const page = await context.newPage();
  const before = site.bytesServed();
  await page.goto(site.url);
  if (kind === 'game') {
    await page.waitForFunction(() => window.glimmerhunter && window.glimmerhunter.wakeUp);
    const bytes = site.bytesServed() - before;
    await page.click('#start');
    // The title is the last frame drawn before the program waits for a key.
    await page.waitForFunction(() => {
      const canvas = document.getElementById('screen');
      return window.glimmerhunter.stats.framesDrawn > 0 && canvas.width === 320 &&
             canvas.height === 200;
    });
    await page.waitForTimeout(500);
    const ms = await page.evaluate(() => window.glimmerhunter.stats.lastDrawAt -
                                         window.glimmerhunter.stats.gestureAt);
    return {page, bytes, ms};
  }
  await page.waitForLoadState('load');
  const bytes = site.bytesServed() - before;
  await page.click('canvas');
  await page.waitForFunction(() => window.plain.drawnAt >= 0);
  const ms = await page.evaluate(() => window.plain.drawnAt - window.plain.gestureAt);
  return {page, bytes, ms};
}

// How far ahead of the speaker a sound queued now plays: the queue kept ahead of the
// audio clock, and the audio context's own output latency.
async function audioLatency(page) {
  const samples = [];
  for (let i = 0; i < 20; ++i) {
    samples.push(await page.evaluate(() => {
      const audio = window.glimmerhunter.audio;
      return {queued: 1000 * Math.max(0, window.glimmerhunter.queuedUntil - audio.currentTime),
              output: 1000 * ((audio.baseLatency || 0) + (audio.outputLatency || 0))};
    }));
    await page.waitForTimeout(50);
  }
  return {queued: Math.max(...samples.map((s) => s.queued)),
          output: Math.max(...samples.map((s) => s.output))};
}

const game = await startServer(webDir);
const plain = await startServer(here);
const browser = await chromium.launch({executablePath: '/usr/bin/chromium'});
try {
  const results = {game: [], plain: []};
  for (let i = 0; i < kLoads; ++i) {
    for (const kind of ['game', 'plain']) {
      const run = await loadAndStart(browser, kind === 'game' ? game : {...plain,
                                                                       url: plain.url + 'plain.html'},
                                     kind);
      results[kind].push(run);
      if (i < kLoads - 1) {
        await run.page.context().close();
      }
    }
  }
  const gamePage = results.game.at(-1).page;
  const plainPage = results.plain.at(-1).page;
  // One page at a time while the load is measured.
  await plainPage.context().close();
  await gamePage.waitForTimeout(3000); // the title's jingle has ended: the page sits idle
  const title = await idleLoad(gamePage);
  const latency = await audioLatency(gamePage);
  await gamePage.keyboard.press('Space');
  await gamePage.waitForFunction(() => document.getElementById('screen').width === 640);
  await gamePage.waitForTimeout(1000);
  const menuLoad = await idleLoad(gamePage);
  await gamePage.context().close();
  const plainContext = await browser.newContext({viewport: {width: 800, height: 600}});
  const plainAgain = await plainContext.newPage();
  await plainAgain.goto(plain.url + 'plain.html');
  await plainAgain.click('canvas');
  await plainAgain.waitForFunction(() => window.plain.drawnAt >= 0);
  const plainLoad = await idleLoad(plainAgain);
  await plainContext.close();

  const downloadKB = {game: results.game[0].bytes / 1000, plain: results.plain[0].bytes / 1000};
  const firstFrame = {game: median(results.game.map((run) => run.ms)),
                      plain: median(results.plain.map((run) => run.ms))};
  const rows = [
    ['download, KB as served', downloadKB.game, downloadKB.plain, `< ${kTargets.downloadKB}`,
     downloadKB.game < kTargets.downloadKB],
    [`gesture to first frame, ms (median of ${kLoads})`, firstFrame.game, firstFrame.plain,
     `< ${kTargets.firstFrameMs}`, firstFrame.game < kTargets.firstFrameMs],
    ['idle on the title, task time, % of a core', title.taskPercent, plainLoad.taskPercent,
     `< ${kTargets.idlePercent}`, title.taskPercent < kTargets.idlePercent],
    ['idle in the menu, task time, % of a core', menuLoad.taskPercent, plainLoad.taskPercent,
     `< ${kTargets.idlePercent}`, menuLoad.taskPercent < kTargets.idlePercent],
  ];
  const cell = (value, width) => String(value).padStart(width);
  console.log(`${'measure'.padEnd(50)}${cell('game', 9)}${cell('plain', 9)}${cell('ratio', 8)}` +
              `${cell('target', 8)}`);
  let met = true;
  for (const [name, gameValue, plainValue, target, ok] of rows) {
    const ratio = plainValue > 0 ? `${(gameValue / plainValue).toFixed(1)}x` : '-';
    console.log(`${name.padEnd(50)}${cell(gameValue.toFixed(1), 9)}` +
                `${cell(plainValue.toFixed(1), 9)}${cell(ratio, 8)}${cell(target, 8)}` +
                `${ok ? '' : '  MISSED'}`);
    met &&= ok;
  }
  const soundMs = latency.queued + latency.output;
  console.log(`a sound to the speaker: at most ${latency.queued.toFixed(1)} ms queued ahead + ` +
              `${latency.output.toFixed(1)} ms output latency = ${soundMs.toFixed(1)} ms ` +
              `(target < 100)${soundMs < 100 ? '' : '  MISSED'}`);
  met &&= soundMs < 100;
  console.log(met ? 'all targets met' : 'a target was missed');
  process.exitCode = met ? 0 : 1;
} finally {
  await browser.close();
  game.server.close();
  plain.server.close();
}
