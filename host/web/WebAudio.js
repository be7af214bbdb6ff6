// The web host's sound (linked with --js-library): an audio context started by the player's
// gesture, an AudioWorklet that plays the program's frames from a ring buffer on the audio
// thread, and a gain node for the volume and mute. The context runs only while the program
// has sound to play and the page is not paused; the browser's own suspension is undone.
// SPDX-License-Identifier: MIT

mergeInto(LibraryManager.library, {
  $GhAudio: {
    // The volume is the desktop's (host/Volume.h): a percentage in steps of 10, each step
    // 4 dB, which the program computes for the page once it runs.
    volume: 100,
    muted: false,
    context: null,
    node: null, // the worklet's node, once its module is loaded
    gain: null,
    waiting: [], // frames queued before the worklet was ready
    rate: 0, // the context's rate once there is one, otherwise 0
    held: false, // the program has sound to play (until it stops the audio)
    queuedUntil: 0, // audio-context time at which the queued sound runs out

    // The worklet's module, beside the page (AudioWorklet.js).
    workletFile: 'audio-worklet.js',
    // Frames kept while the worklet loads: at most this many seconds, the newest.
    waitingSeconds: 1,
    workletFailed: false,

    init: function() {
      const saved = GhAudio.loadSetting();
      GhAudio.volume = saved.volume;
      GhAudio.muted = saved.muted;
      GhAudio.muteButton = document.getElementById('mute');
      GhAudio.volumeSlider = document.getElementById('volume');
      GhAudio.muteButton.addEventListener('click', () => GhAudio.setMuted(!GhAudio.muted));
      GhAudio.volumeSlider.addEventListener('input', () => {
        GhAudio.setVolume(Number(GhAudio.volumeSlider.value));
      });
      // A context the browser suspended starts again with the player's next gesture.
      for (const type of ['pointerdown', 'keydown', 'touchend']) {
        window.addEventListener(type, GhAudio.apply, true);
      }
      GhAudio.showSetting();
    },

    loadSetting: function() {
      try {
        const saved = JSON.parse(localStorage.getItem('glimmerhunter-sound') || '{}');
        const volume = Number.isFinite(saved.volume) ? saved.volume : 100;
        return {volume: Math.min(100, Math.max(0, volume)), muted: saved.muted === true};
      } catch (error) {
        return {volume: 100, muted: false}; // no storage: the default each time
      }
    },

    setVolume: function(percent) {
      GhAudio.volume = Math.min(100, Math.max(0, Math.round(percent)));
      GhAudio.muted = false;
      GhAudio.changed();
    },

    setMuted: function(muted) {
      GhAudio.muted = muted;
      GhAudio.changed();
    },

    stepVolume: function(steps) {
      if (GhPage.programReady) {
        GhAudio.setVolume(_gh_web_volume_stepped(GhAudio.volume, steps));
      }
    },

    // As the desktop says it: "Volume 70% (-12 dB)", "Volume 0% (silent)".
    volumeText: function() {
      if (GhAudio.volume === 0) {
        return 'Volume 0% (silent)';
      }
      const decibels = GhPage.programReady ? _gh_web_volume_decibels(GhAudio.volume) : 0;
      return 'Volume ' + GhAudio.volume + '% (' + Math.round(decibels) + ' dB)';
    },

    changed: function() {
      GhAudio.showSetting();
      GhPage.notify(GhAudio.muted ? 'Muted' : GhAudio.volumeText(), 'sound');
      try {
        localStorage.setItem('glimmerhunter-sound',
                             JSON.stringify({volume: GhAudio.volume, muted: GhAudio.muted}));
      } catch (error) {
        // kept for this visit only
      }
    },

    gainValue: function() {
      if (GhAudio.muted || GhAudio.volume <= 0) {
        return 0;
      }
      return GhPage.programReady ? _gh_web_volume_gain(GhAudio.volume) : 1;
    },

    showSetting: function() {
      GhAudio.muteButton.textContent = GhAudio.muted ? 'Unmute' : 'Mute';
      GhAudio.muteButton.setAttribute('aria-pressed', String(GhAudio.muted));
      GhAudio.volumeSlider.value = String(GhAudio.volume);
      if (GhAudio.gain) {
        GhAudio.gain.gain.value = GhAudio.gainValue();
      }
    },

    // In the player's gesture: the context, made now (or in the gesture the loading page
    // took), and its output chain.
    start: function() {
      if (GhAudio.context) {
        GhAudio.apply();
        return;
      }
      const AudioContextType = window.AudioContext || window.webkitAudioContext;
      const early = window.ghBoot && window.ghBoot.audio;
      if (!AudioContextType && !early) {
        return;
      }
      try {
        const context = early || new AudioContextType({latencyHint: 'interactive'});
        GhAudio.context = context;
        GhAudio.rate = context.sampleRate;
        GhAudio.gain = context.createGain();
        GhAudio.gain.gain.value = GhAudio.gainValue();
        GhAudio.gain.connect(context.destination);
        context.onstatechange = GhAudio.apply;
        if (context.audioWorklet) {
          context.audioWorklet.addModule(GhAudio.workletFile).then(GhAudio.attachWorklet,
                                                                   GhAudio.workletFailedToLoad);
        }
        GhAudio.apply();
      } catch (error) {
        console.warn('Glimmerhunter: no sound (' + error + ')');
        GhAudio.context = null;
        GhAudio.rate = 0;
      }
    },

    // Without the worklet the sound is scheduled piece by piece, as on an insecure page; the
    // page says why.
    workletFailedToLoad: function(error) {
      const text = 'The sound plays without its audio worklet, which did not load (' +
                   (error && error.message || error) + ')';
      console.warn('Glimmerhunter: ' + text);
      GhPage.notify(text, 'sound-worklet', 10000);
      GhAudio.workletFailed = true;
      GhAudio.waiting = [];
      GhAudio.waitingFrames = 0;
    },

    attachWorklet: function() {
      const context = GhAudio.context;
      GhAudio.node = new AudioWorkletNode(context, 'glimmerhunter-output',
                                          {numberOfInputs: 0, outputChannelCount: [2]});
      GhAudio.node.connect(GhAudio.gain);
      for (const samples of GhAudio.waiting) {
        GhAudio.node.port.postMessage(samples, [samples.buffer]);
      }
      GhAudio.waiting = [];
      GhAudio.waitingFrames = 0;
    },

    // The context runs while there is sound to play and the page is not paused; also when
    // the browser stopped it (a call outside a gesture may be refused, the next gesture's
    // call is not).
    apply: function() {
      const context = GhAudio.context;
      if (!context || context.state === 'closed') {
        return;
      }
      const wanted = GhAudio.held && !GhPage.paused;
      if (wanted && context.state !== 'running') {
        context.resume().catch(() => {});
      } else if (!wanted && context.state === 'running') {
        context.suspend().catch(() => {});
      }
    },

    queue: function(pointer, frames) {
      const context = GhAudio.context;
      if (!context) {
        return;
      }
      if (!GhAudio.held) {
        GhAudio.held = true;
        GhAudio.apply();
      }
      const at = Math.max(GhAudio.queuedUntil, context.currentTime);
      GhAudio.queuedUntil = at + frames / GhAudio.rate;
      const samples = HEAP16.slice(pointer >> 1, (pointer >> 1) + frames * 2);
      GhAudio.count(samples, frames);
      if (GhAudio.node) {
        GhAudio.node.port.postMessage(samples, [samples.buffer]);
      } else if (context.audioWorklet && !GhAudio.workletFailed) {
        GhAudio.keepWaiting(samples, frames);
      } else {
        GhAudio.schedule(samples, frames, at);
      }
    },

    // Until the worklet is there: the newest second of sound, no more.
    keepWaiting: function(samples, frames) {
      GhAudio.waiting.push(samples);
      GhAudio.waitingFrames = (GhAudio.waitingFrames || 0) + frames;
      const most = GhAudio.waitingSeconds * GhAudio.rate;
      while (GhAudio.waitingFrames > most && GhAudio.waiting.length > 1) {
        GhAudio.waitingFrames -= GhAudio.waiting.shift().length / 2;
      }
    },

    // Without a worklet (an insecure page address, or one that did not load): each piece as a buffer of its own,
    // right after the one before it.
    schedule: function(samples, frames, at) {
      const context = GhAudio.context;
      const buffer = context.createBuffer(2, frames, GhAudio.rate);
      const left = buffer.getChannelData(0);
      const right = buffer.getChannelData(1);
      for (let i = 0; i < frames; ++i) {
        left[i] = samples[2 * i] / 32768;
        right[i] = samples[2 * i + 1] / 32768;
      }
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(GhAudio.gain);
      source.start(at);
    },

    count: function(samples, frames) {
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
      stats.loudFrames += loud;
      stats.peak = Math.max(stats.peak, peak / 32768);
    },

    queued: function() {
      const context = GhAudio.context;
      if (!context) {
        return 0;
      }
      return Math.max(0, Math.round((GhAudio.queuedUntil - context.currentTime) * GhAudio.rate));
    },

    stop: function() {
      GhAudio.held = false;
      GhAudio.apply();
    },
  },

  gh_web_audio_rate__deps: ['$GhAudio'],
  gh_web_audio_rate: function() {
    return GhAudio.rate;
  },

  gh_web_audio_queued__deps: ['$GhAudio'],
  gh_web_audio_queued: function() {
    return GhAudio.queued();
  },

  gh_web_audio_queue__deps: ['$GhAudio'],
  gh_web_audio_queue: function(pointer, frames) {
    GhAudio.queue(pointer, frames);
  },

  gh_web_audio_stop__deps: ['$GhAudio'],
  gh_web_audio_stop: function() {
    GhAudio.stop();
  },
});
