// The web host's kept files (linked with --js-library): Score.Dat in the browser's IndexedDB
// storage, put into the page's file system at the start and written through after every
// change. Every tab of the page shares it: a tab's new best score reaches the others at
// once (BroadcastChannel), and a write never replaces a higher score that another tab
// stored (it is read again in the same transaction). The player can export it and import
// it. Without storage the game plays on, and the page says so once.
// SPDX-License-Identifier: MIT

mergeInto(LibraryManager.library, {
  $GhStorage__deps: ['$FS', '$PATH_FS'],
  $GhStorage: {
    keptFiles: ['Score.Dat'],
    answerMs: 3000, // how long the storage may take to open before the game starts without
    largestImport: 1024, // bytes; a best score's record is a line

    database: null,
    channel: null,
    stored: {}, // file name -> bytes, as loaded from the storage at start-up
    folder: '/',
    open: {}, // kept file name -> streams open on it
    arrived: {}, // kept file name -> bytes another tab stored while the file was open
    pendingStore: {}, // kept file name -> true: taken from local storage, to be stored
    adopting: false, // the page itself writes a kept file: not a change to store
    persistAsked: false,
    unavailableSaid: false,

    init: function() {
      if (typeof BroadcastChannel === 'function') {
        GhStorage.channel = new BroadcastChannel('glimmerhunter-files');
        GhStorage.channel.onmessage = (message) => {
          const {name, bytes} = message.data || {};
          if (GhStorage.keptFiles.includes(name) && bytes instanceof Uint8Array) {
            GhStorage.adopt(name, bytes);
          }
        };
      }
      const file = document.getElementById('import-file');
      document.getElementById('export-score').addEventListener('click', GhStorage.exportScore);
      document.getElementById('import-score').addEventListener('click', () => file.click());
      file.addEventListener('change', () => {
        if (file.files.length > 0) {
          GhStorage.importScore(file.files[0]);
        }
        file.value = '';
      });
    },

    // The best score's number, or -Infinity for a record that has none.
    scoreOf: function(bytes) {
      const text = new TextDecoder('latin1').decode(bytes);
      const match = /^\s*(-?\d+(\.\d*)?)\s*,/.exec(text);
      return match ? Number(match[1]) : -Infinity;
    },

    path: function(name) {
      return PATH_FS.resolve(GhStorage.folder, name);
    },

    keptName: function(path) {
      path = String(path);
      if (!GhStorage.keptFiles.some((name) => path.endsWith(name))) {
        return null; // the game's other files, opened many times a second
      }
      const resolved = PATH_FS.resolve(path);
      return GhStorage.keptFiles.find((name) => resolved === GhStorage.path(name)) || null;
    },

    unavailable: function(text) {
      GhStorage.database = null;
      if (!GhStorage.unavailableSaid) {
        GhStorage.unavailableSaid = true;
        console.warn('Glimmerhunter: ' + text);
        GhPage.notify(text, 'storage', 15000);
      }
    },

    openDatabase: function() {
      return new Promise((resolve, reject) => {
        const request = indexedDB.open('glimmerhunter', 1);
        request.onupgradeneeded = () => request.result.createObjectStore('files');
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
        request.onblocked = () => reject(new Error('blocked by another tab'));
      });
    },

    // Before the program starts: the kept files as the storage has them. Storage that
    // fails, or does not answer in time, leaves the supplied files.
    loadStoredFiles: function() {
      addRunDependency('gh-storage');
      let settled = false;
      const settle = (text) => {
        if (settled) {
          return false;
        }
        settled = true;
        clearTimeout(timer);
        if (text) {
          GhStorage.unavailable(text);
        }
        removeRunDependency('gh-storage');
        return true;
      };
      const timer = setTimeout(() => settle('The browser\'s storage did not answer: the best ' +
                                            'score of this visit will not be kept.'),
                               GhStorage.answerMs);
      const blocked = 'This browser keeps no storage for this page: the best score will not ' +
                      'be kept after the page is closed.';
      let opening;
      try {
        opening = typeof indexedDB === 'undefined' ? Promise.reject(new Error('no IndexedDB'))
                                                   : GhStorage.openDatabase();
      } catch (error) {
        opening = Promise.reject(error);
      }
      opening.then((database) => GhStorage.readAll(database).then(() => {
        if (settled) {
          database.close(); // too late: this visit plays without it
          return;
        }
        GhStorage.database = database;
        GhStorage.takePending();
        settle(null);
      })).catch((error) => {
        console.warn('Glimmerhunter: no storage (' + error + ')');
        settle(blocked);
      });
    },

    readAll: function(database) {
      const store = database.transaction('files').objectStore('files');
      return Promise.all(GhStorage.keptFiles.map((name) => new Promise((resolve) => {
        const request = store.get(name);
        request.onsuccess = () => {
          if (request.result instanceof Uint8Array) {
            GhStorage.stored[name] = request.result;
          }
          resolve();
        };
        request.onerror = () => resolve();
      })));
    },

    // Stored for good when the browser agrees, rather than cleared when space runs short.
    askToPersist: function() {
      if (GhStorage.persistAsked || !GhStorage.database || !navigator.storage ||
          !navigator.storage.persist) {
        return;
      }
      GhStorage.persistAsked = true;
      navigator.storage.persist().then((granted) => { GhStorage.persisted = granted; },
                                       () => {});
    },

    // The file in the storage, unless the storage holds a higher best score (another tab's
    // game, or an older one of this tab): that one wins and comes back to the game folder.
    // The record is read and written in one transaction, which no other tab interleaves.
    store: function(name, force) {
      const database = GhStorage.database;
      if (!database) {
        return;
      }
      const bytes = FS.readFile(GhStorage.path(name));
      // A page that goes right after this write may never see the transaction through: the
      // bytes wait in the page's local storage, which is written at once, until it completes.
      GhStorage.keepPending(name, bytes);
      let winner = bytes;
      const transaction = database.transaction('files', 'readwrite');
      const files = transaction.objectStore('files');
      const kept = files.get(name);
      kept.onsuccess = () => {
        const old = kept.result;
        if (!force && old instanceof Uint8Array &&
            GhStorage.scoreOf(old) > GhStorage.scoreOf(bytes)) {
          winner = old;
        } else {
          files.put(bytes, name);
        }
      };
      transaction.oncomplete = () => {
        if (winner !== bytes) {
          GhStorage.adopt(name, winner);
          return;
        }
        GhStorage.dropPending(name, bytes);
        GhPage.stats.storedWrites++;
        if (GhStorage.channel) {
          GhStorage.channel.postMessage({name: name, bytes: bytes});
        }
      };
      transaction.onerror = () => console.warn('Glimmerhunter: ' + name + ' not stored');
    },

    pendingKey: function(name) {
      return 'glimmerhunter-pending-' + name;
    },

    keepPending: function(name, bytes) {
      try {
        localStorage.setItem(GhStorage.pendingKey(name), String.fromCharCode.apply(null, bytes));
      } catch (error) {
        // the storage's own write is all there is
      }
    },

    dropPending: function(name, bytes) {
      try {
        const key = GhStorage.pendingKey(name);
        if (localStorage.getItem(key) === String.fromCharCode.apply(null, bytes)) {
          localStorage.removeItem(key);
        }
      } catch (error) {
        // nothing was kept there
      }
    },

    // A best score that a page which went kept only in local storage: it wins when it is the
    // better one, and goes into the storage with the next write.
    takePending: function() {
      for (const name of GhStorage.keptFiles) {
        let text = null;
        try {
          text = localStorage.getItem(GhStorage.pendingKey(name));
        } catch (error) {
          continue;
        }
        if (text === null) {
          continue;
        }
        const bytes = Uint8Array.from(text, (character) => character.charCodeAt(0));
        const stored = GhStorage.stored[name];
        if (!stored || GhStorage.scoreOf(bytes) > GhStorage.scoreOf(stored)) {
          GhStorage.stored[name] = bytes;
          GhStorage.pendingStore[name] = true;
        } else {
          localStorage.removeItem(GhStorage.pendingKey(name));
        }
      }
    },

    forget: function(name) {
      if (GhStorage.database) {
        GhStorage.database.transaction('files', 'readwrite').objectStore('files').delete(name);
      }
    },

    // Another tab's file (or the storage's) into the game folder; while the game has the
    // file open, once it closes it.
    adopt: function(name, bytes) {
      if (GhStorage.open[name] > 0) {
        GhStorage.arrived[name] = bytes;
        return;
      }
      delete GhStorage.arrived[name];
      GhStorage.adopting = true;
      try {
        FS.writeFile(GhStorage.path(name), bytes);
      } finally {
        GhStorage.adopting = false;
      }
    },

    // Puts the stored files into the game folder and watches the file system, so that
    // every change of a kept file reaches the storage: a file written and closed, a file
    // renamed onto it (the safe replacement), or its removal.
    watchFiles: function(folder) {
      GhStorage.folder = folder;
      for (const name in GhStorage.stored) {
        FS.writeFile(GhStorage.path(name), GhStorage.stored[name]);
        if (GhStorage.pendingStore[name]) {
          GhStorage.store(name);
        }
      }
      const open = FS.open;
      FS.open = function(path) {
        const stream = open.apply(this, arguments);
        const name = GhStorage.adopting ? null : GhStorage.keptName(stream.path || path);
        if (name) {
          GhStorage.open[name] = (GhStorage.open[name] || 0) + 1;
          stream.ghKept = name;
        }
        return stream;
      };
      const close = FS.close;
      FS.close = function(stream) {
        const name = stream.ghKept;
        const wrote = (stream.flags & 3) !== 0; // O_WRONLY or O_RDWR
        const result = close.apply(this, arguments);
        if (name) {
          GhStorage.open[name]--;
          if (wrote) {
            GhStorage.store(name);
          } else if (GhStorage.arrived[name] && GhStorage.open[name] === 0) {
            GhStorage.adopt(name, GhStorage.arrived[name]);
          }
        }
        return result;
      };
      const rename = FS.rename;
      FS.rename = function(from, to) {
        const result = rename.apply(this, arguments);
        const gone = GhStorage.keptName(from);
        if (gone) {
          GhStorage.forget(gone);
        }
        const name = GhStorage.keptName(to);
        if (name) {
          GhStorage.store(name);
        }
        return result;
      };
      const unlink = FS.unlink;
      FS.unlink = function(path) {
        const result = unlink.apply(this, arguments);
        const name = GhStorage.keptName(path);
        if (name) {
          GhStorage.forget(name);
        }
        return result;
      };
    },

    // --- Export and import ---

    exportScore: function() {
      let bytes;
      try {
        bytes = FS.readFile(GhStorage.path('Score.Dat'));
      } catch (error) {
        GhPage.notify('There is no best score to export yet.', 'score');
        return;
      }
      GhPage.download(bytes, 'Score.Dat');
    },

    // A Score.Dat of the player's replaces the best score, whatever it holds.
    importScore: function(file) {
      file.arrayBuffer().then((buffer) => {
        const bytes = new Uint8Array(buffer);
        if (bytes.length > GhStorage.largestImport || GhStorage.scoreOf(bytes) === -Infinity) {
          GhPage.notify(file.name + ' is not a best score file (Score.Dat).', 'score');
          return;
        }
        GhStorage.adopt('Score.Dat', bytes);
        GhStorage.store('Score.Dat', true);
        GhPage.notify('Best score imported: ' + GhStorage.scoreOf(bytes), 'score');
      }, (error) => GhPage.notify(file.name + ' could not be read (' + error + ')', 'score'));
    },
  },
});
