// The web page's sound on the audio thread (an AudioWorklet module, a file of its own so that a
// strict Content-Security-Policy allows it): a ring of a second and more of stereo frames,
// read a render quantum at a time; silence when it runs dry. Frames come as interleaved 16-bit
// samples.
// SPDX-License-Identifier: MIT
class GlimmerhunterOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.size = 1 << 16;
    this.left = new Float32Array(this.size);
    this.right = new Float32Array(this.size);
    this.read = 0;
    this.write = 0;
    this.port.onmessage = (message) => this.take(message.data);
  }
  take(samples) {
    const mask = this.size - 1;
    for (let i = 0; i + 1 < samples.length; i += 2) {
      this.left[this.write & mask] = samples[i] / 32768;
      this.right[this.write & mask] = samples[i + 1] / 32768;
      this.write++;
    }
    this.read = Math.max(this.read, this.write - this.size);
  }
  process(inputs, outputs) {
    const [left, right] = outputs[0];
    const mask = this.size - 1;
    for (let i = 0; i < left.length; ++i) {
      const playing = this.read < this.write;
      left[i] = playing ? this.left[this.read & mask] : 0;
      right[i] = playing ? this.right[this.read & mask] : 0;
      if (playing) this.read++;
    }
    return true;
  }
}
registerProcessor('glimmerhunter-output', GlimmerhunterOutput);
