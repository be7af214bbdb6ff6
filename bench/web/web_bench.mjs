// The web page's benchmark, in Debian's Chromium (headless), beside a plain page of the
// same 640 x 480 canvas (bench/web/plain.html), both measured in the same run, one page at
// a time:
//   - the download: every byte the page loads before it is ready, as served (and the four
//     files' size gzipped, as a server that compresses would send them);
//   - the time from the start gesture to the first title frame on the canvas (for the plain
//     page: from its click to its one frame), the median of several fresh loads;
//   - the load while the page sits on the title and in the menu, against the plain page
//     after its one frame: Chromium's main-thread task time as a share of one core, and the
//     renderer's main-thread wake-ups a second (its context switches), and the CPU time of
//     all of Chromium's processes (from /proc), with and without the page's gamepad setting;
//   - the same in play, against the plain page running an empty animation-frame loop;
//   - how far ahead of the speaker a sound is queued, sampled while the title's jingle plays.
// Run: make bench-web (or node bench/web/web_bench.mjs [build-web]).
// SPDX-License-Identifier: MIT
import {readFileSync, readdirSync} from 'node:fs';
import {createRequire} from 'node:module';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {gzipSync} from 'node:zlib';

import {startServer} from '../../tools/serve_web.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
// The browser driver is the one the browser test pins (tests/web/package-lock.json).
const {chromium} = createRequire(path.join(here, '../../tests/web/package.json'))('playwright-core');

const webDir = process.argv[2] ?? path.join(here, '../../build-web');
const kLoads = 5;
const kSeconds = 10;
const kTargets = {downloadKB: 600, firstFrameMs: 300, idlePercent: 1, idleWakeUps: 5};

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// --- Chromium's processes ---

function processes() {
  const all = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) {
      continue;
    }
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      // Chromium rewrites its command line as one line of text.
      const command = readFileSync(`/proc/${entry}/cmdline`, 'utf8').replaceAll('\0', ' ');
      all.push({pid: Number(entry), parent, command});
    } catch {
      // gone meanwhile
    }
  }
  return all;
}

function descendants(root) {
  const all = processes();
  const found = [];
  const open = [root];
  while (open.length > 0) {
    const pid = open.pop();
    for (const child of all.filter((p) => p.parent === pid)) {
      found.push(child);
      open.push(child.pid);
    }
  }
  return found;
}

function contextSwitches(pid, tid) {
  try {
    const status = readFileSync(`/proc/${pid}/task/${tid}/status`, 'utf8');
    return Number(/voluntary_ctxt_switches:\s+(\d+)/.exec(status)[1]) +
           Number(/nonvoluntary_ctxt_switches:\s+(\d+)/.exec(status)[1]);
  } catch {
    return 0;
  }
}

// The renderers' main threads, and every thread of every Chromium process.
function wakeUpCounts(browserPid) {
  let rendererMain = 0;
  let everything = 0;
  for (const child of descendants(browserPid)) {
    if (/ --type=renderer /.test(child.command)) {
      rendererMain += contextSwitches(child.pid, child.pid);
    }
    let threads = [];
    try {
      threads = readdirSync(`/proc/${child.pid}/task`);
    } catch {
      // gone meanwhile
    }
    for (const tid of threads) {
      everything += contextSwitches(child.pid, tid);
    }
  }
  return {rendererMain, everything};
}

// CPU time of every thread of every Chromium process so far, in seconds (the scheduler's own
// count, in nanoseconds: the ticks of /proc/PID/stat are too coarse for an idle page).
function cpuSeconds(browserPid) {
  let nanoseconds = 0;
  for (const child of descendants(browserPid)) {
    let threads = [];
    try {
      threads = readdirSync(`/proc/${child.pid}/task`);
    } catch {
      continue; // gone meanwhile
    }
    for (const tid of threads) {
      try {
        nanoseconds += Number(readFileSync(`/proc/${child.pid}/task/${tid}/schedstat`, 'utf8')
                                  .split(' ')[0]);
      } catch {
        // gone meanwhile
      }
    }
  }
  return nanoseconds / 1e9;
}

// --- Measuring ---

// Task time and wake-ups over kSeconds, while `during` (if any) plays along.
async function load(browserPid, page, during) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const taskTime = async () => (await cdp.send('Performance.getMetrics')).metrics
                                   .find((metric) => metric.name === 'TaskDuration').value;
  const startTask = await taskTime();
  const startWakeUps = wakeUpCounts(browserPid);
  const startCpu = cpuSeconds(browserPid);
  const startWall = performance.now();
  if (during) {
    await during();
  } else {
    await page.waitForTimeout(kSeconds * 1000);
  }
  const wall = (performance.now() - startWall) / 1000;
  const task = (await taskTime()) - startTask;
  const endWakeUps = wakeUpCounts(browserPid);
  const cpu = cpuSeconds(browserPid) - startCpu;
  await cdp.detach();
  return {taskPercent: (100 * task) / wall, browserPercent: (100 * cpu) / wall,
          wakeUps: (endWakeUps.rendererMain - startWakeUps.rendererMain) / wall,
          allWakeUps: (endWakeUps.everything - startWakeUps.everything) / wall};
}

// One fresh load and start: bytes downloaded, gesture to first frame, and the page.
async function loadAndStart(browser, site, kind, {padSetting = false} = {}) {
  const context = await browser.newContext({viewport: {width: 800, height: 600}});
  if (padSetting) {
    // As a player who said once that a pad is there, with none plugged in now.
    await context.addInitScript(() => localStorage.setItem('glimmerhunter-gamepad', 'on'));
  }
  const page = await context.newPage();
  const before = site.bytesServed();
  if (kind === 'game') {
    await page.goto(site.url);
    await page.waitForFunction(() => window.glimmerhunter && window.glimmerhunter.wakeUp);
    const bytes = site.bytesServed() - before;
    await page.click('#start');
    // The title is the last frame drawn before the program waits for a key.
    await page.waitForFunction(() => {
      const canvas = document.getElementById('screen');
      return window.glimmerhunter.stats.framesDrawn > 0 && canvas.width === 320 &&
             canvas.height === 200;
    });
    const latency = await audioLatency(page);
    const ms = await page.evaluate(() => window.glimmerhunter.stats.lastDrawAt -
                                         window.glimmerhunter.stats.gestureAt);
    return {page, bytes, ms, latency};
  }
  await page.goto(site.url + 'plain.html');
  await page.waitForLoadState('load');
  const bytes = site.bytesServed() - before;
  await page.click('canvas');
  await page.waitForFunction(() => window.plain.drawnAt >= 0);
  const ms = await page.evaluate(() => window.plain.drawnAt - window.plain.gestureAt);
  return {page, bytes, ms};
}

// How far ahead of the speaker a sound queued now plays, while the title's jingle plays:
// the queue kept ahead of the audio clock, and the audio context's own output latency.
async function audioLatency(page) {
  const samples = [];
  const deadline = Date.now() + 1500;
  while (samples.length < 20 && Date.now() < deadline) {
    const sample = await page.evaluate(() => {
      const sound = window.glimmerhunter.sound;
      const context = sound.context;
      return {playing: !!context && context.state === 'running' && sound.held,
              queued: context ? 1000 * Math.max(0, sound.queuedUntil - context.currentTime) : 0,
              output: context ? 1000 * ((context.baseLatency || 0) +
                                        (context.outputLatency || 0)) : 0};
    });
    if (sample.playing && sample.queued > 0) {
      samples.push(sample);
    }
    await page.waitForTimeout(20);
  }
  if (samples.length === 0) {
    return {queued: NaN, output: NaN};
  }
  return {queued: median(samples.map((s) => s.queued)), output: median(samples.map((s) => s.output))};
}

// In play: the face steered round a small square, a second a side, so that it never dies.
async function steerAround(page) {
  const sides = ['ArrowRight', 'ArrowDown', 'ArrowLeft', 'ArrowUp'];
  for (let i = 0; i < kSeconds; ++i) {
    await page.keyboard.press(sides[i % 4]);
    await page.waitForTimeout(1000);
  }
}

// The page and the program's files, as the build named them.
function pageFiles() {
  const page = readFileSync(path.join(webDir, 'index.html'), 'utf8');
  const named = page.match(/data-wasm="([^"]+)" data-data="([^"]+)"[^>]*>\s*<script[^>]* src="([^"]+)"/);
  // A build from before the files were named by their digests.
  return named ? ['index.html', named[3], named[1], named[2]]
               : ['index.html', 'index.js', 'index.wasm', 'index.data'];
}

function gzippedKB() {
  let raw = 0;
  let gzipped = 0;
  for (const name of pageFiles()) {
    const bytes = readFileSync(path.join(webDir, name));
    raw += bytes.length;
    gzipped += gzipSync(bytes, {level: 9}).length;
  }
  return {raw: raw / 1000, gzipped: gzipped / 1000};
}

const game = await startServer(webDir);
const plain = await startServer(here);
const browser = await chromium.launch({executablePath: '/usr/bin/chromium'});
const browserPid = process.pid; // Chromium runs as this process's child
try {
  const results = {game: [], plain: []};
  for (let i = 0; i < kLoads; ++i) {
    for (const kind of ['game', 'plain']) {
      const run = await loadAndStart(browser, kind === 'game' ? game : plain, kind);
      results[kind].push(run);
      if (i < kLoads - 1) {
        await run.page.context().close();
      }
    }
  }
  // One page at a time while the load is measured: a fresh one of each.
  await results.game.at(-1).page.context().close();
  await results.plain.at(-1).page.context().close();
  const plainPage = (await loadAndStart(browser, plain, 'plain')).page;
  await plainPage.waitForTimeout(3000); // the closed pages' processes gone
  const plainIdle = await load(browserPid, plainPage);
  await plainPage.evaluate(() => window.plain.loop());
  await plainPage.waitForTimeout(1000);
  const plainLoop = await load(browserPid, plainPage);
  await plainPage.context().close();

  const gamePage = (await loadAndStart(browser, game, 'game')).page;
  // Measured once the sound has ended and the page has let the audio context go.
  const settled = async () => {
    await gamePage.waitForFunction(() => window.glimmerhunter.sound.context.state === 'suspended');
    await gamePage.waitForTimeout(500);
  };
  await settled();
  const title = await load(browserPid, gamePage);
  await gamePage.keyboard.press('Space');
  await gamePage.waitForFunction(() => document.getElementById('screen').width === 640);
  await settled();
  const menu = await load(browserPid, gamePage);
  // The same title once more, on a page told that a gamepad is there (none is): while it
  // listens for one, and once it has given up.
  const padPage = (await loadAndStart(browser, game, 'game', {padSetting: true})).page;
  const padListening = await load(browserPid, padPage);
  await padPage.waitForFunction(() => !window.glimmerhunter.padsOn, null, {timeout: 30000});
  await padPage.waitForTimeout(500);
  const padTitle = await load(browserPid, padPage);
  await padPage.context().close();
  await gamePage.keyboard.press('Enter');
  await gamePage.waitForTimeout(1500);
  const play = await load(browserPid, gamePage, () => steerAround(gamePage));
  const playing = await gamePage.evaluate(() => window.glimmerhunter.phase);
  await gamePage.context().close();

  const latency = {queued: median(results.game.map((run) => run.latency.queued)),
                   output: median(results.game.map((run) => run.latency.output))};
  const downloadKB = {game: results.game[0].bytes / 1000, plain: results.plain[0].bytes / 1000};
  const firstFrame = {game: median(results.game.map((run) => run.ms)),
                      plain: median(results.plain.map((run) => run.ms))};
  const rows = [
    ['download, KB as served', downloadKB.game, downloadKB.plain, `< ${kTargets.downloadKB}`,
     downloadKB.game < kTargets.downloadKB],
    [`gesture to first frame, ms (median of ${kLoads})`, firstFrame.game, firstFrame.plain,
     `< ${kTargets.firstFrameMs}`, firstFrame.game < kTargets.firstFrameMs],
    ['title: task time, % of a core', title.taskPercent, plainIdle.taskPercent,
     `<= ${kTargets.idlePercent}`, title.taskPercent <= kTargets.idlePercent],
    ['title: main-thread wake-ups a second', title.wakeUps, plainIdle.wakeUps,
     `<= ${kTargets.idleWakeUps}`, title.wakeUps <= kTargets.idleWakeUps],
    ['title: wake-ups a second, all of Chromium', title.allWakeUps, plainIdle.allWakeUps, '-',
     true],
    ['title: CPU of all Chromium, % of a core', title.browserPercent, plainIdle.browserPercent,
     '<= 2.0x', title.browserPercent <= 2 * plainIdle.browserPercent],
    ['title, pad setting, listening: CPU of all Chromium', padListening.browserPercent,
     plainIdle.browserPercent, '-', true],
    ['title, pad setting, listening: wake-ups, all', padListening.allWakeUps,
     plainIdle.allWakeUps, '-', true],
    ['title, pad setting, none came: CPU of all Chromium', padTitle.browserPercent,
     plainIdle.browserPercent, '<= 2.0x', padTitle.browserPercent <= 2 * plainIdle.browserPercent],
    ['title, pad setting, none came: wake-ups, all', padTitle.allWakeUps, plainIdle.allWakeUps,
     '-', true],
    ['menu: task time, % of a core', menu.taskPercent, plainIdle.taskPercent,
     `<= ${kTargets.idlePercent}`, menu.taskPercent <= kTargets.idlePercent],
    ['menu: main-thread wake-ups a second', menu.wakeUps, plainIdle.wakeUps,
     `<= ${kTargets.idleWakeUps}`, menu.wakeUps <= kTargets.idleWakeUps],
    ['menu: wake-ups a second, all of Chromium', menu.allWakeUps, plainIdle.allWakeUps, '-', true],
    ['menu: CPU of all Chromium, % of a core', menu.browserPercent, plainIdle.browserPercent,
     '<= 2.0x', menu.browserPercent <= 2 * plainIdle.browserPercent],
    ['play: task time, % of a core (plain: frame loop)', play.taskPercent, plainLoop.taskPercent,
     '<= 1.0x', play.taskPercent <= plainLoop.taskPercent],
    ['play: main-thread wake-ups a second', play.wakeUps, plainLoop.wakeUps, '-', true],
    ['play: wake-ups a second, all of Chromium', play.allWakeUps, plainLoop.allWakeUps, '-',
     true],
  ];
  const cell = (value, width) => String(value).padStart(width);
  console.log(`${'measure'.padEnd(50)}${cell('game', 9)}${cell('plain', 9)}${cell('ratio', 8)}` +
              `${cell('target', 9)}`);
  let met = true;
  for (const [name, gameValue, plainValue, target, ok] of rows) {
    const ratio = plainValue > 0 ? `${(gameValue / plainValue).toFixed(2)}x` : '-';
    console.log(`${name.padEnd(50)}${cell(gameValue.toFixed(2), 9)}` +
                `${cell(plainValue.toFixed(2), 9)}${cell(ratio, 8)}${cell(target, 9)}` +
                `${ok ? '' : '  MISSED'}`);
    met &&= ok;
  }
  if (playing !== 'running') {
    console.log(`the game was not in play all along (phase ${playing})  MISSED`);
    met = false;
  }
  const size = gzippedKB();
  console.log(`the page and its three files: ${size.raw.toFixed(1)} KB raw, ${size.gzipped.toFixed(1)} KB gzipped`);
  const soundMs = latency.queued + latency.output;
  console.log(`a sound to the speaker: ${latency.queued.toFixed(1)} ms queued ahead + ` +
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
