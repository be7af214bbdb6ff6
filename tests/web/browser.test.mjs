// The web page in Debian's Chromium (headless), as a player sees and keeps it: the start
// screen, the title picture and its jingle, the menu, a game, a new best score and its
// name, the best score after a reload, the end and "Play again", a fatal report, the page
// address's settings, and a phone's touch screen.
//
// Needs the web build (GH_WEB_BUILD_DIR), the native game folder (GH_GAME_DIR) and the
// native screen tool (GH_WEB_SCREENS); ctest passes all three, and `make test` builds them.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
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
// until the diamond is collected (it then moves elsewhere). The playfield is mode 12h's
// 8 x 16 cells, its inside rows 3 to 27.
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
        clearInterval(timer);
        resolve({collected: true, at: target});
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

// --- The run ---

before(async () => {
  scratch = mkdtempSync(path.join(tmpdir(), 'gh-web-test-'));
  const reference = spawnSync(screensTool, ['reference', gameDir, scratch], {encoding: 'utf8'});
  assert.equal(reference.status, 0, `reference pictures: ${reference.stderr}`);
  title = parsePicture(readFileSync(path.join(scratch, 'title.ppm')));
  menu = parsePicture(readFileSync(path.join(scratch, 'menu.ppm')));
  readFileSync(path.join(webDir, 'index.html')); // the web build is there
  server = await startServer(webDir);
  browser = await chromium.launch({executablePath: '/usr/bin/chromium'});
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
    assert.equal(await page.textContent('#start'), 'Click or press a key to play');
    assert.ok(await page.isVisible('#start'));
    await page.waitForTimeout(300);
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
                                                state: window.glimmerhunter.audio.state,
                                                rate: window.glimmerhunter.audio.sampleRate,
                                                time: window.glimmerhunter.audio.currentTime}));
          return {...s, done: s.audioFrames >= s.rate, detail: JSON.stringify(s)};
        });
    assert.equal(state, 'running');
    assert.ok(time > 0.5, `the audio clock stands at ${time} s`);
    assert.ok(audioFrames >= rate);
    assert.ok(loudFrames > 0.5 * rate, `only ${loudFrames} frames of sound in ${audioFrames}`);
    assert.ok(peak > 0.1, `the jingle's loudest sample is ${peak}`);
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

  await t.test('a diamond collected and the wall hit ask for the name of the new best',
               async () => {
    // Steered from inside the page, which sees every frame as it is drawn, so that the face
    // turns in the right cell and never overshoots into the wall.
    const steering = await page.evaluate(steerToTheDiamond, {face: kFaceColour,
                                                             diamond: kDiamondColour});
    assert.ok(steering.collected, JSON.stringify(steering));
    const screen = await waitForText(page, 'Score: 1', 'the point scored');
    assert.ok(screen.rows[0].startsWith('Score: 1'), screen.rows[0]);
    // Into the top wall (if the pickup's direction has not already led into one): the game
    // is over with a new best score.
    await page.keyboard.press('ArrowUp');
    await waitForText(page, 'Enter Your Name:', 'the name entry');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'entry',
                 'the text field has the focus, for a soft keyboard');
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
  await page.route('**/index.wasm', async (route) => {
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
  const box = await page.locator('#screen').boundingBox();
  assert.equal(Math.round(box.width), 390);
  assert.equal(Math.round(box.height), Math.round(390 * 3 / 4));
  assert.equal(Math.round(box.y), Math.round((844 - box.height) / 2));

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
  await context.close();
});
