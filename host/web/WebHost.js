// The page's side of the web host (linked with --js-library): the canvas and its scaling,
// keyboard, touch, gamepads, the text field, the program's waits and the page's pause, the
// page address's parameters, the page's controls and notices, and the start and end
// screens. The sound is in WebAudio.js, the stored files in WebStorage.js, the loading of
// the page in shell.html. WebHost.cpp calls the gh_web_* functions.
// SPDX-License-Identifier: MIT

mergeInto(LibraryManager.library, {
  $GhPage__deps: ['$GhAudio', '$GhStorage'],
  $GhPage__postset: 'GhPage.init();',
  $GhPage: {
    swipeDistance: 30, // CSS pixels a finger moves for one swipe
    // The text field holds this one character, so that a soft keyboard's Backspace
    // always has something to delete and is seen.
    fieldFiller: ' ',
    scan: {escape: 0x01, enter: 0x1C, backspace: 0x0E, up: 0x48, left: 0x4B, right: 0x4D,
           down: 0x50},
    event: {key: 1, text: 2, scanCode: 3, quit: 4},
    // The page's own keys, never the game's: the desktop window's (host/WindowKeyTable.h),
    // which the program hands over as it starts (gh_web_window_keys), by KeyboardEvent.code.
    pageKeys: {},
    // Their actions, by their numbers in WindowKey.
    windowActions: ['fullscreen', 'screenshot', 'pause', 'mute', 'volumeDown', 'volumeUp',
                    'help'],
    // A gamepad in the standard layout, as the desktop maps a controller: the d-pad and the
    // left stick are the arrow keys, A and Start are Enter, B is Escape; Back shows the keys
    // as F1 does and the guide button pauses and resumes.
    padButtons: {0: 0x1C, 9: 0x1C, 1: 0x01, 12: 0x48, 13: 0x50, 14: 0x4B, 15: 0x4D},
    padActions: {8: 'help', 16: 'pause'},
    padSetting: 'glimmerhunter-gamepad',
    padDeadZone: 12000 / 32767,

    phase: 'start', // 'start' before the first gesture, then 'running' and 'ended'
    // Replays: the last game's, to download, and one the player chose to watch.
    lastReplay: null, // {path, name}
    replayToWatch: '/watch.ghreplay',
    replayPending: false,
    gestured: false, // a start gesture came before the program was ready for it
    wakeUp: null,
    events: [],
    waiter: null, // the program's wait: {wakeUp, onEvent, timer}
    textEntry: false,
    touch: null,
    touchDevice: false,

    // Why the page stands still: hidden, in the background, or the Pause key.
    pauseWhenInactive: true,
    hidden: false,
    unfocused: false,
    pausedByKey: false,
    paused: false,
    pausedSince: 0,
    pausedMs: 0, // all the time paused so far
    pauseEnded: false, // since the program's last wait

    // Gamepads are listened for only once the player says one is there (the page's Gamepad
    // button, remembered for the next visit): listening at all has the browser poll for pads
    // many times a second, pad or no pad.
    padsOn: false,
    // A pad shows itself to the page only once one of its buttons is pressed: the page listens
    // this long for one, after the player said so or (with the setting remembered) after the
    // page loads and after each start, then stops until the next.
    padWaitMs: 15000,
    padWait: null,
    padRemembered: false,
    pads: {}, // index -> {buttons: [pressed...], stick: scan code or 0}
    padPolling: false,
    helpShown: false,
    screenshots: 0,

    screenTextMs: 500, // the screen reader's text follows the picture this long after
    screenTextTimer: null,
    frame: null, // the newest frame, waiting for the next animation frame
    drawRequested: false,
    image: null,

    // What the page has done, for its tests and benchmark.
    stats: {
      gestureAt: -1, // performance.now() of the start gesture
      framesDrawn: 0,
      lastDrawAt: -1,
      audioFrames: 0, // frames handed to the audio output
      loudFrames: 0, // of those, frames with a sample away from silence
      peak: 0, // largest sample magnitude, 0..1
      storedWrites: 0, // writes of kept files to the storage that completed
      waits: 0, // the program's waits that gave the page its turn
      pauses: 0,
      log: [], // lines of the program's console output
      replays: [], // each replay watched: {text (both results side by side), agree}
    },

    init: function() {
      const byId = (id) => document.getElementById(id);
      GhPage.canvas = byId('screen');
      GhPage.context = GhPage.canvas.getContext('2d', {alpha: false});
      GhPage.startScreen = byId('start');
      GhPage.endScreen = byId('end');
      GhPage.playAgain = byId('play-again');
      GhPage.field = byId('entry');
      GhPage.typeName = byId('type-name');
      GhPage.stage = byId('stage');
      GhPage.pausedScreen = byId('paused');
      GhPage.hint = byId('hint');
      GhPage.announce = byId('announce');
      GhPage.screenText = byId('screen-text');
      GhPage.notices = byId('notices');
      GhPage.fullscreenButton = byId('fullscreen');
      const boot = window.ghBoot || {};
      GhPage.touchDevice = !!boot.touchDevice;
      const setting = new URLSearchParams(location.search).get('pause_when_inactive');
      GhPage.pauseWhenInactive = !/^(0|false|no|off)$/i.test(setting || '');

      window.addEventListener('keydown', GhPage.onKeyDown);
      GhPage.startScreen.addEventListener('click', GhPage.begin);
      GhPage.playAgain.addEventListener('click', GhPage.begin);
      GhPage.field.addEventListener('input', GhPage.onFieldInput);
      GhPage.field.addEventListener('blur', GhPage.showTypeName);
      GhPage.typeName.addEventListener('click', GhPage.focusField);
      // The stage holds the start screen too.
      const options = {passive: false};
      GhPage.stage.addEventListener('touchstart', GhPage.onTouchStart, options);
      GhPage.stage.addEventListener('touchmove', GhPage.onTouchMove, options);
      GhPage.stage.addEventListener('touchend', GhPage.onTouchEnd, options);
      document.addEventListener('visibilitychange', GhPage.onVisibility);
      window.addEventListener('pagehide', () => {
        GhPage.leaveNameEntry();
        GhPage.setInactive('hidden', true);
      });
      window.addEventListener('pageshow', GhPage.onVisibility);
      window.addEventListener('blur', () => GhPage.setInactive('unfocused', true));
      window.addEventListener('focus', () => GhPage.setInactive('unfocused', false));
      GhPage.padButton = byId('gamepad');
      GhPage.padButton.addEventListener('click', () => GhPage.setPadsOn(!GhPage.padsOn, true));
      GhPage.pauseButton = byId('pause');
      GhPage.pauseButton.addEventListener('click', () => GhPage.doPageKey('pause'));
      GhPage.help = byId('help');
      GhPage.help.addEventListener('click', GhPage.closeHelp);
      byId('show-help').addEventListener('click', () => GhPage.doPageKey('help'));
      GhPage.padRemembered = GhPage.loadPadSetting();
      GhPage.setPadsOn(GhPage.padRemembered, false);
      // The picture is fitted again whenever its box changes: the window's size, a rotation,
      // and the hint or a notice that appears beside it.
      if (typeof ResizeObserver === 'function') {
        new ResizeObserver(() => GhPage.fit()).observe(GhPage.stage);
      }
      window.addEventListener('resize', GhPage.fit);
      document.addEventListener('fullscreenchange', GhPage.onFullscreen);
      GhPage.fullscreenButton.addEventListener('click', GhPage.toggleFullscreen);
      GhPage.fullscreenButton.hidden = !document.fullscreenEnabled;
      GhPage.downloadButton = byId('download-replay');
      GhPage.downloadButton.addEventListener('click', GhPage.downloadReplay);
      const replayFile = byId('replay-file');
      byId('watch-replay').addEventListener('click', () => replayFile.click());
      replayFile.addEventListener('change', () => {
        if (replayFile.files.length > 0) {
          GhPage.watchReplay(replayFile.files[0]);
        }
        replayFile.value = '';
      });
      document.addEventListener('dragover', (event) => event.preventDefault());
      document.addEventListener('drop', (event) => {
        event.preventDefault();
        if (event.dataTransfer && event.dataTransfer.files.length > 0) {
          GhPage.watchReplay(event.dataTransfer.files[0]);
        }
      });
      // A control clicked with the mouse gives the keyboard back to the game.
      byId('controls').addEventListener('pointerup', () => setTimeout(GhPage.focusGame, 0));
      GhAudio.init();
      GhStorage.init();
      GhPage.fit();
      GhPage.sound = GhAudio;
      GhPage.storage = GhStorage;
      window.glimmerhunter = GhPage;
      addOnPreRun(GhStorage.loadStoredFiles);
      addOnPreRun(GhPage.fetchNamedReplay);
      // A gesture made while the page was still loading starts the program once it is here.
      if (boot.takeOver && boot.takeOver(GhPage.begin)) {
        GhPage.begin();
      }
    },

    // --- Start and end ---

    // The player's gesture on the start or end screen: sound may start now, and the
    // waiting program goes on.
    begin: function(event) {
      if (event) {
        event.preventDefault();
      }
      if (GhPage.phase === 'running') {
        return;
      }
      GhAudio.start();
      GhStorage.askToPersist();
      if (GhPage.padRemembered && !GhPage.padsOn) {
        GhPage.setPadsOn(true, false);
      }
      GhPage.stats.gestureAt = performance.now();
      GhPage.phase = 'running';
      GhPage.events = [];
      GhPage.startScreen.hidden = true;
      GhPage.endScreen.hidden = true;
      GhPage.hint.hidden = !GhPage.touchDevice;
      GhPage.focusGame();
      GhPage.updatePause();
      if (GhPage.wakeUp) {
        const wakeUp = GhPage.wakeUp;
        GhPage.wakeUp = null;
        wakeUp();
      } else {
        GhPage.gestured = true;
      }
    },

    // --- Replays ---

    // A replay the page's address names (?replay=/replays/ID.ghreplay, as a scoreboard's Watch
    // link does): fetched from the page's own site and watched, as a file dropped on it is.
    fetchNamedReplay: function() {
      const named = new URLSearchParams(location.search).get('replay');
      if (!named || !named.startsWith('/') || named.startsWith('//')) {
        return;
      }
      fetch(named, {credentials: 'same-origin'})
          .then((response) => response.ok ? response.blob() : Promise.reject(response.status))
          .then((blob) => GhPage.watchReplay(new File([blob], named.split('/').pop())),
                (error) => GhPage.notify(named + ' could not be fetched (' + error + ')', 'replay'));
    },

    downloadReplay: function() {
      if (GhPage.lastReplay) {
        GhPage.download(FS.readFile(GhPage.lastReplay.path), GhPage.lastReplay.name);
      }
    },

    // Bytes saved as a file of the player's, under a name.
    download: function(bytes, name) {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
      link.download = name;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    },

    // A replay file chosen or dropped: the running game ends (as when a window closes) and
    // the replay plays in its place.
    watchReplay: function(file) {
      file.arrayBuffer().then((buffer) => {
        FS.writeFile(GhPage.replayToWatch, new Uint8Array(buffer));
        GhPage.replayPending = true;
        if (GhPage.phase === 'running') {
          GhPage.events.push({kind: GhPage.event.quit, value: 0});
          if (GhPage.waiter) {
            GhPage.endWait();
          }
        } else {
          GhPage.begin();
        }
      }, (error) => GhPage.notify(file.name + ' could not be read (' + error + ')', 'replay'));
    },

    focusGame: function() {
      if (!GhPage.textEntry) {
        GhPage.canvas.focus({preventScroll: true});
      }
    },

    // A short line over the page, for a few seconds (or until the next one of its kind).
    notify: function(text, kind, ms) {
      const line = document.createElement('p');
      line.textContent = text;
      line.dataset.kind = kind || '';
      for (const old of GhPage.notices.querySelectorAll('p')) {
        if (kind && old.dataset.kind === kind) {
          old.remove();
        }
      }
      GhPage.notices.appendChild(line);
      setTimeout(() => line.remove(), ms || 4000);
    },

    // --- The program's waits and the page's pause ---

    // Ends the program's wait after `ms`, or at once when an event comes (onEvent), or when
    // the pause ends; while paused, only the pause's end does.
    wait: function(ms, onEvent, wakeUp) {
      GhPage.stats.waits++;
      const waiter = {wakeUp: wakeUp, onEvent: onEvent, ms: ms, timer: null};
      GhPage.waiter = waiter;
      if (!GhPage.paused) {
        waiter.timer = setTimeout(GhPage.endWait, ms);
      }
    },

    endWait: function() {
      const waiter = GhPage.waiter;
      if (!waiter) {
        return;
      }
      GhPage.waiter = null;
      clearTimeout(waiter.timer);
      const pauseEnded = GhPage.pauseEnded;
      GhPage.pauseEnded = false;
      waiter.wakeUp((GhPage.events.length > 0 ? 1 : 0) | (pauseEnded ? 2 : 0));
    },

    pushEvent: function(event) {
      if (GhPage.paused || GhPage.phase !== 'running') {
        return; // the stopped PC takes no keys
      }
      GhPage.events.push(event);
      if (GhPage.waiter && GhPage.waiter.onEvent) {
        GhPage.endWait();
      }
    },

    pushScanCode: function(scanCode) {
      GhPage.pushEvent({kind: GhPage.event.scanCode, value: scanCode});
    },

    onVisibility: function() {
      const hidden = document.visibilityState === 'hidden';
      if (hidden) {
        GhPage.leaveNameEntry();
      }
      GhPage.setInactive('hidden', hidden);
    },

    // The page goes (a reload, the tab closed, another address) or is hidden, which on a phone
    // may be the last the page hears, while a new best score's name is typed: the program ends
    // as it does when the desktop's window closes, keeping the score with the name as far as it
    // was typed. It does so before this returns, while the page is still there: the quit wakes
    // the program, which writes Score.Dat into its files at once (and so into the storage).
    leaveNameEntry: function() {
      if (GhPage.phase !== 'running' || !GhPage.textEntry || !GhPage.waiter) {
        return;
      }
      const quit = {kind: GhPage.event.quit, value: 0};
      GhPage.events = [quit];
      // The program takes its events at its next poll, a few milliseconds on: it is woken
      // until it has taken the quit (a quarter of a second at most), since no timer of the
      // page's runs once it has gone.
      const until = performance.now() + 250;
      while (GhPage.events.includes(quit) && GhPage.waiter && performance.now() < until) {
        GhPage.endWait();
      }
    },

    setInactive: function(reason, on) {
      GhPage[reason] = on;
      GhPage.updatePause();
    },

    // The clock, the pace and the sound stand still while the running program is paused.
    updatePause: function() {
      const inactive = GhPage.pauseWhenInactive && (GhPage.hidden || GhPage.unfocused);
      const paused = GhPage.phase === 'running' &&
                     (inactive || GhPage.pausedByKey || GhPage.helpShown);
      GhPage.pausedScreen.hidden = !paused || GhPage.helpShown;
      GhPage.pauseButton.textContent = GhPage.pausedByKey ? 'Resume' : 'Pause';
      GhPage.pauseButton.setAttribute('aria-pressed', String(GhPage.pausedByKey));
      if (paused === GhPage.paused) {
        return;
      }
      GhPage.paused = paused;
      // Said to a screen reader as well: the overlay itself is not read out when it appears.
      GhPage.announce.textContent = GhPage.helpShown ? '' : paused ? 'Paused' : 'Playing';
      const now = performance.now();
      if (paused) {
        GhPage.pausedSince = now;
        GhPage.stats.pauses++;
        GhPage.events = [];
      } else {
        GhPage.pausedMs += now - GhPage.pausedSince;
        GhPage.pauseEnded = true;
      }
      GhAudio.apply();
      const waiter = GhPage.waiter;
      if (waiter && paused) {
        clearTimeout(waiter.timer);
        waiter.timer = null;
      } else if (waiter) {
        GhPage.endWait(); // the program looks at the time again
      }
      GhPage.pollPads(); // the pad's buttons still pause, resume and close the help
    },

    // --- Keyboard, touch and the text field ---

    onKeyDown: function(event) {
      // A soft keyboard's keys come through the text field's input events instead.
      if (event.isComposing || event.key === 'Unidentified' || event.key === 'Process') {
        return;
      }
      const plain = !event.ctrlKey && !event.altKey && !event.metaKey;
      const modifierOnly = ['Shift', 'Control', 'Alt', 'Meta', 'AltGraph'].includes(event.key);
      if (GhPage.helpShown && !modifierOnly) {
        event.preventDefault(); // the key that closes the keys' help does nothing else
        GhPage.closeHelp();
        return;
      }
      const pageKey = GhPage.pageKeys[event.code] || GhPage.pageKeys[event.key];
      if (pageKey && plain) {
        event.preventDefault();
        GhPage.doPageKey(pageKey);
        return;
      }
      // The page's controls take their own keys, for a keyboard user who went to them.
      if (event.target && event.target.closest && event.target.closest('#controls')) {
        return;
      }
      if (event.altKey && !event.ctrlKey && event.key === 'Enter') {
        event.preventDefault();
        GhPage.toggleFullscreen();
        return;
      }
      // Tab goes on to the page's controls, and the browser keeps its function keys, except
      // in the name entry, where Tab is typed.
      const browserKey = /^F\d+$/.test(event.code) || (event.key === 'Tab' && !GhPage.textEntry);
      if (GhPage.phase === 'start') {
        if (!modifierOnly && !browserKey && plain) {
          GhPage.begin(event);
        }
        return;
      }
      if (GhPage.phase !== 'running' || event.altKey || event.metaKey || browserKey) {
        return; // the end screen's button takes Enter and Space itself
      }
      const isBreak = event.ctrlKey && (event.key === 'c' || event.key === 'C' ||
                                        event.code === 'Pause' || event.key === 'Cancel');
      if (event.ctrlKey && !isBreak) {
        return; // the browser's shortcuts stay the browser's
      }
      // No key the game reads may scroll, navigate or type into the page.
      event.preventDefault();
      GhPage.pushEvent({kind: GhPage.event.key, key: event.key, code: event.code,
                        value: event.ctrlKey ? 1 : 0});
    },

    doPageKey: function(action) {
      if (action === 'mute') {
        GhAudio.setMuted(!GhAudio.muted);
      } else if (action === 'volumeDown') {
        GhAudio.stepVolume(-1);
      } else if (action === 'volumeUp') {
        GhAudio.stepVolume(1);
      } else if (action === 'pause') {
        GhPage.pausedByKey = !GhPage.pausedByKey;
        GhPage.updatePause();
      } else if (action === 'fullscreen') {
        GhPage.toggleFullscreen();
      } else if (action === 'screenshot') {
        GhPage.saveScreenshot();
      } else if (action === 'help') {
        GhPage.showHelp();
      }
    },

    // F1 (or the pad's Back, or the page's "Keys" button): the keys over the picture until
    // the next key, button or tap, which only closes it; the game waits meanwhile.
    showHelp: function() {
      if (GhPage.helpShown) {
        GhPage.closeHelp();
        return;
      }
      GhPage.helpShown = true;
      GhPage.help.hidden = false;
      GhPage.help.focus({preventScroll: true});
      GhPage.updatePause();
    },

    closeHelp: function() {
      if (!GhPage.helpShown) {
        return;
      }
      GhPage.helpShown = false;
      GhPage.help.hidden = true;
      GhPage.updatePause();
      GhPage.focusGame();
    },

    // F12: the picture as a PNG file of the player's, numbered as the desktop numbers them.
    saveScreenshot: function() {
      GhPage.canvas.toBlob((blob) => {
        if (!blob) {
          return;
        }
        GhPage.screenshots++;
        const name = 'glimmerhunter-' + String(GhPage.screenshots).padStart(4, '0') + '.png';
        blob.arrayBuffer().then((buffer) => GhPage.download(new Uint8Array(buffer), name));
        GhPage.notify('Screenshot saved as ' + name, 'screenshot');
      }, 'image/png');
    },

    onTouchStart: function(event) {
      event.preventDefault();
      const touch = event.changedTouches[0];
      GhPage.touch = {x: touch.clientX, y: touch.clientY, swiped: false};
    },

    // Each stretch of a swipe as long as swipeDistance is one arrow key, in the direction
    // the finger mostly went.
    onTouchMove: function(event) {
      event.preventDefault();
      const start = GhPage.touch;
      if (!start || GhPage.phase !== 'running') {
        return;
      }
      const touch = event.changedTouches[0];
      const dx = touch.clientX - start.x;
      const dy = touch.clientY - start.y;
      if (Math.hypot(dx, dy) < GhPage.swipeDistance) {
        return;
      }
      const scan = GhPage.scan;
      if (Math.abs(dx) > Math.abs(dy)) {
        GhPage.pushScanCode(dx > 0 ? scan.right : scan.left);
      } else {
        GhPage.pushScanCode(dy > 0 ? scan.down : scan.up);
      }
      GhPage.touch = {x: touch.clientX, y: touch.clientY, swiped: true};
    },

    // A tap is Enter, or in the name entry brings up the soft keyboard; on the start
    // screen it starts the program.
    onTouchEnd: function(event) {
      event.preventDefault();
      const start = GhPage.touch;
      GhPage.touch = null;
      if (GhPage.phase === 'start') {
        GhPage.begin(event);
        return;
      }
      if (GhPage.phase !== 'running' || (start && start.swiped)) {
        return;
      }
      if (GhPage.textEntry) {
        GhPage.focusField();
      } else {
        GhPage.pushScanCode(GhPage.scan.enter);
      }
    },

    // While the program waits for a typed line, the text field has the focus, which
    // brings up a soft keyboard; its characters arrive as typed text. A soft keyboard
    // comes up only for a focus given in a tap, so a touch screen shows a button to tap.
    setTextEntry: function(active) {
      GhPage.textEntry = active;
      if (active && GhPage.touchDevice) {
        GhPage.showTypeName();
      } else if (active) {
        GhPage.focusField();
      } else {
        GhPage.typeName.hidden = true;
        if (document.activeElement === GhPage.field) {
          GhPage.field.blur();
          GhPage.focusGame();
        }
      }
    },

    showTypeName: function() {
      GhPage.typeName.hidden = !(GhPage.textEntry && GhPage.touchDevice);
    },

    focusField: function() {
      GhPage.field.value = GhPage.fieldFiller;
      GhPage.field.focus({preventScroll: true});
      GhPage.typeName.hidden = true;
    },

    onFieldInput: function(event) {
      if (GhPage.phase !== 'running') {
        return;
      }
      const type = event.inputType || '';
      const value = GhPage.field.value;
      if (type.startsWith('delete')) {
        GhPage.pushScanCode(GhPage.scan.backspace);
      } else if (type === 'insertLineBreak' || type === 'insertParagraph') {
        GhPage.pushScanCode(GhPage.scan.enter);
      } else {
        const typed = value.startsWith(GhPage.fieldFiller) ? value.slice(1) : value;
        for (const character of typed) {
          if (character === '\n') {
            GhPage.pushScanCode(GhPage.scan.enter);
          } else {
            GhPage.pushEvent({kind: GhPage.event.text, value: character.codePointAt(0)});
          }
        }
      }
      GhPage.field.value = GhPage.fieldFiller;
    },

    // --- Gamepads ---

    loadPadSetting: function() {
      try {
        return localStorage.getItem(GhPage.padSetting) === 'on';
      } catch (error) {
        return false;
      }
    },

    // The player says a pad is there (or no longer is): the page listens for pads, or stops.
    setPadsOn: function(on, said) {
      if (!navigator.getGamepads) {
        GhPage.padButton.hidden = true;
        return;
      }
      if (on !== GhPage.padsOn) {
        GhPage.padsOn = on;
        const listen = on ? window.addEventListener : window.removeEventListener;
        listen.call(window, 'gamepadconnected', GhPage.onPadCame);
        listen.call(window, 'gamepaddisconnected', GhPage.onPadGone);
        clearTimeout(GhPage.padWait);
        GhPage.padWait = on ? setTimeout(GhPage.onNoPad, GhPage.padWaitMs) : null;
        if (on) {
          GhPage.pollPads();
        } else {
          GhPage.pads = {};
        }
      }
      if (said) {
        GhPage.padRemembered = on;
      }
      GhPage.padButton.setAttribute('aria-pressed', String(on));
      GhPage.padButton.textContent = on ? 'Gamepad on' : 'Gamepad';
      if (said) {
        try {
          localStorage.setItem(GhPage.padSetting, on ? 'on' : 'off');
        } catch (error) {
          // kept for this visit only
        }
        GhPage.notify(on ? 'The page listens for a gamepad: press a button on it.'
                         : 'The page no longer listens for a gamepad.', 'gamepad');
      }
    },

    connectedPads: function() {
      return Array.from(navigator.getGamepads()).filter((pad) => pad && pad.connected);
    },

    onPadCame: function() {
      clearTimeout(GhPage.padWait);
      GhPage.padWait = null;
      GhPage.pollPads();
    },

    // The last pad unplugged: the page stops listening until the player says one is back.
    onPadGone: function() {
      if (GhPage.connectedPads().length === 0) {
        GhPage.setPadsOn(false, true);
      }
    },

    // No pad came while the page listened: it stops, and says how to listen again.
    onNoPad: function() {
      GhPage.padWait = null;
      if (GhPage.padsOn && GhPage.connectedPads().length === 0) {
        GhPage.setPadsOn(false, false);
        GhPage.notify('No gamepad answered: press one of its buttons after pressing Gamepad ' +
                      'again.', 'gamepad', 8000);
      }
    },

    // Gamepads can only be polled: once an animation frame while the player has one on and
    // the program runs (or waits on its end screen), and not at all otherwise.
    pollPads: function() {
      if (GhPage.padPolling || !GhPage.padsOn) {
        return;
      }
      GhPage.padPolling = true;
      requestAnimationFrame(GhPage.readPads);
    },

    readPads: function() {
      GhPage.padPolling = false;
      if (!GhPage.padsOn) {
        return;
      }
      const pads = GhPage.connectedPads();
      if (pads.length === 0) {
        GhPage.pads = {};
        return;
      }
      const seen = {};
      for (const pad of pads) {
        seen[pad.index] = GhPage.readPad(pad, GhPage.pads[pad.index]);
      }
      GhPage.pads = seen;
      GhPage.pollPads();
    },

    // A button's press and the stick's move into a new direction are keys; nothing while it
    // is held. On the end screen A and Start press "Play again"; the pad's page buttons work
    // whenever the program runs, and any button closes the keys' help.
    readPad: function(pad, was) {
      const state = {buttons: [], stick: 0};
      const seen = !!was;
      const active = seen && GhPage.phase === 'running' && !GhPage.paused;
      pad.buttons.forEach((button, index) => {
        const pressed = typeof button === 'object' ? button.pressed : button > 0.5;
        state.buttons[index] = pressed;
        if (!pressed || !seen || was.buttons[index]) {
          return;
        }
        const scanCode = GhPage.padButtons[index];
        const action = GhPage.padActions[index];
        if (GhPage.helpShown) {
          GhPage.closeHelp();
        } else if (GhPage.phase === 'ended' && scanCode === GhPage.scan.enter) {
          GhPage.begin();
        } else if (action && GhPage.phase !== 'start') {
          GhPage.doPageKey(action);
        } else if (scanCode && active) {
          GhPage.pushScanCode(scanCode);
        }
      });
      const x = pad.axes[0] || 0;
      const y = pad.axes[1] || 0;
      const scan = GhPage.scan;
      if (Math.max(Math.abs(x), Math.abs(y)) >= GhPage.padDeadZone) {
        state.stick = Math.abs(x) >= Math.abs(y) ? (x < 0 ? scan.left : scan.right)
                                                 : (y < 0 ? scan.up : scan.down);
      }
      if (state.stick && active && state.stick !== was.stick) {
        GhPage.pushScanCode(state.stick);
      }
      return state;
    },

    // --- Display ---

    // The picture as large as the page allows in 4:3: in whole multiples of 640 x 480
    // device pixels where one fits and the pointer is a mouse; on a touch screen, and
    // where no multiple fits, as large as it goes, with sharp pixels either way.
    fit: function() {
      const box = GhPage.stage.getBoundingClientRect();
      const ratio = window.devicePixelRatio || 1;
      const multiple = Math.floor(Math.min(box.width * ratio / 640, box.height * ratio / 480));
      let width;
      if (multiple >= 1 && !GhPage.touchDevice) {
        width = 640 * multiple / ratio;
      } else {
        width = Math.min(box.width, box.height * 4 / 3);
      }
      GhPage.canvas.style.width = width + 'px';
      GhPage.canvas.style.height = (width * 3 / 4) + 'px';
    },

    toggleFullscreen: function() {
      if (document.fullscreenElement) {
        document.exitFullscreen().catch(() => {});
      } else if (document.fullscreenEnabled) {
        document.documentElement.requestFullscreen({navigationUI: 'hide'}).catch((error) => {
          GhPage.notify('Fullscreen is not available here (' + error.message + ')', 'fullscreen');
        });
      }
    },

    onFullscreen: function() {
      const on = !!document.fullscreenElement;
      GhPage.fullscreenButton.textContent = on ? 'Leave fullscreen' : 'Fullscreen';
      GhPage.fullscreenButton.setAttribute('aria-pressed', String(on));
      GhPage.fit();
    },

    // The screen's text, read from the program a while after the picture changed (never on
    // the way to the canvas): a screen reader reads out what changed.
    queueScreenText: function() {
      if (GhPage.screenTextTimer === null) {
        GhPage.screenTextTimer = setTimeout(GhPage.updateScreenText, GhPage.screenTextMs);
      }
    },

    // A line of the page for each row, and only the rows that changed are written: each
    // write makes the browser lay the region out again.
    updateScreenText: function() {
      GhPage.screenTextTimer = null;
      const text = UTF8ToString(_gh_web_screen_text());
      const rows = text ? text.slice(0, -1).split('\n') : [];
      const region = GhPage.screenText;
      while (region.childElementCount > rows.length) {
        region.lastElementChild.remove();
      }
      while (region.childElementCount < rows.length) {
        region.appendChild(document.createElement('div'));
      }
      rows.forEach((row, index) => {
        const line = region.children[index];
        if (line.textContent !== row) {
          line.textContent = row;
        }
      });
    },

    // Draws the rows that changed since the last animation frame.
    draw: function() {
      GhPage.drawRequested = false;
      const frame = GhPage.frame;
      GhPage.frame = null;
      if (!frame) {
        return;
      }
      const canvas = GhPage.canvas;
      if (canvas.width !== frame.width || canvas.height !== frame.height) {
        canvas.width = frame.width;
        canvas.height = frame.height;
        GhPage.image = null;
      }
      if (!GhPage.image) {
        GhPage.image = GhPage.context.createImageData(frame.width, frame.height);
        frame.top = 0;
        frame.bottom = frame.height;
      }
      const rowBytes = frame.width * 4;
      const from = frame.pointer + frame.top * rowBytes;
      GhPage.image.data.set(HEAPU8.subarray(from, frame.pointer + frame.bottom * rowBytes),
                            frame.top * rowBytes);
      GhPage.context.putImageData(GhPage.image, 0, 0, 0, frame.top, frame.width,
                                  frame.bottom - frame.top);
      GhPage.stats.framesDrawn++;
      GhPage.stats.lastDrawAt = performance.now();
    },
  },

  gh_web_window_keys__deps: ['$GhPage'],
  gh_web_window_keys: function(table) {
    for (const pair of UTF8ToString(table).split(' ').filter((pair) => pair)) {
      const [code, action] = pair.split('=');
      GhPage.pageKeys[code] = GhPage.windowActions[Number(action)];
    }
    GhPage.programReady = true;
    GhAudio.showSetting();
  },

  gh_web_attach__deps: ['$GhPage'],
  gh_web_attach: function(folder) {
    GhStorage.watchFiles(UTF8ToString(folder));
  },

  gh_web_wait_for_player__deps: ['$GhPage'],
  gh_web_wait_for_player: function(first) {
    return Asyncify.handleSleep((wakeUp) => {
      GhPage.setTextEntry(false);
      GhPage.hint.hidden = true;
      if (GhPage.replayPending && GhPage.phase === 'running') {
        wakeUp(); // the game ended for a replay to watch
        return;
      }
      if (first && GhPage.gestured) {
        GhPage.gestured = false;
        wakeUp();
        return;
      }
      GhPage.phase = first ? 'start' : 'ended';
      GhPage.updatePause();
      GhPage.wakeUp = wakeUp;
      if (first) {
        GhPage.startScreen.hidden = false;
      } else {
        GhPage.endScreen.hidden = false;
        GhPage.playAgain.focus({preventScroll: true});
      }
    });
  },

  gh_web_wait__deps: ['$GhPage'],
  gh_web_wait: function(ms, onEvent) {
    return Asyncify.handleSleep((wakeUp) => GhPage.wait(ms, onEvent !== 0, wakeUp));
  },

  gh_web_events_waiting__deps: ['$GhPage'],
  gh_web_events_waiting: function() {
    return GhPage.events.length > 0 ? 1 : 0;
  },

  gh_web_paused_seconds__deps: ['$GhPage'],
  gh_web_paused_seconds: function() {
    const now = performance.now();
    return (GhPage.pausedMs + (GhPage.paused ? now - GhPage.pausedSince : 0)) / 1000;
  },

  gh_web_present__deps: ['$GhPage'],
  gh_web_present: function(pointer, width, height, top, rows) {
    // Frames presented before the next animation frame add up their changed rows.
    const pending = GhPage.frame || {width: width, height: height, top: top, bottom: top + rows};
    const same = pending.width === width && pending.height === height;
    GhPage.frame = {pointer: pointer, width: width, height: height,
                    top: same ? Math.min(pending.top, top) : 0,
                    bottom: same ? Math.max(pending.bottom, top + rows) : height};
    if (!GhPage.drawRequested) {
      GhPage.drawRequested = true;
      requestAnimationFrame(GhPage.draw);
    }
    GhPage.queueScreenText();
  },

  gh_web_next_event__deps: ['$GhPage'],
  gh_web_next_event: function(key, keySize, code, codeSize, value) {
    const event = GhPage.events.shift();
    if (!event) {
      return 0;
    }
    if (event.kind === GhPage.event.key) {
      stringToUTF8(event.key, key, keySize);
      stringToUTF8(event.code, code, codeSize);
    }
    HEAP32[value >> 2] = event.value;
    return event.kind;
  },

  gh_web_environment__deps: ['$GhPage'],
  gh_web_environment: function(name) {
    const value = new URLSearchParams(location.search).get(UTF8ToString(name));
    return value === null ? 0 : allocateUTF8(value);
  },

  gh_web_set_text_entry__deps: ['$GhPage'],
  gh_web_set_text_entry: function(active) {
    GhPage.setTextEntry(active !== 0);
  },

  gh_web_offer_replay__deps: ['$GhPage'],
  gh_web_offer_replay: function(path, name) {
    GhPage.lastReplay = {path: UTF8ToString(path), name: UTF8ToString(name)};
    GhPage.downloadButton.disabled = false;
  },

  gh_web_replay_to_watch__deps: ['$GhPage'],
  gh_web_replay_to_watch: function(path, pathSize) {
    if (!GhPage.replayPending) {
      return 0;
    }
    GhPage.replayPending = false;
    stringToUTF8(GhPage.replayToWatch, path, pathSize);
    return 1;
  },

  gh_web_replay_watched__deps: ['$GhPage'],
  gh_web_replay_watched: function(comparison, agree) {
    const text = UTF8ToString(comparison);
    GhPage.stats.replays.push({text: text, agree: agree !== 0});
    GhPage.notify(agree !== 0 ? 'The replay played as it was recorded.'
                              : 'The replay went otherwise than recorded: ' +
                                    text.split('\n').filter((line) => line).pop(),
                  'replay', 8000);
  },

  gh_web_log__deps: ['$GhPage'],
  gh_web_log: function(line) {
    const text = UTF8ToString(line);
    GhPage.stats.log.push(text);
    console.log(text);
  },
});
