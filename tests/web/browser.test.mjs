// The web page in Debian's Chromium (headless), as a player sees and keeps it: the start
// screen, the title picture and its jingle, the menu, a game, a new best score and its
// name, the best score after a reload, the end and "Play again", a fatal report, the page
// address's settings, and a phone's touch screen; the page asleep while it waits, its pause
// while hidden or in the background, the best score shared by two tabs, exported and
// imported, the loading and its failures, offline play and an update at the next start,
// fullscreen, sound controls and a gamepad; replays watched on the page, and one recorded
// there, played by the native program.
//
// Needs the web build (GH_WEB_BUILD_DIR), the native game folder (GH_GAME_DIR) and the
// native screen tool (GH_WEB_SCREENS); ctest passes all three, and `make test` builds them.
// SPDX-License-Identifier: MIT
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {readFile} from 'node:fs/promises';
import {cpSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync}
  from 'node:fs';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {after, before, test} from 'node:test';
import {fileURLToPath} from 'node:url';

import {chromium} from 'playwright-core';

import {startServer} from '../../tools/serve_web.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = process.env.GH_WEB_BUILD_DIR ?? path.join(here, '../../build-web');
const gameDir = process.env.GH_GAME_DIR ?? path.join(here, '../../build/game');
const screensTool = process.env.GH_WEB_SCREENS ?? path.join(here, '../../build/tests/web/gh_web_screens');
const program = process.env.GH_EXECUTABLE ?? path.join(here, '../../build/glimmerhunter');
const goldenReplays = path.join(here, '../data/replays');

const kFace = '\u263B'; // the player's glyph, code 02h
const kDiamond = '\u2666'; // the pickup, code 04h
const kWhite = 15;
const kRed = 4;
// The face's and the diamond's colours on the canvas: light blue (9) and red (4) of the
// standard sixteen.
const kFaceColour = [85, 85, 255];
const kDiamondColour = [170, 0, 0];

let server;
let browser;
// The program's files, as the build named them by their digests, and their sizes.
let built;
let scratch;
let title; // the headless host's pictures of the same game files
let menu;

// --- Pictures ---

function parsePicture(bytes) {
  const header = bytes.subarray(0, 40).toString('latin1').match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  assert.ok(header, 'not a P6 picture');
  return {width: Number(header[1]), height: Number(header[2]), rgb: bytes.subarray(header[0].length)};
}

function pictureFile(picture) {
  const file = path.join(scratch, 'shown.ppm');
  writeFileSync(file, Buffer.concat([Buffer.from(`P6\n${picture.width} ${picture.height}\n255\n`),
                                     picture.rgb]));
  return file;
}

// What the canvas holds, as red, green and blue bytes.
async function canvasPicture(page) {
  const shown = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const rgb = new Uint8Array(canvas.width * canvas.height * 3);
    for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
      rgb[j] = rgba[i];
      rgb[j + 1] = rgba[i + 1];
      rgb[j + 2] = rgba[i + 2];
    }
    let text = '';
    for (let i = 0; i < rgb.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
    }
    return {width: canvas.width, height: canvas.height, data: btoa(text)};
  });
  return {width: shown.width, height: shown.height, rgb: Buffer.from(shown.data, 'base64')};
}

function differingPixels(a, b) {
  if (a.width !== b.width || a.height !== b.height) {
    return Infinity;
  }
  let differing = 0;
  for (let i = 0; i < a.rgb.length; i += 3) {
    if (a.rgb[i] !== b.rgb[i] || a.rgb[i + 1] !== b.rgb[i + 1] || a.rgb[i + 2] !== b.rgb[i + 2]) {
      differing++;
    }
  }
  return differing;
}

async function waitFor(what, check, timeoutMs = 10000, intervalMs = 50) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await check();
    if (last.done) {
      return last;
    }
    if (Date.now() > deadline) {
      assert.fail(`${what}: not seen within ${timeoutMs} ms (last: ${last.detail ?? ''})`);
    }
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}

async function waitForPicture(page, reference, what) {
  await waitFor(what, async () => {
    const shown = await canvasPicture(page);
    const differing = differingPixels(shown, reference);
    return {done: differing === 0,
            detail: `${shown.width} x ${shown.height}, ${differing} pixels differ`};
  });
}

// --- Text on the canvas, read by the screen tool ---

async function readScreen(page) {
  const result = spawnSync(screensTool, ['read', pictureFile(await canvasPicture(page))],
                           {encoding: 'utf8'});
  assert.equal(result.status, 0, result.stderr);
  return JSON.parse(result.stdout);
}

// 1-based row and column of the first cell showing the character, or null.
function find(screen, character, firstRow = 1, lastRow = screen.rows.length) {
  for (let row = firstRow; row <= lastRow; ++row) {
    const column = Array.from(screen.rows[row - 1]).indexOf(character);
    if (column >= 0) {
      return {row, column: column + 1};
    }
  }
  return null;
}

function colourOf(screen, text) {
  const row = screen.rows.findIndex((line) => line.includes(text));
  assert.ok(row >= 0, `"${text}" is not on the screen`);
  const column = Array.from(screen.rows[row]).indexOf(text[0]);
  return screen.colours[row][column];
}

async function waitForText(page, text, what = `"${text}" on the canvas`) {
  return (await waitFor(what, async () => {
    const screen = await readScreen(page);
    return {done: screen.rows.some((line) => line.includes(text)), screen,
            detail: screen.rows.filter((line) => line.trim()).join(' | ')};
  })).screen;
}

// Runs in the page: steers the face to the diamond with arrow keys, a frame at a time,
// until the diamond is collected (it then moves elsewhere), then at once into a wall away
// from its new place. The playfield is mode 12h's 8 x 16 cells, its inside rows 3 to 27.
function steerToTheDiamond(colours) {
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const find = (data, [r, g, b]) => {
    for (let y = 2 * 16; y < 27 * 16; ++y) {
      for (let x = 8; x < 79 * 8; ++x) {
        const i = (y * canvas.width + x) * 4;
        if (data[i] === r && data[i + 1] === g && data[i + 2] === b) {
          return {row: Math.floor(y / 16) + 1, column: Math.floor(x / 8) + 1};
        }
      }
    }
    return null;
  };
  const press = (key) => window.dispatchEvent(
      new KeyboardEvent('keydown', {key, code: key, cancelable: true}));
  return new Promise((resolve) => {
    let pressed = 'ArrowRight'; // the key that started the game
    let target = null;
    const deadline = performance.now() + 60000;
    const timer = setInterval(() => {
      const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
      const face = find(data, colours.face);
      const diamond = find(data, colours.diamond);
      if (target && diamond && (diamond.row !== target.row || diamond.column !== target.column)) {
        // Collected: at once into a wall along a way the diamond's new place is not in, so
        // that the game ends on this one point.
        clearInterval(timer);
        const away = face && face.column === diamond.column && diamond.row < face.row
                         ? 'ArrowDown'
                         : 'ArrowUp';
        press(away);
        resolve({collected: true, at: target, away});
        return;
      }
      if (performance.now() > deadline) {
        clearInterval(timer);
        resolve({collected: false, face, diamond});
        return;
      }
      if (!face || !diamond) {
        return;
      }
      target = diamond;
      const wanted = face.column !== diamond.column
                         ? (face.column < diamond.column ? 'ArrowRight' : 'ArrowLeft')
                         : (face.row < diamond.row ? 'ArrowDown' : 'ArrowUp');
      if (wanted !== pressed) {
        press(wanted);
        pressed = wanted;
      }
    }, 10);
  });
}

// --- The page ---

// A page of the web build, loaded and waiting on its start screen.
async function openPage(context, query = '') {
  const page = await context.newPage();
  page.consoleLines = [];
  page.on('console', (message) => page.consoleLines.push(message.text()));
  page.on('pageerror', (error) => page.consoleLines.push(`page error: ${error.message}`));
  await page.goto(server.url + query);
  await waitUntilReady(page);
  return page;
}

async function waitUntilReady(page) {
  await page.waitForFunction(() => window.glimmerhunter && window.glimmerhunter.wakeUp !== null &&
                                   window.glimmerhunter.phase === 'start');
}

const stats = (page) => page.evaluate(() => ({...window.glimmerhunter.stats,
                                              phase: window.glimmerhunter.phase}));
const storedScore = (page) =>
  page.evaluate(() => FS.readFile('/game/Score.Dat', {encoding: 'utf8'}));

// Records, after the page's own handler, whether each keydown had its default prevented.
async function watchKeyDefaults(page) {
  await page.evaluate(() => {
    window.keyDefaults = [];
    window.addEventListener('keydown', (event) => {
      window.keyDefaults.push({code: event.code, prevented: event.defaultPrevented});
    });
  });
}

async function startFromTitleToGame(page) {
  await page.click('#start');
  await waitForPicture(page, title, 'the title picture');
  await page.keyboard.press('Space');
  await waitForPicture(page, menu, 'the menu');
  await page.keyboard.press('Enter');
  return waitForText(page, 'Score:', 'the playfield');
}

// A page that waits for a key gives itself a turn only a few times a second, and once its
// sound has ended it lets the audio context go (which stops the audio thread).
async function expectAsleep(page) {
  await waitFor('the sound let go', async () => {
    const state = await page.evaluate(() => window.glimmerhunter.sound.context.state);
    return {done: state === 'suspended', detail: state};
  });
  const before = (await stats(page)).waits;
  await page.waitForTimeout(2000);
  const waits = (await stats(page)).waits - before;
  assert.ok(waits <= 10, `${waits} waits in two seconds`);
}

async function faceAt(page) {
  return find(await readScreen(page), kFace);
}

// The face moving: a place further on than `from` in the direction of `step`.
async function waitForMove(page, from, step, what = 'the face moving') {
  return (await waitFor(what, async () => {
    const now = await faceAt(page);
    const moved = now && (step.column ? Math.sign(now.column - from.column) === step.column
                                      : Math.sign(now.row - from.row) === step.row);
    return {done: moved, now, detail: JSON.stringify(now)};
  })).now;
}

// In the page: how visibility, focus and the back/forward cache are reported to it.
function emulate(kind) {
  const visibility = (state) => {
    Object.defineProperty(document, 'visibilityState', {value: state, configurable: true});
    document.dispatchEvent(new Event('visibilitychange'));
  };
  const events = {
    hide: () => visibility('hidden'),
    show: () => visibility('visible'),
    blur: () => window.dispatchEvent(new Event('blur')),
    focus: () => window.dispatchEvent(new Event('focus')),
    pagehide: () => window.dispatchEvent(new PageTransitionEvent('pagehide', {persisted: true})),
    pageshow: () => window.dispatchEvent(new PageTransitionEvent('pageshow', {persisted: true})),
  };
  events[kind]();
}

// A Score.Dat of the player's, through the page's import button.
async function importScore(page, text, name = 'Score.Dat') {
  const before = (await stats(page)).storedWrites;
  await page.setInputFiles('#import-file', {name, mimeType: 'application/octet-stream',
                                            buffer: Buffer.from(text, 'latin1')});
  if (text.match(/^-?\d+,/)) {
    await waitFor('the imported score stored', async () => ({
      done: (await stats(page)).storedWrites > before}));
  }
}

// --- The run ---

before(async () => {
  scratch = mkdtempSync(path.join(tmpdir(), 'gh-web-test-'));
  const reference = spawnSync(screensTool, ['reference', gameDir, scratch], {encoding: 'utf8'});
  assert.equal(reference.status, 0, `reference pictures: ${reference.stderr}`);
  title = parsePicture(readFileSync(path.join(scratch, 'title.ppm')));
  menu = parsePicture(readFileSync(path.join(scratch, 'menu.ppm')));
  const program = readFileSync(path.join(webDir, 'index.html'), 'utf8').match(
      /<template id="program" data-wasm="([^"]+)" data-data="([^"]+)" data-sizes="[^"]+">\s*<script[^>]* src="([^"]+)"/);
  // (A build from before the files were named by their digests names them plainly.)
  built = program ? {wasm: program[1], data: program[2], js: program[3]}
                  : {wasm: 'index.wasm', data: 'index.data', js: 'index.js'};
  server = await startServer(webDir);
  // Chromium's settings, crash reports, caches and runtime files go to a home of the test's
  // own, not to the tester's.
  const home = path.join(scratch, 'home');
  const runtime = path.join(scratch, 'run');
  mkdirSync(runtime, {mode: 0o700});
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    env: {...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'),
          XDG_CACHE_HOME: path.join(home, '.cache'), XDG_DATA_HOME: path.join(home, '.local/share'),
          XDG_RUNTIME_DIR: runtime},
  });
});

after(async () => {
  await browser?.close();
  server?.server.close();
  if (scratch) {
    rmSync(scratch, {recursive: true, force: true});
  }
});

test('a desktop player: title and jingle, menu, game, new best score, reload, Escape and Play again',
     async (t) => {
  const context = await browser.newContext({viewport: {width: 800, height: 600}});
  // A slower pace than the default, so that the test can steer one cell at a time.
  let page = await openPage(context, '?GLIMMERHUNTER_POLL_RATE=50');

  await t.test('the start screen waits for a gesture and nothing is drawn before it', async () => {
    assert.equal(await page.textContent('#start-text'), 'Click or press a key to play');
    assert.ok(await page.isVisible('#start'));
    // The browser's keys, and Tab to the page's controls, are no start gesture.
    for (const key of ['F11', 'F12', 'Tab']) {
      await page.keyboard.press(key);
    }
    await page.waitForTimeout(300);
    assert.equal((await stats(page)).phase, 'start');
    assert.equal((await stats(page)).framesDrawn, 0);
  });

  await t.test('the gesture shows the title picture as the headless host renders it', async () => {
    await page.click('#start');
    assert.ok(!(await page.isVisible('#start')));
    await waitForPicture(page, title, 'the title picture');
  });

  await t.test('the audio context runs and the title jingle reached it', async () => {
    const {audioFrames, loudFrames, peak, state, rate, time} = await waitFor(
        'a second of sound', async () => {
          const s = await page.evaluate(() => ({...window.glimmerhunter.stats,
                                                state: window.glimmerhunter.sound.context.state,
                                                rate: window.glimmerhunter.sound.rate,
                                                time: window.glimmerhunter.sound.context.currentTime}));
          return {...s, done: s.audioFrames >= s.rate, detail: JSON.stringify(s)};
        });
    assert.equal(state, 'running');
    assert.ok(time > 0.5, `the audio clock stands at ${time} s`);
    assert.ok(audioFrames >= rate);
    assert.ok(loudFrames > 0.5 * rate, `only ${loudFrames} frames of sound in ${audioFrames}`);
    assert.ok(peak > 0.1, `the jingle's loudest sample is ${peak}`);
  });

  await t.test('on the title the page sleeps: a few waits a second, the sound let go',
               async () => {
    await expectAsleep(page);
  });

  await t.test('a key opens the menu with "Start Game" highlighted', async () => {
    await watchKeyDefaults(page);
    await page.keyboard.press('Space');
    await waitForPicture(page, menu, 'the menu');
    const screen = await readScreen(page);
    assert.equal(colourOf(screen, 'Start Game'), kWhite);
    assert.equal(colourOf(screen, 'Instructions'), kRed);
    assert.equal(colourOf(screen, 'Exit Game'), kRed);
  });

  await t.test('a screen reader has the screen\'s text, as the screen tool reads it', async () => {
    const rows = (await readScreen(page)).rows.map((row) => row.trimEnd());
    await waitFor('the menu\'s text in the page', async () => {
      const lines = await page.evaluate(() => Array.from(
          document.getElementById('screen-text').children, (line) => line.textContent));
      return {done: lines.join('\n') === rows.join('\n'), detail: lines.join(' | ')};
    });
    assert.equal(await page.getAttribute('#screen-text', 'aria-live'), 'polite');
  });

  await t.test('in the menu the page sleeps as well', async () => {
    await expectAsleep(page);
  });

  let face;
  await t.test('Enter starts a game and an arrow moves the face', async () => {
    await page.keyboard.press('Enter');
    const screen = await waitForText(page, 'Score:', 'the playfield');
    face = find(screen, kFace);
    assert.deepEqual(face, {row: 14, column: 40});
    await page.keyboard.press('ArrowRight');
    const moved = await waitFor('the face moving right', async () => {
      const now = find(await readScreen(page), kFace);
      return {done: now && now.column > face.column + 1 && now.row === face.row, now,
              detail: JSON.stringify(now)};
    });
    face = moved.now;
  });

  await t.test('the keys the game reads neither scroll nor navigate the page', async () => {
    const defaults = await page.evaluate(() => window.keyDefaults);
    assert.deepEqual(defaults.map((key) => key.code), ['Space', 'Enter', 'ArrowRight']);
    assert.ok(defaults.every((key) => key.prevented), JSON.stringify(defaults));
    assert.equal(await page.evaluate(() => window.scrollY), 0);
  });

  await t.test('Tab in play goes through the page\'s controls in order, each focus seen; a click comes back',
               async () => {
    // What has the focus, and whether it is drawn: an outline of its own, or the picture's
    // while the name field beside it has the keys.
    const focused = () => page.evaluate(() => {
      const element = document.activeElement;
      const style = getComputedStyle(element);
      return {id: element.id,
              seen: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2};
    });
    const order = ['pause', 'fullscreen', 'show-help', 'gamepad', 'mute', 'volume',
                   'export-score', 'import-score', 'watch-replay'];
    for (const id of order) {
      await page.keyboard.press('Tab');
      assert.deepEqual(await focused(), {id, seen: true});
    }
    const defaults = await page.evaluate(() => window.keyDefaults);
    assert.deepEqual(defaults.at(-1), {code: 'Tab', prevented: false});
    // Round again past the page's end: the picture is the first stop, and shows it has the keys.
    for (let i = 0; i < 4; ++i) {
      await page.keyboard.press('Tab');
      if ((await focused()).id === 'screen') {
        break;
      }
    }
    assert.deepEqual(await focused(), {id: 'screen', seen: true});
    await page.keyboard.press('Tab');
    assert.equal((await focused()).id, 'pause', 'the hidden name field is no Tab stop');
    await page.click('#screen');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
  });

  await t.test('a diamond collected and the wall hit ask for the name of the new best',
               async () => {
    // Steered from inside the page, which sees every frame as it is drawn, so that the face
    // turns in the right cell and never overshoots into the wall.
    const steering = await page.evaluate(steerToTheDiamond, {face: kFaceColour,
                                                             diamond: kDiamondColour});
    assert.ok(steering.collected, JSON.stringify(steering));
    const screen = await waitForText(page, 'Score: 1', 'the point scored');
    assert.ok(screen.rows[0].startsWith('Score: 1'), screen.rows[0]);
    // The steering turned into a wall on the pickup: the game is over with a new best score.
    await waitForText(page, 'Enter Your Name:', 'the name entry');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'entry',
                 'the text field has the focus, for a soft keyboard');
    assert.notEqual(await page.evaluate(() => getComputedStyle(document.getElementById('screen'))
                                                  .outlineStyle), 'none',
                    'the picture shows that the keys go to the name');
  });

  await t.test('the name, typed on a soft keyboard and keys, is shown on the HighScore screen',
               async () => {
    await page.keyboard.insertText('Web'); // as a soft keyboard types: input events only
    await page.keyboard.type('Tester'); // as a keyboard types: key presses
    await page.keyboard.press('Enter');
    const screen = await waitForText(page, 'HighScore');
    assert.ok(screen.rows[8].includes('Name: WebTeste'), screen.rows[8]);
    assert.match(screen.rows[9], /Current Score:\s+1\s/);
    assert.equal(await storedScore(page), '1,"WebTeste"\r\n');
    await waitFor('the best score stored', async () => ({
      done: (await stats(page)).storedWrites >= 1}));
  });

  await t.test('after a reload Score.Dat still holds the name', async () => {
    await page.reload();
    await waitUntilReady(page);
    assert.equal(await storedScore(page), '1,"WebTeste"\r\n');
  });

  await t.test('Escape in play ends the program, the last screen stays, Play again restarts',
               async () => {
    await startFromTitleToGame(page);
    await page.keyboard.press('ArrowLeft');
    await waitFor('the face moving left', async () => {
      const now = find(await readScreen(page), kFace);
      return {done: now && now.column < 39};
    });
    await page.keyboard.press('Escape');
    await page.waitForSelector('#play-again', {state: 'visible'});
    assert.equal((await stats(page)).phase, 'ended');
    const last = await readScreen(page);
    assert.ok(last.rows[0].startsWith('Score:'), 'the playfield is still shown');
    await page.click('#play-again');
    assert.ok(!(await page.isVisible('#play-again')));
    await waitForPicture(page, title, 'the title picture again');
  });

  await t.test('a fatal report is drawn, goes to the console and waits for its key', async () => {
    await page.keyboard.press('Space');
    await waitForPicture(page, menu, 'the menu');
    await page.evaluate(() => FS.unlink('/game/Speed.Dat'));
    await page.keyboard.press('Enter');
    const report = 'File not found in line No line number in module GLIMHUNT at address';
    const screen = await waitForText(page, report);
    assert.ok(screen.rows.some((line) => line.includes('Hit any key to return to system')));
    assert.ok(page.consoleLines.some((line) => line.startsWith(report)),
              page.consoleLines.join('\n'));
    await page.waitForTimeout(1000);
    assert.ok(!(await page.isVisible('#play-again')), 'the report waits for its key');
    await page.keyboard.press('x');
    await page.waitForSelector('#play-again', {state: 'visible'});
  });

  await context.close();
});

test('under the security policy it ships, as a meta tag and as the host\'s header, the page plays with sound',
     async (t) => {
  const page0 = readFileSync(path.join(webDir, 'index.html'), 'utf8');
  const meta = page0.match(/<meta http-equiv="Content-Security-Policy" content="([^"]+)">/);
  assert.ok(meta, 'the page ships its Content-Security-Policy');
  assert.doesNotMatch(meta[1], /'unsafe-inline'|'unsafe-eval'|script-src[^;]*blob:/);
  for (const how of ['meta tag', 'header']) {
    await t.test(how, async () => {
      const context = await browser.newContext();
      await context.addInitScript(() => {
        window.refusals = [];
        document.addEventListener('securitypolicyviolation', (event) => {
          window.refusals.push(`${event.effectiveDirective} ${event.blockedURI}`);
        });
      });
      if (how === 'header') {
        await context.route(server.url, async (route) => {
          const response = await route.fetch();
          await route.fulfill({response, headers: {...response.headers(),
                                                   'content-security-policy': meta[1]}});
        });
      }
      const page = await openPage(context);
      await page.click('#start');
      await waitForPicture(page, title, 'the title picture');
      await waitFor('the title jingle through the worklet', async () => {
        const s = await page.evaluate(() => ({loud: window.glimmerhunter.stats.loudFrames,
                                              worklet: window.glimmerhunter.sound.node !== null,
                                              refusals: window.refusals}));
        return {done: s.loud > 10000 && s.worklet, detail: JSON.stringify(s)};
      });
      assert.deepEqual(await page.evaluate(() => window.refusals), []);
      await context.close();
    });
  }

  await t.test('a worklet that will not load: the sound plays without it, and the page says so',
               async () => {
    const context = await browser.newContext();
    await context.addInitScript(() => {
      AudioWorklet.prototype.addModule = () => Promise.reject(new DOMException('refused', 'AbortError'));
    });
    const page = await openPage(context);
    await page.click('#start');
    await waitForPicture(page, title, 'the title picture');
    await page.waitForSelector('#notices p:text("without its audio worklet")');
    await waitFor('the jingle scheduled piece by piece', async () => {
      const s = await page.evaluate(() => ({loud: window.glimmerhunter.stats.loudFrames,
                                            waiting: window.glimmerhunter.sound.waiting.length}));
      return {done: s.loud > 10000 && s.waiting === 0, detail: JSON.stringify(s)};
    });
    await context.close();
  });

  await t.test('a worklet still loading: at most a second of sound waits for it', async () => {
    const context = await browser.newContext();
    await context.addInitScript(() => {
      AudioWorklet.prototype.addModule = () => new Promise(() => {}); // never there
    });
    const page = await openPage(context);
    await page.click('#start');
    await waitForPicture(page, title, 'the title picture');
    await waitFor('two seconds of the jingle queued', async () => {
      const s = await page.evaluate(() => ({frames: window.glimmerhunter.stats.audioFrames,
                                            rate: window.glimmerhunter.sound.rate}));
      return {done: s.frames > 2 * s.rate, detail: JSON.stringify(s)};
    });
    const waiting = await page.evaluate(() => {
      const sound = window.glimmerhunter.sound;
      return {frames: sound.waiting.reduce((sum, samples) => sum + samples.length / 2, 0),
              rate: sound.rate};
    });
    assert.ok(waiting.frames <= waiting.rate + 4096, JSON.stringify(waiting));
    await context.close();
  });

  await t.test('a policy that refuses the module: the start screen says so', async () => {
    const context = await browser.newContext();
    await context.route(server.url, async (route) => {
      const response = await route.fetch();
      await route.fulfill({response, headers: {
        ...response.headers(),
        'content-security-policy': meta[1].replace(" 'wasm-unsafe-eval'", '')}});
    });
    const page = await context.newPage();
    await page.goto(server.url);
    await page.waitForSelector('#failure', {state: 'visible'});
    assert.match(await page.textContent('#failure'), /security policy \(Content-Security-Policy\) refused/);
    await context.close();
  });
});

test('the page address sets the environment: an unusable BLASTER plays nothing', async () => {
  const context = await browser.newContext();
  const page = await openPage(context, '?BLASTER=A220+D5');
  await page.click('#start');
  await waitForPicture(page, title, 'the title picture');
  // Two seconds on the title: a usable card would have played its jingle from the start.
  await page.waitForTimeout(2000);
  const {audioFrames, loudFrames} = await stats(page);
  assert.equal(loudFrames, 0, 'the title jingle played on a card the game cannot use');
  assert.equal(audioFrames, 0, 'silence is not queued at all');
  await context.close();
});

test('a key pressed while the module still loads starts the program once it is there',
     async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  let releaseModule;
  const moduleHeld = new Promise((resolve) => { releaseModule = resolve; });
  await page.route(`**/${built.wasm}`, async (route) => {
    await moduleHeld;
    await route.continue();
  });
  await page.goto(server.url);
  await page.waitForFunction(() => window.glimmerhunter !== undefined);
  await page.keyboard.press('Enter');
  assert.equal((await stats(page)).phase, 'running');
  assert.ok(!(await page.isVisible('#start')));
  releaseModule();
  await waitForPicture(page, title, 'the title picture');
  await context.close();
});

test('a phone: the screen fits the width, a tap is Enter, a swipe steers', async () => {
  const context = await browser.newContext({viewport: {width: 390, height: 844}, hasTouch: true,
                                            isMobile: true, deviceScaleFactor: 3});
  const page = await openPage(context);
  // The whole width, the most a 4:3 picture can have in portrait, and the page's controls
  // below it.
  const box = await page.locator('#screen').boundingBox();
  assert.equal(Math.round(box.width), 390);
  assert.equal(Math.round(box.height), Math.round(390 * 3 / 4));
  const controls = await page.locator('#controls').boundingBox();
  assert.ok(box.y >= 0 && box.y + box.height <= controls.y, JSON.stringify({box, controls}));
  assert.equal(await page.textContent('#start-text'), 'Tap to play');

  const middle = {x: 195, y: 422};
  await page.touchscreen.tap(middle.x, middle.y);
  await waitForPicture(page, title, 'the title picture');
  await page.touchscreen.tap(middle.x, middle.y);
  await waitForPicture(page, menu, 'the menu');
  await page.touchscreen.tap(middle.x, middle.y);
  let screen = await waitForText(page, 'Score:', 'the playfield');
  assert.deepEqual(find(screen, kFace), {row: 14, column: 40});

  const touch = await context.newCDPSession(page);
  const swipe = async (dx, dy) => {
    const point = (f) => [{x: middle.x + dx * f, y: middle.y + dy * f}];
    await touch.send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: point(0)});
    for (const f of [0.25, 0.5, 0.75, 1]) {
      await touch.send('Input.dispatchTouchEvent', {type: 'touchMove', touchPoints: point(f)});
    }
    await touch.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
  };
  await swipe(60, 5);
  await waitFor('the face moving right', async () => {
    const now = find(await readScreen(page), kFace);
    return {done: now && now.row === 14 && now.column > 41, detail: JSON.stringify(now)};
  });
  await swipe(-4, 50);
  await waitFor('the face moving down', async () => {
    const now = find(await readScreen(page), kFace);
    return {done: now && now.row > 15, detail: JSON.stringify(now)};
  });
  // The on-screen Pause: a tap stops the face, another lets it go on.
  await page.tap('#pause');
  assert.ok(await page.isVisible('#paused'));
  const stopped = await faceAt(page);
  await page.waitForTimeout(800);
  assert.deepEqual(await faceAt(page), stopped, 'the face stands still');
  await page.tap('#pause');
  assert.ok(!(await page.isVisible('#paused')));
  await waitForMove(page, stopped, {row: 1}, 'the face moving down again');
  await context.close();
});

// The picture, whole on the screen and clear of the line under it.
async function expectPictureWhole(page, what) {
  await waitFor(`${what}: the picture whole on the screen`, async () => {
    const shown = await page.evaluate(() => {
      const box = document.getElementById('screen').getBoundingClientRect();
      const hint = document.getElementById('hint');
      const below = hint.hidden ? document.getElementById('controls') : hint;
      return {top: box.top, bottom: box.bottom, left: box.left, right: box.right,
              limit: Math.min(innerHeight, below.getBoundingClientRect().top), width: innerWidth};
    });
    return {done: shown.top >= 0 && shown.bottom <= shown.limit + 0.5 && shown.left >= 0 &&
                  shown.right <= shown.width + 0.5 && shown.bottom - shown.top > 100,
            detail: JSON.stringify(shown)};
  }, 3000);
}

test('a phone or tablet in landscape shows the whole picture after the first tap, and after a turn',
     async (t) => {
  for (const [width, height] of [[844, 390], [568, 320]]) {
    await t.test(`${width} x ${height}`, async () => {
      const context = await browser.newContext({viewport: {width, height}, hasTouch: true,
                                                isMobile: true, deviceScaleFactor: 2});
      const page = await openPage(context);
      await page.touchscreen.tap(width / 2, height / 3);
      await waitForPicture(page, title, 'the title picture');
      await page.waitForSelector('#hint', {state: 'visible'});
      await expectPictureWhole(page, 'landscape');
      await page.setViewportSize({width: height, height: width});
      await expectPictureWhole(page, 'turned to portrait');
      await page.setViewportSize({width, height});
      await expectPictureWhole(page, 'turned back to landscape');
      await context.close();
    });
  }
});

test('a page hidden, in the background or in the back/forward cache pauses and goes on where it was',
     async (t) => {
  const context = await browser.newContext();
  const page = await openPage(context, '?GLIMMERHUNTER_POLL_RATE=50');
  await startFromTitleToGame(page);
  await page.keyboard.press('ArrowRight');
  let face = await waitForMove(page, {row: 14, column: 40}, {column: 1});
  for (const [away, back] of [['hide', 'show'], ['blur', 'focus'], ['pagehide', 'pageshow']]) {
    await t.test(`${away}, then ${back}`, async () => {
      await page.evaluate(emulate, away);
      assert.ok(await page.isVisible('#paused'), '"Paused" is on the page');
      const stopped = await faceAt(page);
      await page.waitForTimeout(1500);
      assert.deepEqual(await faceAt(page), stopped, 'the face stands still');
      assert.notEqual(await page.evaluate(() => window.glimmerhunter.sound.context.state),
                      'running');
      await page.evaluate(emulate, back);
      assert.ok(!(await page.isVisible('#paused')));
      // On from the column it stood in, not from where the lost time would have taken it.
      face = await waitForMove(page, stopped, {column: 1});
      assert.ok(face.column <= stopped.column + 2, JSON.stringify({stopped, face}));
    });
  }
  await context.close();

  await t.test('pause_when_inactive=false in the address keeps it playing', async () => {
    const playing = await browser.newContext();
    const other = await openPage(playing, '?GLIMMERHUNTER_POLL_RATE=50&pause_when_inactive=false');
    await startFromTitleToGame(other);
    await other.keyboard.press('ArrowRight');
    const from = await waitForMove(other, {row: 14, column: 40}, {column: 1});
    await other.evaluate(emulate, 'blur');
    assert.ok(!(await other.isVisible('#paused')));
    await waitForMove(other, from, {column: 1}, 'the face moving on in the background');
    await playing.close();
  });
});

test('a new best score is kept with the name as typed when the page goes during the name entry',
     async (t) => {
  const context = await browser.newContext();
  let page = await openPage(context);
  // Any game beats the best score; up into the wall, the name entry, two letters typed.
  const toTheNameEntry = async () => {
    await importScore(page, '-1,"Low"\r\n');
    await startFromTitleToGame(page);
    await page.keyboard.press('ArrowUp');
    await waitForText(page, 'Enter Your Name:', 'the name entry');
    await page.keyboard.type('Ro');
    await waitForText(page, 'Enter Your Name: Ro');
  };
  const expectKept = (record) => {
    assert.match(record, /^[0-9]+,"Ro"\r\n$/);
  };
  const ways = [
    ['reloaded', async () => {
      await page.reload();
      await waitUntilReady(page);
    }],
    ['closed', async () => {
      await page.close();
      page = await openPage(context);
    }],
    ['left for another address', async () => {
      await page.goto('about:blank');
      await page.goto(server.url);
      await waitUntilReady(page);
    }],
    ['hidden', async () => {
      await page.evaluate(emulate, 'hide');
      expectKept(await storedScore(page));
      await page.evaluate(emulate, 'show');
      await page.waitForSelector('#play-again', {state: 'visible'});
      await page.reload();
      await waitUntilReady(page);
    }],
  ];
  for (const [way, leave] of ways) {
    await t.test(way, async () => {
      await toTheNameEntry();
      await leave();
      expectKept(await storedScore(page));
    });
  }
  await context.close();
});

test('two tabs keep the higher best score, whichever writes last', async (t) => {
  const context = await browser.newContext({viewport: {width: 800, height: 600}});
  // Tab B opens first, while the stored best score is still the supplied one.
  const tabB = await openPage(context, '?GLIMMERHUNTER_POLL_RATE=50');
  const tabA = await openPage(context, '?GLIMMERHUNTER_POLL_RATE=50');
  const scoreOne = async (page) => {
    await startFromTitleToGame(page);
    await page.keyboard.press('ArrowRight');
    const steering = await page.evaluate(steerToTheDiamond, {face: kFaceColour,
                                                             diamond: kDiamondColour});
    assert.ok(steering.collected, JSON.stringify(steering)); // and turned into a wall
  };

  await t.test('tab A scores 1 and keeps it as "Alpha"', async () => {
    await scoreOne(tabA);
    await waitForText(tabA, 'Enter Your Name:');
    await tabA.keyboard.type('Alpha');
    await tabA.keyboard.press('Enter');
    await waitForText(tabA, 'HighScore');
    assert.equal(await storedScore(tabA), '1,"Alpha"\r\n');
  });

  await t.test('tab B, opened before, now knows it: its 1 is no new best', async () => {
    assert.equal(await storedScore(tabB), '1,"Alpha"\r\n');
    await scoreOne(tabB);
    // The name entry would wait for the name; the game went back to the menu instead.
    const screen = await waitForText(tabB, 'Start Game', 'the menu again');
    assert.ok(!screen.rows.some((line) => line.includes('Enter Your Name')));
    assert.equal(await storedScore(tabB), '1,"Alpha"\r\n');
  });

  await t.test('a lower score written after a higher one does not replace it', async () => {
    // As a tab that decided on a new best before the other tab's arrived would write it.
    await tabB.evaluate(() => {
      FS.writeFile('/game/Score.Dat.lower.new', '0,"Bravo"\r\n');
      FS.rename('/game/Score.Dat.lower.new', '/game/Score.Dat');
    });
    await waitFor('the higher score back in tab B', async () => ({
      done: (await storedScore(tabB)) === '1,"Alpha"\r\n', detail: await storedScore(tabB)}));
    await tabA.reload();
    await waitUntilReady(tabA);
    assert.equal(await storedScore(tabA), '1,"Alpha"\r\n');
  });
  await context.close();
});

test('the best score exported and imported with the page\'s buttons', async () => {
  const context = await browser.newContext({acceptDownloads: true});
  const page = await openPage(context);
  await importScore(page, '7,"Kept"\r\n');
  assert.equal(await storedScore(page), '7,"Kept"\r\n');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export-score')]);
  assert.equal(download.suggestedFilename(), 'Score.Dat');
  assert.equal((await readFile(await download.path())).toString('latin1'), '7,"Kept"\r\n');
  // Not a best score: refused, said on the page, and the best score stays.
  await importScore(page, 'hello', 'notes.txt');
  await page.waitForSelector('#notices p:text("notes.txt is not a best score file")');
  assert.equal(await storedScore(page), '7,"Kept"\r\n');
  await page.reload();
  await waitUntilReady(page);
  assert.equal(await storedScore(page), '7,"Kept"\r\n');
  await context.close();
});

test('each way the loading can fail says so on the page', async (t) => {
  const serveBroken = (status, cut) => async (route) => {
    if (status !== 200) {
      await route.fulfill({status, body: 'gone'});
      return;
    }
    const whole = await readFile(path.join(webDir, new URL(route.request().url()).pathname));
    await route.fulfill({status: 200, contentType: 'application/octet-stream',
                         body: whole.subarray(0, cut)});
  };
  const cases = [
    {kind: 'wasm', status: 404, says: 'could not be loaded (404'},
    {kind: 'wasm', status: 200, cut: 4096, says: 'is damaged or incomplete'},
    {kind: 'data', status: 404, says: 'could not be loaded (404'},
    {kind: 'data', status: 200, cut: 4096, says: 'is incomplete (4096 of'},
    {kind: 'js', status: 404, says: 'could not be loaded (404'},
    {kind: 'js', status: 200, cut: 50000, says: 'is damaged or incomplete'},
  ];
  for (const {kind, status, cut, says: saying} of cases) {
    const file = built[kind];
    const says = `${file} ${saying}`;
    await t.test(`the ${kind} file: ${cut ? 'cut off' : status}`, async () => {
      const context = await browser.newContext();
      const page = await context.newPage();
      await page.route(`**/${file}`, serveBroken(status, cut));
      await page.goto(server.url);
      await page.waitForSelector('#failure', {state: 'visible'});
      assert.ok((await page.textContent('#failure')).includes(says),
                await page.textContent('#failure'));
      await page.click('#start', {force: true});
      assert.ok(!(await page.evaluate(() => window.glimmerhunter?.phase === 'running')));
      await context.close();
    });
  }

  const storageCases = [
    {name: 'storage that never answers',
     script: () => { indexedDB.open = () => ({}); },
     says: 'did not answer'},
    {name: 'storage that is blocked',
     script: () => {
       indexedDB.open = () => { throw new DOMException('The user denied access', 'SecurityError'); };
     },
     says: 'keeps no storage'},
  ];
  for (const {name, script, says} of storageCases) {
    await t.test(`${name}: the game plays without it, and the page says so`, async () => {
      const context = await browser.newContext();
      await context.addInitScript(script);
      const page = await openPage(context);
      const notice = await page.textContent('#notices');
      assert.ok(notice.includes(says), notice);
      await page.click('#start');
      await waitForPicture(page, title, 'the title picture');
      await context.close();
    });
  }
});

test('on a slow network the start screen shows the bytes coming in and keeps an early click',
     async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', {offline: false, latency: 50,
                                                      downloadThroughput: 200 * 1024,
                                                      uploadThroughput: 200 * 1024});
  await page.goto(server.url, {waitUntil: 'commit'});
  const first = await page.waitForFunction(() => {
    const bar = document.getElementById('progress');
    return bar && bar.value > 0 && bar.value < bar.max && document.getElementById('progress-text').textContent;
  });
  assert.match(await first.jsonValue(), /^Loading: \d+ of \d+ KB$/);
  await page.click('#start');
  assert.equal(await page.textContent('#start-text'), 'Starting as soon as the game has loaded');
  const later = await page.evaluate(() => document.getElementById('progress').value);
  assert.ok(later > 0);
  await cdp.send('Network.emulateNetworkConditions', {offline: false, latency: 0,
                                                      downloadThroughput: -1, uploadThroughput: -1});
  await waitForPicture(page, title, 'the title picture, started by the early click');
  assert.equal((await stats(page)).phase, 'running');
  assert.ok(!(await page.isVisible('#loading')), 'the progress is gone once all is in');
  await context.close();
});

test('on a server that compresses, the progress counts the files\' own sizes', async () => {
  const site = await startServer(webDir, 0, {gzip: true});
  const context = await browser.newContext();
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', {offline: false, latency: 20,
                                                      downloadThroughput: 400 * 1024,
                                                      uploadThroughput: 400 * 1024});
  try {
    await page.goto(site.url, {waitUntil: 'commit'});
    const size = [built.js, built.wasm, built.data].reduce(
        (sum, name) => sum + readFileSync(path.join(webDir, name)).length, 0);
    // While the files come in, the bar's end is their whole size, and it is never full early.
    const seen = await page.waitForFunction(() => {
      const bar = document.getElementById('progress');
      return bar && bar.value > 0 && bar.value < bar.max &&
             {max: bar.max, text: document.getElementById('progress-text').textContent};
    });
    const {max, text} = await seen.jsonValue();
    assert.equal(max, size);
    assert.equal(text.replace(/.* of /, ''), `${Math.round(size / 1000)} KB`);
    await cdp.send('Network.emulateNetworkConditions', {offline: false, latency: 0,
                                                        downloadThroughput: -1, uploadThroughput: -1});
    await waitUntilReady(page);
  } finally {
    await context.close();
    site.server.closeAllConnections();
    site.server.close();
  }
});

test('a first visit downloads each file once, from a server that lets the browser keep nothing, and the page then plays with no network',
     async () => {
  const site = await startServer(webDir, 0, {noStore: true});
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(site.url);
  await waitUntilReady(page);
  const files = ['index.html', built.js, built.wasm, built.data, 'sw.js', 'manifest.webmanifest',
                 'icon-32.png', 'icon-256.png', 'audio-worklet.js'];
  await waitFor('the page kept by its service worker', async () => {
    const kept = await page.evaluate(async (names) => {
      const keys = await caches.keys();
      if (navigator.serviceWorker.controller === null || keys.length !== 1) {
        return keys;
      }
      const cache = await caches.open(keys[0]);
      const found = await Promise.all(names.map((name) => cache.match(name === 'index.html' ? './' : name)));
      return names.filter((name, i) => found[i] === undefined);
    }, files.filter((name) => name !== 'sw.js'));
    return {done: kept.length === 0, detail: JSON.stringify(kept)};
  });
  const size = files.reduce((sum, name) => sum + readFileSync(path.join(webDir, name)).length, 0);
  assert.ok(site.bytesServed() <= 1.05 * size,
            `${site.bytesServed()} bytes served for ${size} bytes of files`);
  site.server.closeAllConnections();
  await new Promise((resolve) => site.server.close(resolve));
  await page.reload();
  await waitUntilReady(page);
  await page.click('#start');
  await waitForPicture(page, title, 'the title picture, offline');
  await page.keyboard.press('Space');
  await waitForPicture(page, menu, 'the menu, offline');
  assert.ok(await page.evaluate(() => window.glimmerhunter.sound.node !== null),
            'the sound\'s worklet, offline too');
  await context.close();
});

test('a new version put on the server is fetched in the background and plays from the next start',
     async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'gh-web-update-'));
  cpSync(webDir, folder, {recursive: true});
  // The server lets the browser keep every file for an hour, as many do.
  const site = await startServer(folder, 0, {cacheSeconds: 3600});
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    const kept = () => page.evaluate(async () => navigator.serviceWorker.controller
                                                     ? await caches.keys() : []);
    await page.goto(site.url);
    await waitUntilReady(page);
    await waitFor('the first version kept', async () => {
      const keys = await kept();
      return {done: keys.length === 1, detail: keys.join(', ')};
    });
    // The next version: a changed page, and its service worker with the new stamp.
    const pageFile = path.join(folder, 'index.html');
    writeFileSync(pageFile, readFileSync(pageFile, 'utf8').replace('<title>Glimmerhunter</title>',
                                                             '<title>Glimmerhunter next</title>'));
    const worker = path.join(folder, 'sw.js');
    writeFileSync(worker, readFileSync(worker, 'utf8').replace(/const kVersion = '[^']*'/,
                                                               "const kVersion = 'next'"));
    await page.reload();
    await waitUntilReady(page);
    assert.equal(await page.title(), 'Glimmerhunter', 'this start plays the version kept before');
    await waitFor('the next version kept in its place', async () => {
      const keys = await kept();
      return {done: keys.length === 1 && keys[0] === 'glimmerhunter-next', detail: keys.join(', ')};
    });
    await page.reload();
    await waitUntilReady(page);
    assert.equal(await page.title(), 'Glimmerhunter next', 'the next start plays the new version');
    await page.click('#start');
    await waitForPicture(page, title, 'the title picture, in the new version');
  } finally {
    await context.close();
    site.server.closeAllConnections();
    site.server.close();
    rmSync(folder, {recursive: true, force: true});
  }
});

test('the page\'s controls and the desktop\'s keys: fullscreen, pause, help, mute and volume',
     async (t) => {
  const context = await browser.newContext();
  const page = await openPage(context);
  await page.click('#start');
  await waitForPicture(page, title, 'the title picture');
  const gain = () => page.evaluate(() => window.glimmerhunter.sound.gain.gain.value);

  await t.test('the fullscreen button enters fullscreen and leaves it', async () => {
    // As functions, not text: the page's security policy lets no text be run as a script.
    const shown = ([whole, label]) =>
      document.fullscreenElement === (whole ? document.documentElement : null) &&
      document.getElementById('fullscreen').textContent === label;
    await page.click('#fullscreen');
    await page.waitForFunction(shown, [true, 'Leave fullscreen']);
    await page.click('#fullscreen');
    await page.waitForFunction(shown, [false, 'Fullscreen']);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'screen',
                 'the keys go to the game again');
  });

  await t.test('F10 pauses and resumes, and "Paused" is said to a screen reader', async () => {
    for (const [paused, said] of [[true, 'Paused'], [false, 'Playing']]) {
      await page.keyboard.press('F10');
      assert.equal(await page.evaluate(() => window.glimmerhunter.paused), paused);
      assert.equal(await page.isVisible('#paused'), paused);
      assert.equal(await page.textContent('#announce'), said);
      assert.equal(await page.textContent('#pause'), paused ? 'Resume' : 'Pause');
    }
  });

  await t.test('F1 shows the keys until the next key, which does nothing else', async () => {
    await page.keyboard.press('F1');
    assert.ok(await page.isVisible('#help'));
    assert.match(await page.textContent('#help'), /F7, F8, F9\s*mute, volume down, up/);
    assert.equal(await page.evaluate(() => window.glimmerhunter.paused), true, 'the game waits');
    await page.keyboard.press('Space'); // on the title this key would open the menu
    assert.ok(!(await page.isVisible('#help')));
    assert.equal(await page.evaluate(() => window.glimmerhunter.paused), false);
    await page.waitForTimeout(500);
    assert.equal(differingPixels(await canvasPicture(page), title), 0, 'still the title');
  });

  await t.test('F7 mutes, F8 and F9 step the volume by 4 dB, and the page remembers them',
               async () => {
    assert.equal(await gain(), 1);
    const dB = (decibels) => 10 ** (decibels / 20);
    const steps = [
      [() => page.click('#mute'), 0, 'Unmute', 'Muted'],
      [() => page.keyboard.press('F7'), 1, 'Mute', 'Volume 100% (0 dB)'],
      [() => page.keyboard.press('F8'), dB(-4), 'Mute', 'Volume 90% (-4 dB)'],
      [() => page.keyboard.press('F8'), dB(-8), 'Mute', 'Volume 80% (-8 dB)'],
      [() => page.keyboard.press('F9'), dB(-4), 'Mute', 'Volume 90% (-4 dB)'],
      [() => page.locator('#volume').fill('50'), dB(-20), 'Mute', 'Volume 50% (-20 dB)'],
      [() => page.keyboard.press('F7'), 0, 'Unmute', 'Muted'],
    ];
    for (const [act, expected, label, said] of steps) {
      await act();
      assert.ok(Math.abs((await gain()) - expected) < 1e-6, `gain ${await gain()}, not ${expected}`);
      assert.equal(await page.textContent('#mute'), label);
      assert.equal(await page.textContent('#notices p[data-kind="sound"]'), said);
    }
    await page.reload();
    await waitUntilReady(page);
    await page.click('#start');
    assert.equal(await gain(), 0);
    await page.keyboard.press('F7');
    assert.ok(Math.abs((await gain()) - dB(-20)) < 1e-6);
  });
  await context.close();
});

// In the page, before its scripts: every listener for pads and every look at them counted, and a
// gamepad in the standard layout that the test plugs in, moves and unplugs.
function fakeGamepad() {
  const pad = {index: 0, id: 'Test pad', connected: false, mapping: 'standard',
               axes: [0, 0, 0, 0],
               buttons: Array.from({length: 17}, () => ({pressed: false, value: 0}))};
  window.testPad = pad;
  window.padLooks = {listeners: 0, reads: 0};
  const add = window.addEventListener;
  const remove = window.removeEventListener;
  window.addEventListener = function(type, ...rest) {
    if (/^gamepad/.test(type)) {
      window.padLooks.listeners++;
    }
    return add.call(this, type, ...rest);
  };
  window.removeEventListener = function(type, ...rest) {
    if (/^gamepad/.test(type)) {
      window.padLooks.listeners--;
    }
    return remove.call(this, type, ...rest);
  };
  navigator.getGamepads = () => {
    window.padLooks.reads++;
    return [pad.connected ? pad : null];
  };
  const tell = (type) => {
    const event = new Event(type);
    event.gamepad = pad;
    window.dispatchEvent(event);
  };
  window.plugPad = (connected) => {
    pad.connected = connected;
    tell(connected ? 'gamepadconnected' : 'gamepaddisconnected');
  };
  window.pressPad = (button) => new Promise((resolve) => {
    pad.buttons[button] = {pressed: true, value: 1};
    setTimeout(() => {
      pad.buttons[button] = {pressed: false, value: 0};
      setTimeout(resolve, 100);
    }, 100);
  });
}

test('a gamepad, once the player says one is there, plays the game, shows the keys and plays again',
     async (t) => {
  const context = await browser.newContext();
  await context.addInitScript(fakeGamepad);
  const page = await openPage(context, '?GLIMMERHUNTER_POLL_RATE=50');
  const looks = () => page.evaluate(() => ({...window.padLooks}));
  const press = (button) => page.evaluate((b) => window.pressPad(b), button);

  await t.test('the page neither listens for pads nor looks at them before', async () => {
    await page.click('#start');
    await waitForPicture(page, title, 'the title picture');
    await page.waitForTimeout(300);
    assert.deepEqual(await looks(), {listeners: 0, reads: 0});
  });

  await t.test('the Gamepad button: the pad starts the menu and a game and steers', async () => {
    await page.click('#gamepad');
    assert.equal(await page.getAttribute('#gamepad', 'aria-pressed'), 'true');
    assert.ok((await looks()).listeners > 0);
    await page.evaluate(() => window.plugPad(true));
    await page.waitForTimeout(100);
    await press(0); // A
    await waitForPicture(page, menu, 'the menu');
    await press(9); // Start
    await waitForText(page, 'Score:', 'the playfield');
    await press(15); // the d-pad's right
    const right = await waitForMove(page, {row: 14, column: 40}, {column: 1});
    await page.evaluate(() => { window.testPad.axes[1] = 1; }); // the left stick down
    await waitForMove(page, right, {row: 1}, 'the face moving down');
    await page.evaluate(() => { window.testPad.axes[1] = 0; });
  });

  await t.test('Back shows the keys, any button closes them; Guide pauses and resumes',
               async () => {
    await press(8); // Back
    assert.ok(await page.isVisible('#help'));
    await press(2); // X, a button of no other use
    assert.ok(!(await page.isVisible('#help')));
    await press(16); // Guide
    assert.ok(await page.isVisible('#paused'));
    await press(16);
    assert.ok(!(await page.isVisible('#paused')));
  });

  await t.test('B ends the game as Escape does, and A presses "Play again"', async () => {
    await press(1); // B
    await page.waitForSelector('#play-again', {state: 'visible'});
    await press(0);
    assert.ok(!(await page.isVisible('#play-again')));
    await waitForPicture(page, title, 'the title picture again');
  });

  await t.test('the last pad unplugged: the page stops listening, and remembers', async () => {
    await page.evaluate(() => window.plugPad(false));
    assert.equal((await looks()).listeners, 0);
    assert.equal(await page.getAttribute('#gamepad', 'aria-pressed'), 'false');
    await page.waitForTimeout(200);
    const reads = (await looks()).reads;
    await page.waitForTimeout(300);
    assert.equal((await looks()).reads, reads, 'no more looks at the pads');
    // Said on again, the setting is there at the next visit.
    await page.click('#gamepad');
    await page.reload();
    await waitUntilReady(page);
    assert.equal(await page.getAttribute('#gamepad', 'aria-pressed'), 'true');
    assert.ok((await looks()).listeners > 0);
  });

  await t.test('no pad comes while the page listens: it stops after a while, and says so',
               async () => {
    await page.click('#gamepad'); // off
    await page.evaluate(() => { window.glimmerhunter.padWaitMs = 300; });
    await page.click('#gamepad'); // on, with no pad plugged in
    assert.ok((await looks()).listeners > 0);
    await page.waitForSelector('#notices p:text("No gamepad answered")');
    assert.equal((await looks()).listeners, 0);
    assert.equal(await page.getAttribute('#gamepad', 'aria-pressed'), 'false');
  });
  await context.close();
});

test('a phone\'s name entry: a button to tap brings up the keyboard', async () => {
  const context = await browser.newContext({viewport: {width: 390, height: 844}, hasTouch: true,
                                            isMobile: true, deviceScaleFactor: 3});
  const page = await openPage(context);
  // A best score below any game's, so that the next game asks for a name.
  await importScore(page, '-1,"Low"\r\n');
  const middle = {x: 195, y: 300};
  await page.touchscreen.tap(middle.x, middle.y);
  await waitForPicture(page, title, 'the title picture');
  await page.touchscreen.tap(middle.x, middle.y);
  await waitForPicture(page, menu, 'the menu');
  await page.touchscreen.tap(middle.x, middle.y);
  await waitForText(page, 'Score:', 'the playfield');
  assert.equal(await page.textContent('#hint'), 'Swipe to steer, tap for a key');
  assert.ok(await page.isVisible('#hint'));
  const touch = await context.newCDPSession(page);
  const point = (dy) => [{x: middle.x, y: middle.y + dy}];
  await touch.send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: point(0)});
  await touch.send('Input.dispatchTouchEvent', {type: 'touchMove', touchPoints: point(-50)});
  await touch.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
  await waitForText(page, 'Enter Your Name:', 'the name entry');
  await page.waitForSelector('#type-name', {state: 'visible'});
  assert.equal(await page.textContent('#type-name'), 'Tap to type your name');
  assert.notEqual(await page.evaluate(() => document.activeElement.id), 'entry');
  await page.tap('#type-name');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'entry');
  assert.ok(!(await page.isVisible('#type-name')));
  await page.keyboard.insertText('Phone');
  await page.keyboard.press('Enter');
  await waitForText(page, 'HighScore');
  assert.equal(await storedScore(page), '0,"Phone"\r\n');
  await context.close();
});

// --- Replays ---

// The native program's --verify of a replay file: its exit status and the two results.
function verifyNatively(file) {
  return spawnSync(program, ['--verify', file], {cwd: gameDir, encoding: 'utf8'});
}
const lineOf = (text, label) => text.split('\n').find((line) => line.startsWith(label)) ?? '';

test('the golden replays watched on the page play as recorded, as the native program plays them',
     async () => {
  const context = await browser.newContext();
  const page = await openPage(context);
  // Every host's: the window's, the browser's, the headless host's and the Windows program's.
  const names = readdirSync(goldenReplays).filter((file) => file.endsWith('.ghreplay'))
                    .map((file) => file.slice(0, -'.ghreplay'.length));
  for (const name of names) {
    const file = path.join(goldenReplays, `${name}.ghreplay`);
    const {replays: {length: watched}, framesDrawn} = await stats(page);
    await page.setInputFiles('#replay-file', file);
    // Fast-forward, as on the desktop, once the game shows (its first frame drawn), unless it
    // has ended by then.
    await waitFor(`the replay ${name} shown`, async () => {
      const now = await stats(page);
      return {done: now.framesDrawn > framesDrawn || now.replays.length > watched};
    }, 10000, 5);
    if ((await stats(page)).replays.length === watched) {
      await page.keyboard.press('f');
    }
    await waitFor(`the replay ${name} watched`, async () => ({
      done: (await stats(page)).replays.length > watched}), 60000);
    const result = (await stats(page)).replays[watched];
    assert.ok(result.agree, `${name}:\n${result.text}`);
    assert.match(result.text, /^first difference: none$/m, name);
    const native = verifyNatively(file);
    assert.equal(native.status, 0, native.stdout + native.stderr);
    for (const label of ['score', 'frames', 'last frame', 'port trace', 'Score.Dat', 'Tmp.Dat']) {
      assert.equal(lineOf(result.text, label), lineOf(native.stdout, label), `${name}: ${label}`);
    }
  }
  // What is no replay is said on the page, and the page plays on.
  const broken = path.join(scratch, 'broken.ghreplay');
  writeFileSync(broken, 'GHREPLAY\x01\x00HEAD');
  const watched = (await stats(page)).replays.length;
  await page.setInputFiles('#replay-file', broken);
  await waitFor('the broken replay refused', async () => ({
    done: (await stats(page)).replays.length > watched}));
  const refused = (await stats(page)).replays[watched];
  assert.ok(!refused.agree);
  assert.match(refused.text, /\(at byte \d+\)/);
  await context.close();
});

test('a replay the address names, as a scoreboard\'s Watch link does, is fetched and played',
     async () => {
  const context = await browser.newContext();
  const bytes = readFileSync(path.join(goldenReplays, 'trapped-error.ghreplay'));
  // (By the path alone: the page's own address names the replay in its query.)
  await context.route((url) => url.pathname === '/replays/golden.ghreplay', (route) => route.fulfill(
      {status: 200, contentType: 'application/octet-stream', body: bytes}));
  await context.route((url) => url.pathname === '/replays/gone.ghreplay',
                      (route) => route.fulfill({status: 404}));
  const page = await context.newPage();
  await page.goto(server.url + '?replay=/replays/golden.ghreplay');
  await waitFor('the named replay watched', async () => ({
    done: await page.evaluate(() => (window.glimmerhunter?.stats.replays.length ?? 0) > 0)}),
                60000);
  const result = (await stats(page)).replays[0];
  assert.ok(result.agree, result.text);
  assert.equal(lineOf(result.text, 'score'), lineOf(verifyNatively(
      path.join(goldenReplays, 'trapped-error.ghreplay')).stdout, 'score'));
  // One the site does not have is said on the page.
  const missing = await context.newPage();
  await missing.goto(server.url + '?replay=/replays/gone.ghreplay');
  await waitFor('the missing replay named', async () => ({
    done: (await missing.textContent('#notices')).includes(
        '/replays/gone.ghreplay could not be fetched (404)')}));
  await context.close();
});

test('a game played on the page offers its replay, which the native program plays the same',
     async () => {
  const context = await browser.newContext({acceptDownloads: true});
  const page = await openPage(context);
  assert.ok(await page.isDisabled('#download-replay'));
  await startFromTitleToGame(page);
  // Up into the wall (with a name, should the diamond have stood in the way): once the menu is
  // back, the game's replay is offered.
  await waitFor('the replay offered', async () => {
    if (!(await page.isDisabled('#download-replay'))) {
      return {done: true};
    }
    const rows = (await readScreen(page)).rows;
    if (rows.some((line) => line.includes('Enter Your Name:'))) {
      await page.keyboard.type('W');
      await page.keyboard.press('Enter');
    } else if (rows.some((line) => line.includes('HighScore'))) {
      await page.keyboard.press('Space');
    } else {
      await page.keyboard.press('ArrowUp');
    }
    await page.waitForTimeout(300);
    return {done: false, detail: rows.filter((line) => line.trim()).join(' | ')};
  }, 30000);
  const [download] = await Promise.all([page.waitForEvent('download'),
                                        page.click('#download-replay')]);
  assert.match(download.suggestedFilename(), /^\d{4}-\d\d-\d\d_\d{6}_score-\d+\.ghreplay$/);
  const file = path.join(scratch, 'from-the-browser.ghreplay');
  writeFileSync(file, await readFile(await download.path()));
  const native = verifyNatively(file);
  assert.equal(native.status, 0, native.stdout + native.stderr);
  assert.match(native.stdout, /first difference: none/);
  await context.close();
});

// The browser's golden replay, recorded only when GH_RECORD_GOLDEN_REPLAYS names the folder to
// write it to (tests/data/replays in the source tree): a game played with real key presses,
// straight at the diamond (the rows first) for two of them, then up into the wall, a new best
// score named "Browser", its replay taken from the page's download button.
//   GH_RECORD_GOLDEN_REPLAYS=$PWD/tests/data/replays ctest --test-dir build -R WebPage
test('the browser\'s golden game, recorded on demand', {skip: !process.env.GH_RECORD_GOLDEN_REPLAYS},
     async () => {
  const context = await browser.newContext({acceptDownloads: true});
  const page = await openPage(context);
  await startFromTitleToGame(page);
  const cells = () => page.evaluate((colours) => {
    const canvas = document.getElementById('screen');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const find = ([r, g, b]) => {
      for (let y = 2 * 16; y < 27 * 16; ++y) {
        for (let x = 8; x < 79 * 8; ++x) {
          const i = (y * canvas.width + x) * 4;
          if (data[i] === r && data[i + 1] === g && data[i + 2] === b) {
            return {row: Math.floor(y / 16) + 1, column: Math.floor(x / 8) + 1};
          }
        }
      }
      return null;
    };
    return {face: find(colours.face), diamond: find(colours.diamond)};
  }, {face: kFaceColour, diamond: kDiamondColour});
  let pickups = 0;
  let heading = '';
  let lastDiamond = null;
  const deadline = Date.now() + 60000;
  while (pickups < 2) {
    assert.ok(Date.now() < deadline, `only ${pickups} diamonds in a minute`);
    const {face, diamond} = await cells();
    if (!face || !diamond) {
      continue;
    }
    if (lastDiamond && (diamond.row !== lastDiamond.row || diamond.column !== lastDiamond.column)) {
      ++pickups;
    }
    lastDiamond = diamond;
    const want = face.row < diamond.row ? 'ArrowDown'
               : face.row > diamond.row ? 'ArrowUp'
               : face.column < diamond.column ? 'ArrowRight' : 'ArrowLeft';
    if (want !== heading) {
      await page.keyboard.press(want);
      heading = want;
    }
  }
  await page.keyboard.press('ArrowUp');
  await waitForText(page, 'Enter Your Name:', 'the name entry');
  await page.keyboard.type('Browser');
  await page.keyboard.press('Enter');
  await waitForText(page, 'HighScore');
  assert.match(await storedScore(page), /^[2-9]\d*,"Browser"\r\n$/);
  await page.waitForTimeout(500);
  await page.keyboard.press('Space');
  await waitForPicture(page, menu, 'the menu');
  await waitFor('the replay offered', async () => ({
    done: !(await page.isDisabled('#download-replay'))}));
  const [download] = await Promise.all([page.waitForEvent('download'),
                                        page.click('#download-replay')]);
  const file = path.join(process.env.GH_RECORD_GOLDEN_REPLAYS, 'browser-game.ghreplay');
  writeFileSync(file, await readFile(await download.path()));
  const native = verifyNatively(file);
  assert.equal(native.status, 0, native.stdout + native.stderr);
  await context.close();
});
