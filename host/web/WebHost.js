// The page's side of the web host (linked with --js-library): the canvas, keyboard, touch,
// text field, Web Audio, the page address's parameters, the stored files, and the start
// and end screens. WebHost.cpp calls the gh_web_* functions; the page's elements are in
// shell.html.

mergeInto(LibraryManager.library, {
  $GhPage__deps: ['$FS', '$PATH_FS'],
  $GhPage__postset: 'GhPage.init();',
  $GhPage: {
    // Files kept in the browser's storage, written through after every change.
    keptFiles: ['Score.Dat'],
    swipeDistance: 30, // CSS pixels a finger moves for one swipe
    // The text field holds this one character, so that a soft keyboard's Backspace
    // always has something to delete and is seen.
    fieldFiller: ' ',
    scan: {enter: 0x1C, backspace: 0x0E, up: 0x48, left: 0x4B, right: 0x4D, down: 0x50},
    event: {key: 1, text: 2, scanCode: 3},

    phase: 'start', // 'start' before the first gesture, then 'running' and 'ended'
    gestured: false, // a start gesture came before the program was ready for it
    wakeUp: null,
    events: [],
    textEntry: false,
    touch: null,

    audio: null,
    audioRate: 0, // the audio context's rate while it runs, otherwise 0
    queuedUntil: 0, // audio-context time at which the queued sound runs out

    frame: null, // the newest frame, waiting for the next animation frame
    drawRequested: false,
    image: null,

    database: null,
    stored: {}, // file name -> bytes, as loaded from the storage at start-up
    folder: '/',

    // What the page has done, for its tests and benchmark.
    stats: {
      gestureAt: -1, // performance.now() of the start gesture
      framesDrawn: 0,
      lastDrawAt: -1,
      audioFrames: 0, // frames handed to the audio context
      loudFrames: 0, // of those, frames with a sample away from silence
      peak: 0, // largest sample magnitude, 0..1
      storedWrites: 0, // writes of kept files to the storage that completed
      log: [], // lines of the program's console output
    },

    init: function() {
      GhPage.canvas = document.getElementById('screen');
      GhPage.context = GhPage.canvas.getContext('2d', {alpha: false});
      GhPage.startScreen = document.getElementById('start');
      GhPage.endScreen = document.getElementById('end');
      GhPage.playAgain = document.getElementById('play-again');
      GhPage.field = document.getElementById('entry');
      GhPage.stage = document.getElementById('stage');

      window.addEventListener('keydown', GhPage.onKeyDown);
      GhPage.startScreen.addEventListener('click', GhPage.begin);
      GhPage.playAgain.addEventListener('click', GhPage.begin);
      GhPage.field.addEventListener('input', GhPage.onFieldInput);
      const options = {passive: false};
      for (const element of [GhPage.stage, GhPage.startScreen]) {
        element.addEventListener('touchstart', GhPage.onTouchStart, options);
        element.addEventListener('touchmove', GhPage.onTouchMove, options);
        element.addEventListener('touchend', GhPage.onTouchEnd, options);
      }
      window.glimmerhunter = GhPage;
      addOnPreRun(GhPage.loadStoredFiles);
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
      GhPage.startAudio();
      GhPage.stats.gestureAt = performance.now();
      GhPage.phase = 'running';
      GhPage.events = [];
      GhPage.startScreen.hidden = true;
      GhPage.endScreen.hidden = true;
      GhPage.canvas.focus({preventScroll: true});
      if (GhPage.wakeUp) {
        const wakeUp = GhPage.wakeUp;
        GhPage.wakeUp = null;
        wakeUp();
      } else {
        GhPage.gestured = true;
      }
    },

    startAudio: function() {
      const AudioContextType = window.AudioContext || window.webkitAudioContext;
      if (!AudioContextType) {
        return;
      }
      try {
        if (!GhPage.audio) {
          const audio = new AudioContextType({latencyHint: 'interactive'});
          // The program asks for the rate a hundred times a second: kept here, not asked.
          audio.onstatechange = () => {
            GhPage.audioRate = audio.state === 'running' ? audio.sampleRate : 0;
          };
          GhPage.audio = audio;
        }
        if (GhPage.audio.state !== 'running') {
          GhPage.audio.resume();
        }
      } catch (error) {
        console.warn('Glimmerhunter: no sound (' + error + ')');
        GhPage.audio = null;
      }
    },

    // --- Keyboard, touch and the text field ---

    onKeyDown: function(event) {
      // A soft keyboard's keys come through the text field's input events instead.
      if (event.isComposing || event.key === 'Unidentified' || event.key === 'Process') {
        return;
      }
      const modifierOnly = ['Shift', 'Control', 'Alt', 'Meta', 'AltGraph'].includes(event.key);
      if (GhPage.phase === 'start') {
        if (!modifierOnly && !event.ctrlKey && !event.altKey && !event.metaKey) {
          GhPage.begin(event);
        }
        return;
      }
      if (GhPage.phase !== 'running' || event.altKey || event.metaKey) {
        return; // the end screen's button takes Enter and Space itself
      }
      const isBreak = event.ctrlKey && (event.key === 'c' || event.key === 'C' ||
                                        event.code === 'Pause' || event.key === 'Cancel');
      if (event.ctrlKey && !isBreak) {
        return; // the browser's shortcuts stay the browser's
      }
      // No key the game reads may scroll, navigate or type into the page; the function
      // keys keep their browser meaning too.
      if (!/^F\d+$/.test(event.code)) {
        event.preventDefault();
      }
      GhPage.events.push({kind: GhPage.event.key, key: event.key, code: event.code,
                          value: event.ctrlKey ? 1 : 0});
    },

    pushScanCode: function(scanCode) {
      GhPage.events.push({kind: GhPage.event.scanCode, value: scanCode});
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
    // brings up a soft keyboard; its characters arrive as typed text.
    setTextEntry: function(active) {
      GhPage.textEntry = active;
      if (active) {
        GhPage.focusField();
      } else if (document.activeElement === GhPage.field) {
        GhPage.field.blur();
      }
    },

    focusField: function() {
      GhPage.field.value = GhPage.fieldFiller;
      GhPage.field.focus({preventScroll: true});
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
            GhPage.events.push({kind: GhPage.event.text, value: character.codePointAt(0)});
          }
        }
      }
      GhPage.field.value = GhPage.fieldFiller;
    },

    // --- Display ---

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
      }
      const bytes = frame.width * frame.height * 4;
      GhPage.image.data.set(HEAPU8.subarray(frame.pointer, frame.pointer + bytes));
      GhPage.context.putImageData(GhPage.image, 0, 0);
      GhPage.stats.framesDrawn++;
      GhPage.stats.lastDrawAt = performance.now();
    },

    // --- Storage ---

    openDatabase: function() {
      return new Promise((resolve, reject) => {
        const request = indexedDB.open('glimmerhunter', 1);
        request.onupgradeneeded = () => request.result.createObjectStore('files');
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
    },

    // Before the program starts: the kept files as the storage has them.
    loadStoredFiles: function() {
      if (typeof indexedDB === 'undefined') {
        return;
      }
      addRunDependency('gh-storage');
      GhPage.openDatabase()
          .then((database) => {
            GhPage.database = database;
            const store = database.transaction('files').objectStore('files');
            return Promise.all(GhPage.keptFiles.map((name) => new Promise((resolve) => {
              const request = store.get(name);
              request.onsuccess = () => {
                if (request.result instanceof Uint8Array) {
                  GhPage.stored[name] = request.result;
                }
                resolve();
              };
              request.onerror = () => resolve();
            })));
          })
          .catch((error) => console.warn('Glimmerhunter: no storage (' + error + ')'))
          .then(() => removeRunDependency('gh-storage'));
    },

    keptName: function(path) {
      const resolved = PATH_FS.resolve(path);
      for (const name of GhPage.keptFiles) {
        if (resolved === PATH_FS.resolve(GhPage.folder, name)) {
          return name;
        }
      }
      return null;
    },

    store: function(name) {
      if (!GhPage.database) {
        return;
      }
      const bytes = FS.readFile(PATH_FS.resolve(GhPage.folder, name));
      const transaction = GhPage.database.transaction('files', 'readwrite');
      transaction.objectStore('files').put(bytes, name);
      transaction.oncomplete = () => GhPage.stats.storedWrites++;
      transaction.onerror = () => console.warn('Glimmerhunter: ' + name + ' not stored');
    },

    forget: function(name) {
      if (GhPage.database) {
        GhPage.database.transaction('files', 'readwrite').objectStore('files').delete(name);
      }
    },

    // Puts the stored files into the game folder and watches the file system, so that
    // every change of a kept file reaches the storage: a file written and closed, a file
    // renamed onto it (the safe replacement), or its removal.
    watchFiles: function(folder) {
      GhPage.folder = folder;
      for (const name in GhPage.stored) {
        FS.writeFile(PATH_FS.resolve(folder, name), GhPage.stored[name]);
      }
      const close = FS.close;
      FS.close = function(stream) {
        const path = stream.path;
        const wrote = (stream.flags & 3) !== 0; // O_WRONLY or O_RDWR
        const result = close.apply(this, arguments);
        const name = wrote && path ? GhPage.keptName(path) : null;
        if (name) {
          GhPage.store(name);
        }
        return result;
      };
      const rename = FS.rename;
      FS.rename = function(from, to) {
        const result = rename.apply(this, arguments);
        const gone = GhPage.keptName(from);
        if (gone) {
          GhPage.forget(gone);
        }
        const name = GhPage.keptName(to);
        if (name) {
          GhPage.store(name);
        }
        return result;
      };
      const unlink = FS.unlink;
      FS.unlink = function(path) {
        const result = unlink.apply(this, arguments);
        const name = GhPage.keptName(path);
        if (name) {
          GhPage.forget(name);
        }
        return result;
      };
    },
  },

  gh_web_attach__deps: ['$GhPage'],
  gh_web_attach: function(folder) {
    GhPage.watchFiles(UTF8ToString(folder));
  },

  gh_web_wait_for_player__deps: ['$GhPage'],
  gh_web_wait_for_player: function(first) {
    return Asyncify.handleSleep((wakeUp) => {
      GhPage.setTextEntry(false);
      if (first && GhPage.gestured) {
        GhPage.gestured = false;
        wakeUp();
        return;
      }
      GhPage.phase = first ? 'start' : 'ended';
      GhPage.wakeUp = wakeUp;
      if (first) {
        GhPage.startScreen.hidden = false;
      } else {
        GhPage.endScreen.hidden = false;
        GhPage.playAgain.focus({preventScroll: true});
      }
    });
  },

  gh_web_present__deps: ['$GhPage'],
  gh_web_present: function(pointer, width, height) {
    GhPage.frame = {pointer: pointer, width: width, height: height};
    if (!GhPage.drawRequested) {
      GhPage.drawRequested = true;
      requestAnimationFrame(GhPage.draw);
    }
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

  gh_web_audio_rate__deps: ['$GhPage'],
  gh_web_audio_rate: function() {
    return GhPage.audioRate;
  },

  gh_web_audio_queued__deps: ['$GhPage'],
  gh_web_audio_queued: function() {
    const audio = GhPage.audio;
    if (!audio) {
      return 0;
    }
    return Math.max(0, Math.round((GhPage.queuedUntil - audio.currentTime) * audio.sampleRate));
  },

  // Each piece is scheduled right after the one before it; silence is only counted.
  gh_web_audio_queue__deps: ['$GhPage'],
  gh_web_audio_queue: function(pointer, frames) {
    const audio = GhPage.audio;
    if (!audio) {
      return;
    }
    const at = Math.max(GhPage.queuedUntil, audio.currentTime);
    GhPage.queuedUntil = at + frames / audio.sampleRate;
    const samples = HEAP16.subarray(pointer >> 1, (pointer >> 1) + frames * 2);
    const stats = GhPage.stats;
    stats.audioFrames += frames;
    let loud = 0;
    let peak = 0;
    for (let i = 0; i < frames; ++i) {
      const size = Math.max(Math.abs(samples[2 * i]), Math.abs(samples[2 * i + 1]));
      if (size > 0) {
        loud++;
        peak = Math.max(peak, size);
      }
    }
    if (loud === 0) {
      return;
    }
    stats.loudFrames += loud;
    stats.peak = Math.max(stats.peak, peak / 32768);
    const buffer = audio.createBuffer(2, frames, audio.sampleRate);
    const left = buffer.getChannelData(0);
    const right = buffer.getChannelData(1);
    for (let i = 0; i < frames; ++i) {
      left[i] = samples[2 * i] / 32768;
      right[i] = samples[2 * i + 1] / 32768;
    }
    const source = audio.createBufferSource();
    source.buffer = buffer;
    source.connect(audio.destination);
    source.start(at);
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

  gh_web_log__deps: ['$GhPage'],
  gh_web_log: function(line) {
    const text = UTF8ToString(line);
    GhPage.stats.log.push(text);
    console.log(text);
  },
});
