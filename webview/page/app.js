// The web viewer's page: camhub's state from webview's WebSocket, the camera's
// H.264 byte stream drawn on a canvas (WebCodecs) or played by a <video>
// element (Media Source Extensions, or Safari's ManagedMediaSource, where
// WebCodecs is missing: browsers offer WebCodecs only on https or localhost),
// and the controls as camhub's JSON commands. What the header says comes from
// what actually arrives, never from the socket alone. No build step, nothing
// fetched from elsewhere.
'use strict';

const $ = (id) => document.getElementById(id);

// --- Connection -------------------------------------------------------------

let socket = null;
const handlers = {};  // "t" of a state message -> function

// camhub says something every second (links, system, version) and video comes
// many times a second: silence for longer than this means it is not there,
// whatever the socket to webview says.
const SILENCE_MS = 2000;
// When something last arrived. On joining, webview first replays the latest
// state of each kind, which says nothing about now: its end is marked.
const live = { open: false, replaying: false, camhubAt: 0, videoAt: 0 };
const WEBVIEW_OWN = new Set(['browsers', 'gap', 'replayed']);
const camhubLive = () => live.open && performance.now() - live.camhubAt < SILENCE_MS;
const videoLive = () => live.open && performance.now() - live.videoAt < SILENCE_MS;

function connect() {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  socket = new WebSocket(`${scheme}//${location.host}/ws`);
  socket.binaryType = 'arraybuffer';
  socket.onopen = () => {
    live.open = true; live.replaying = true;
    video.reset();
    // The page's own idea of the gimbal speed may not be what camhub was last
    // told (a finger lifted while the box was away): say it again.
    joystick.resend();
  };
  socket.onclose = () => {
    live.open = false;
    showLiveness();
    setTimeout(connect, 1000);
  };
  socket.onmessage = (event) => {
    if (typeof event.data !== 'string') {
      live.camhubAt = live.videoAt = performance.now();
      video.feed(new Uint8Array(event.data));
      return;
    }
    let message;
    try { message = JSON.parse(event.data); } catch (e) { return; }
    if (!live.replaying && !WEBVIEW_OWN.has(message.t)) live.camhubAt = performance.now();
    const handler = handlers[message.t];
    if (handler) handler(message);
  };
}
handlers.replayed = () => { live.replaying = false; };

// Sends when the socket is open; false (and nothing sent) otherwise.
function send(object) {
  if (!socket || socket.readyState !== WebSocket.OPEN) return false;
  socket.send(JSON.stringify(object));
  return true;
}

// A control's command: the user is told when it cannot have reached the camera.
function deliver(object) {
  if (!send(object)) { toast('Not delivered: no connection to the box', 'bad'); return false; }
  if (!camhubLive()) { toast('Not delivered: camhub is silent', 'bad'); return false; }
  return true;
}

let toastTimer = null;
function toast(text, className = '') {
  const element = $('toast');
  element.textContent = text; element.className = className; element.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { element.hidden = true; }, 2500);
}

// The header, the links and the picture say what is arriving now.
function showLiveness() {
  const now = performance.now();
  const silentFor = (at) => (at ? `${Math.floor((now - at) / 1000)} s` : '');
  let text, className;
  if (!live.open) [text, className] = ['no connection to the box', 'bad'];
  else if (!camhubLive()) [text, className] = [live.camhubAt ? `camhub silent ${silentFor(live.camhubAt)}` : 'waiting for camhub', 'bad'];
  else if (!videoLive()) [text, className] = ['live · no video', 'warn'];
  else [text, className] = ['live', 'good'];
  setText('connection', text, className);
  document.body.classList.toggle('stale', !camhubLive());
  if (!camhubLive()) {
    setText('link-telemetry', 'unknown', 'bad'); setText('link-video', 'unknown', 'bad'); setText('clients', '?');
  }
  const unplayable = video.unplayable;
  const stageText = unplayable || (videoLive() ? '' : live.videoAt ? `No video for ${silentFor(live.videoAt)}: the picture is not live` : 'No video yet');
  setText('stage-message', stageText);
  $('stage-message').hidden = !stageText;
  $('stage').classList.toggle('frozen', !videoLive());
}
setInterval(showLiveness, 250);

function setText(id, text, className) {
  const element = $(id);
  if (element.textContent !== String(text)) element.textContent = text;
  if (className !== undefined) element.className = className;
}

// --- H.264 Annex B --------------------------------------------------------------

// Splits the byte stream into NAL units at start codes (00 00 01 or 00 00 00 01),
// however the stream was cut into datagrams, and groups them into access units
// (one picture each). An access unit is complete when the next one begins, so
// the picture is handed on when the first unit of the following one arrives.
class AnnexBReader {
  constructor(onAccessUnit) { this.onAccessUnit = onAccessUnit; this.reset(); }
  reset() { this.pending = new Uint8Array(0); this.unit = []; this.unitHasPicture = false; this.synced = false; }

  feed(bytes) {
    const data = new Uint8Array(this.pending.length + bytes.length);
    data.set(this.pending); data.set(bytes, this.pending.length);
    let start = -1;  // offset of the current NAL's header byte
    let i = 0;
    while (i + 2 < data.length) {
      if (data[i + 1] > 1) { i += 2; continue; }  // fast skip: no start code can begin at i or i+1 here
      if (data[i] === 0 && data[i + 1] === 0 && data[i + 2] === 1) {
        if (start >= 0) this.nal(data.subarray(start, i > 0 && data[i - 1] === 0 ? i - 1 : i));
        else if (!this.synced) this.synced = true;  // bytes before the first start code are a fragment
        start = i + 3; i += 3;
      } else i += 1;
    }
    if (start < 0) {  // no start code at all: the whole lot belongs to the NAL under way
      this.pending = data.slice(this.synced ? 0 : Math.max(0, data.length - 3));
      return;
    }
    this.pending = data.slice(start - 3);  // keep the start code with the unfinished NAL
  }

  nal(unitWithCode) {
    // unitWithCode begins after its start code when it came from this call's
    // scan; from `pending` it begins with the 3 start code bytes, stripped here.
    let nal = unitWithCode;
    if (nal.length >= 3 && nal[0] === 0 && nal[1] === 0 && nal[2] === 1) nal = nal.subarray(3);
    if (nal.length === 0) return;
    const type = nal[0] & 0x1f;
    const picture = type === 1 || type === 5;
    const firstSlice = picture && nal.length > 1 && (nal[1] & 0x80) !== 0;  // first_mb_in_slice = 0
    const startsUnit = type === 9 || ((type === 6 || type === 7 || type === 8) && this.unitHasPicture) ||
                       (firstSlice && this.unitHasPicture);
    if (startsUnit && this.unit.length) this.flush();
    this.unit.push(nal.slice());
    if (picture) this.unitHasPicture = true;
  }

  flush() {
    if (this.unitHasPicture) this.onAccessUnit(this.unit);
    this.unit = []; this.unitHasPicture = false;
  }
}

function spsInfo(sps) {
  // Exp-Golomb reader over the SPS without emulation prevention bytes.
  const bytes = [];
  for (let i = 0; i < sps.length; i++) {
    if (i >= 2 && sps[i] === 3 && sps[i - 1] === 0 && sps[i - 2] === 0) continue;
    bytes.push(sps[i]);
  }
  let bit = 8;  // after the NAL header
  const u = (n) => { let v = 0; for (let k = 0; k < n; k++, bit++) v = v * 2 + ((bytes[bit >> 3] >> (7 - (bit & 7))) & 1); return v; };
  const ue = () => { let zeros = 0; while (u(1) === 0 && zeros < 32) zeros++; return (2 ** zeros) - 1 + u(zeros); };
  const se = () => { const k = ue(); return k & 1 ? (k + 1) / 2 : -k / 2; };
  const profile = u(8); u(8); u(8); ue();
  let chroma = 1;
  if ([100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135].includes(profile)) {
    chroma = ue(); if (chroma === 3) u(1);
    ue(); ue(); u(1);
    if (u(1)) for (let i = 0; i < (chroma !== 3 ? 8 : 12); i++) if (u(1)) {
      let last = 8, next = 8;
      for (let j = 0; j < (i < 6 ? 16 : 64); j++) { if (next !== 0) next = (last + se() + 256) % 256; last = next === 0 ? last : next; }
    }
  }
  ue();
  const pocType = ue();
  if (pocType === 0) ue();
  else if (pocType === 1) { u(1); se(); se(); const n = ue(); for (let i = 0; i < n; i++) se(); }
  ue(); u(1);
  const widthMbs = ue() + 1, heightUnits = ue() + 1, frameMbsOnly = u(1);
  if (!frameMbsOnly) u(1);
  u(1);
  let crop = [0, 0, 0, 0];
  if (u(1)) crop = [ue(), ue(), ue(), ue()];
  const cropX = chroma === 0 ? 1 : 2, cropY = (chroma === 1 ? 2 : 1) * (2 - frameMbsOnly);
  const hex = (v) => v.toString(16).padStart(2, '0');
  return {
    codec: 'avc1.' + hex(sps[1]) + hex(sps[2]) + hex(sps[3]),
    width: widthMbs * 16 - cropX * (crop[0] + crop[1]),
    height: heightUnits * 16 * (2 - frameMbsOnly) - cropY * (crop[2] + crop[3]),
  };
}

const concat = (parts) => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let offset = 0;
  for (const p of parts) { out.set(p, offset); offset += p.length; }
  return out;
};

// WebCodecs: each access unit, start codes included, is one chunk (Annex B).
class CanvasPlayer {
  constructor(canvas) { this.canvas = canvas; this.context = canvas.getContext('2d'); this.decoder = null; this.codec = ''; this.frames = 0; }
  get name() { return 'WebCodecs'; }
  reset() { if (this.decoder && this.decoder.state !== 'closed') this.decoder.close(); this.decoder = null; this.waitKey = true; }

  play(unit, key, sps) {
    if (sps) {
      const info = spsInfo(sps);
      if (!this.decoder || info.codec !== this.codec) this.configure(info);
    }
    if (!this.decoder || (this.waitKey && !key)) return;
    // A decoder that falls behind (a slow phone) skips to the next key frame.
    if (this.decoder.decodeQueueSize > 8 && !key) { this.waitKey = true; return; }
    this.waitKey = false;
    const data = concat(unit.flatMap((nal) => [START_CODE, nal]));
    try {
      this.decoder.decode(new EncodedVideoChunk({ type: key ? 'key' : 'delta', timestamp: performance.now() * 1000, data }));
    } catch (e) { this.reset(); }
  }

  configure(info) {
    this.reset();
    this.codec = info.codec;
    this.decoder = new VideoDecoder({
      output: (frame) => {
        if (this.canvas.width !== frame.displayWidth || this.canvas.height !== frame.displayHeight) {
          this.canvas.width = frame.displayWidth; this.canvas.height = frame.displayHeight;
        }
        this.context.drawImage(frame, 0, 0);
        frame.close();
        this.frames++;
      },
      error: () => { this.decoder = null; this.codec = ''; },
    });
    this.decoder.configure({ codec: info.codec, optimizeForLatency: true });
  }
}
const START_CODE = new Uint8Array([0, 0, 0, 1]);

// Media Source Extensions take fragmented MP4: one init segment built from the
// SPS and PPS, then one fragment (moof + mdat) per access unit, with NAL units
// length-prefixed. The element is kept at the live edge.
class MsePlayer {
  constructor(element) { this.element = element; this.mediaSource = null; this.queue = []; this.baseTime = 0; this.sequence = 0; this.codec = ''; }
  get name() { return 'Media Source'; }
  get frames() { return this.element.getVideoPlaybackQuality ? this.element.getVideoPlaybackQuality().totalVideoFrames : 0; }
  reset() { this.waitKey = true; }

  play(unit, key, sps, pps) {
    if (sps && pps && !this.buffer) this.open(sps, pps);
    if (!this.ready || (this.waitKey && !key)) return;
    this.waitKey = false;
    const body = unit.filter((nal) => { const t = nal[0] & 0x1f; return t !== 7 && t !== 8 && t !== 9; });
    this.append(fragment(++this.sequence, this.baseTime, key, body));
    this.baseTime += FRAME_TICKS;
  }

  open(sps, pps) {
    const info = spsInfo(sps);
    const type = `video/mp4; codecs="${info.codec}"`;
    if (!MediaSourceType.isTypeSupported(type)) {
      video.unplayable = `This browser cannot play the camera's video (H.264 ${info.codec}); the controls still work.`;
      this.buffer = 'unsupported';
      return;
    }
    this.mediaSource = new MediaSourceType();
    // Safari's ManagedMediaSource plays only with remote playback turned off.
    this.element.disableRemotePlayback = true;
    this.element.src = URL.createObjectURL(this.mediaSource);
    this.buffer = 'opening';
    this.mediaSource.addEventListener('sourceopen', () => {
      this.buffer = this.mediaSource.addSourceBuffer(type);
      this.buffer.mode = 'segments';
      this.buffer.addEventListener('updateend', () => this.drain());
      this.ready = true;
      this.append(initSegment(info, sps, pps));
    });
    this.element.play().catch(() => {});
  }

  append(segment) { this.queue.push(segment); this.drain(); }

  drain() {
    if (!this.ready || this.buffer.updating || !this.queue.length) return;
    try { this.buffer.appendBuffer(this.queue.shift()); } catch (e) { this.queue = []; }
    const ranges = this.buffer.buffered;
    if (ranges.length) {
      const end = ranges.end(ranges.length - 1);
      if (end - this.element.currentTime > 0.5) this.element.currentTime = end - 0.05;  // keep latency low
      if (this.element.paused) this.element.play().catch(() => {});
      if (!this.buffer.updating && ranges.start(0) < end - 10) this.buffer.remove(0, end - 10);
    }
  }
}

// Safari 17.1 and later (iPhone included) has only the managed kind.
const MediaSourceType = window.ManagedMediaSource || window.MediaSource;
const TIMESCALE = 90000, FRAME_TICKS = 3000;  // 30 pictures a second

function box(type, ...parts) {
  const body = concat(parts);
  const out = new Uint8Array(8 + body.length);
  new DataView(out.buffer).setUint32(0, out.length);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  out.set(body, 8);
  return out;
}
function words(...values) {  // big-endian 32-bit words
  const out = new Uint8Array(values.length * 4);
  values.forEach((v, i) => new DataView(out.buffer).setUint32(i * 4, v >>> 0));
  return out;
}
const bytes = (...values) => new Uint8Array(values);
const MATRIX = words(0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000);

function initSegment(info, sps, pps) {
  const w = info.width, h = info.height;
  const avcC = box('avcC', bytes(1, sps[1], sps[2], sps[3], 0xff, 0xe1, sps.length >> 8, sps.length & 0xff), sps,
                   bytes(1, pps.length >> 8, pps.length & 0xff), pps);
  const avc1 = box('avc1', bytes(0, 0, 0, 0, 0, 0, 0, 1), new Uint8Array(16), bytes(w >> 8, w & 0xff, h >> 8, h & 0xff),
                   words(0x480000, 0x480000, 0), bytes(0, 1), new Uint8Array(32), bytes(0, 0x18, 0xff, 0xff), avcC);
  const empty = words(0, 0);
  const stbl = box('stbl', box('stsd', words(0, 1), avc1), box('stts', empty), box('stsc', empty),
                   box('stsz', words(0, 0, 0)), box('stco', empty));
  const minf = box('minf', box('vmhd', words(1, 0, 0)), box('dinf', box('dref', words(0, 1), box('url ', words(1)))), stbl);
  const mdia = box('mdia', box('mdhd', words(0, 0, 0, TIMESCALE, 0), bytes(0x55, 0xc4, 0, 0)),
                   box('hdlr', words(0, 0), bytes(0x76, 0x69, 0x64, 0x65), words(0, 0, 0), bytes(0x76, 0x69, 0x64, 0x65, 0x6f, 0)), minf);
  const tkhd = box('tkhd', words(3, 0, 0, 1, 0, 0, 0, 0, 0, 0), MATRIX, words(w << 16, h << 16));
  const mvhd = box('mvhd', words(0, 0, 0, 1000, 0, 0x10000), bytes(1, 0), new Uint8Array(10), MATRIX, new Uint8Array(24), words(2));
  const mvex = box('mvex', box('trex', words(0, 1, 1, 0, 0, 0)));
  return concat([box('ftyp', bytes(0x69, 0x73, 0x6f, 0x6d), words(1), bytes(0x69, 0x73, 0x6f, 0x6d, 0x61, 0x76, 0x63, 0x31)),
                 box('moov', mvhd, box('trak', tkhd, mdia), mvex)]);
}

function fragment(sequence, time, key, nals) {
  const sample = concat(nals.flatMap((nal) => [words(nal.length), nal]));
  const flags = key ? 0x02000000 : 0x01010000;
  const build = (offset) => box('moof', box('mfhd', words(0, sequence)),
    box('traf', box('tfhd', words(0x020000, 1)), box('tfdt', words(0x01000000, Math.floor(time / 2 ** 32), time >>> 0)),
        box('trun', words(0x000701, 1, offset, FRAME_TICKS, sample.length, flags))));
  const moofLength = build(0).length;
  return concat([build(moofLength + 8), box('mdat', sample)]);
}

// The player in use and the reader that feeds it.
const video = {
  player: null, sps: null, pps: null, unplayable: '', gaps: 0, gapAt: 0,
  reader: new AnnexBReader((unit) => video.accessUnit(unit)),
  start() {
    const forceMse = new URLSearchParams(location.search).has('mse');
    if (window.VideoDecoder && !forceMse) {
      this.player = new CanvasPlayer($('video'));
    } else if (MediaSourceType) {
      $('video').hidden = true; $('mse-video').hidden = false;
      this.player = new MsePlayer($('mse-video'));
    } else {
      this.unplayable = 'This browser cannot play live video here: it has neither WebCodecs (offered only on https' +
                        ' or localhost) nor Media Source. The controls and the dashboard still work.';
    }
    this.reset();
  },
  reset() { this.reader.reset(); if (this.player) this.player.reset(); },
  feed(bytes) { this.received += bytes.length; if (this.player) this.reader.feed(bytes); },
  accessUnit(unit) {
    let key = false, sps = null, pps = null;
    for (const nal of unit) {
      const type = nal[0] & 0x1f;
      if (type === 5) key = true;
      if (type === 7) sps = this.sps = nal;
      if (type === 8) pps = this.pps = nal;
    }
    // An encoder that sends its parameter sets only once: repeat them before each key frame.
    if (key && !sps && this.sps && this.pps) unit = [this.sps, this.pps, ...unit];
    this.player.play(unit, key, sps || (key ? this.sps : null), pps || (key ? this.pps : null));
  },
  received: 0,
};
// webview skipped late video for this browser (a slow link): the decoder
// starts again at the key frame that follows, and the page says so.
handlers.gap = () => { video.reset(); video.gaps++; video.gapAt = performance.now(); };

// The frame counter and rate under the picture; the browser test reads them too.
let lastFrames = 0;
setInterval(() => {
  const frames = video.player ? video.player.frames : 0;
  window.framesDecoded = frames;
  const skipped = video.gapAt && performance.now() - video.gapAt < 10000 ? ` · slow link: skipped late video ×${video.gaps}` : '';
  setText('video-info', `${video.player ? video.player.name : ''} · ${frames} frames · ${frames - lastFrames} fps · ${(video.received / 1024).toFixed(0)} kB${skipped}`);
  lastFrames = frames;
}, 1000);

// --- Dashboard ----------------------------------------------------------------

const state = { recording: false, recordingSince: 0, tracking: false, histogram: false };
const onOff = (v) => (v ? 'on' : 'off');
const clock = (s) => [s / 3600, (s / 60) % 60, s % 60].map((v) => String(Math.floor(v)).padStart(2, '0')).join(':');

handlers.link = (m) => setText(m.source === 'telemetry' ? 'link-telemetry' : 'link-video', m.connected ? 'connected' : 'disconnected', m.connected ? 'good' : 'bad');
handlers.system = (m) => { setText('clients', m.clients); setText('ap', onOff(m.ap)); setText('hdmi', onOff(m.hdmi)); setText('system-rc', m.rc); };
handlers.browsers = (m) => setText('browsers', m.count);
handlers.version = (m) => setText('version', m.text);
handlers.angles = (m) => { setText('angle-c', m.c); setText('angle-a', m.a); setText('angle-b', m.b); };
handlers.orientation = (m) => setText('orientation', m.locked ? 'orientation locked' : 'orientation free');
handlers.mode = (m) => { setText('mode', m.mode); selectIfIdle('camera-mode', m.mode); };
// The settings report's names for the choices the selects offer.
const EXPOSURE_OF_REPORT = { auto: 'auto', S: 'shutter', A: 'aperture', M: 'manual' };
const SIZE_OF_REPORT = { '720p': '1280x720', '1080p': '1920x1080', '2.7K': '2704x1520', '3.8K': '3840x2160', '4K': '4096x2160' };
handlers.settings = (m) => {
  setText('resolution-now', `${m.resolution} @ ${m.fps} fps`);
  setText('exposure', m.exposure); setText('iso-now', m.iso); setText('shutter-now', m.shutter);
  setText('aperture', m.aperture); setText('ev-now', m.ev); setText('wb-now', m.wb);
  setText('colour', m.colour); setText('photo-format', m.photo);
  selectIfIdle('iso', m.iso); selectIfIdle('wb', m.wb); selectIfIdle('ev', (+m.ev).toFixed(1));
  selectIfIdle('shutter', m.shutter.replace(/^1\//, '').replace(/"$/, 's'));
  selectIfIdle('video-mode', EXPOSURE_OF_REPORT[m.exposure] || '');
  selectIfIdle('resolution', SIZE_OF_REPORT[m.resolution] ? `${SIZE_OF_REPORT[m.resolution]}@${m.fps}` : '');
};
handlers.recording = (m) => {
  if (m.recording && !state.recording) state.recordingSince = Date.now();
  state.recording = m.recording;
  showRecording();
};
handlers.histogram = (m) => { state.histogramAt = Date.now(); drawHistogram(m.bins); };
handlers.rc = (m) => { setText('rc-state', m.state); setText('rc-channels', m.channels.slice(0, 8).join(' ')); };
handlers.tracking = (m) => {
  state.trackingAt = Date.now(); state.tracking = m.active;
  setText('tracking-now', `${m.active ? 'active' : 'lost'} x ${m.x.toFixed(2)} y ${m.y.toFixed(2)} w ${m.w.toFixed(2)} h ${m.h.toFixed(2)}`);
  drawTracking(m);
};
handlers.note = (m) => note(m.text);

function note(text) {
  const notes = $('notes');
  notes.textContent = (text + '\n' + notes.textContent).split('\n').slice(0, 4).join('\n');
}

function showRecording() {
  const seconds = state.recording ? (Date.now() - state.recordingSince) / 1000 : 0;
  setText('recording', state.recording ? `REC ${clock(seconds)}` : 'stopped');
  setText('rec-time', clock(seconds));
  $('rec-badge').hidden = !state.recording;
  $('record').textContent = state.recording ? 'Stop' : 'Record';
  $('record').classList.toggle('recording', state.recording);
}

function drawHistogram(bins) {
  const canvas = $('histogram'), g = canvas.getContext('2d');
  const peak = Math.max(1, ...bins);
  g.clearRect(0, 0, canvas.width, canvas.height);
  g.fillStyle = '#ccc';
  bins.forEach((v, i) => { const h = (v / peak) * canvas.height; g.fillRect(i * 4, canvas.height - h, 3, h); });
}

function drawTracking(m) {
  const canvas = $('overlay'), g = canvas.getContext('2d');
  g.clearRect(0, 0, canvas.width, canvas.height);
  if (!m || !m.active) return;
  g.strokeStyle = '#4f4'; g.lineWidth = 3;
  g.strokeRect(m.x * canvas.width, m.y * canvas.height, m.w * canvas.width, m.h * canvas.height);
}

// Reports that stop coming mean the feature is off (as in the terminal viewer).
setInterval(() => {
  showRecording();
  if (state.histogramAt && Date.now() - state.histogramAt > 3000) { state.histogramAt = 0; $('histogram').getContext('2d').clearRect(0, 0, 256, 48); }
  if (state.trackingAt && Date.now() - state.trackingAt > 3000) { state.trackingAt = 0; state.tracking = false; setText('tracking-now', 'off'); drawTracking(null); }
  $('tracking').textContent = state.tracking ? 'Stop tracking' : 'Track centre';
}, 500);

// --- Controls -----------------------------------------------------------------

const ISO = ['auto', '100', '200', '400', '800', '1600', '3200', '6400'];
const SHUTTER = ['30s', '25s', '20s', '15s', '10s', '9s', '8s', '7s', '6s', '5s', '4s', '3.2s', '3s', '2.5s', '2s', '1.6s', '1.3s', '1s',
  '1.25', '1.67', '2', '2.5', '3', '4', '5', '6.25', '8', '10', '12.5', '15', '20', '25', '30', '40', '50', '60', '80', '100', '120',
  '160', '200', '240', '320', '400', '500', '640', '800', '1000', '1250', '1600', '2000', '2500', '3200', '4000', '5000', '6400', '8000'];
const EV = ['3.0', '2.7', '2.3', '2.0', '1.7', '1.3', '1.0', '0.7', '0.3', '0.0', '-0.3', '-0.7', '-1.0', '-1.3', '-1.7', '-2.0', '-2.3', '-2.7', '-3.0'];
const WB = ['auto', 'sunny', 'cloudy', 'incandescent', 'neon', 'custom'];
const VIDEO_MODES = ['auto', 'shutter', 'aperture', 'manual'];
const RESOLUTIONS = ['4096x2160@25', '4096x2160@24', '3840x2160@60', '3840x2160@30', '3840x2160@25', '3840x2160@24', '2704x1520@30',
  '2704x1520@25', '2704x1520@24', '1920x1080@120', '1920x1080@60', '1920x1080@50', '1920x1080@48', '1920x1080@30', '1920x1080@25',
  '1920x1080@24', '1280x720@60', '1280x720@50', '1280x720@48', '1280x720@30', '1280x720@25', '1280x720@24'];

function fill(id, values, label = (v) => v) {
  const select = $(id);
  select.add(new Option('…', ''));
  for (const v of values) select.add(new Option(label(v), v));
}
// A report does not overwrite a choice the user is making.
function selectIfIdle(id, value) {
  const select = $(id);
  if (document.activeElement !== select && [...select.options].some((o) => o.value === value)) select.value = value;
}

fill('iso', ISO);
fill('shutter', SHUTTER, (v) => (v.endsWith('s') ? v.replace('s', '"') : '1/' + v));
fill('ev', EV, (v) => (v > 0 ? '+' + v : v));
fill('wb', WB);
fill('video-mode', VIDEO_MODES);
fill('resolution', RESOLUTIONS);

const command = (cmd, param, extra = {}) => deliver({ cmd, param, ...extra });
$('record').onclick = () => command('record', state.recording ? 'stop' : 'start');
$('photo').onclick = () => {
  if (!command('shot', '1')) return;
  toast('Photo taken', 'good');
  $('stage').classList.remove('flash'); void $('stage').offsetWidth; $('stage').classList.add('flash');
};
$('iso').onchange = (e) => e.target.value && command('iso', e.target.value);
$('shutter').onchange = (e) => e.target.value && command('shutter', e.target.value);
$('ev').onchange = (e) => e.target.value && command('ev', e.target.value);
$('wb').onchange = $('wb-kelvin').onchange = () => {
  const wb = $('wb').value;
  $('wb-kelvin-label').hidden = wb !== 'custom';
  if (wb === 'custom') command('wb', 'custom', { value1: String($('wb-kelvin').value) });
  else if (wb) command('wb', wb);
};
$('video-mode').onchange = (e) => e.target.value && command('video_mode', e.target.value);
$('camera-mode').onchange = (e) => e.target.value && command('camera', 'mode', { value1: e.target.value });
$('resolution').onchange = (e) => e.target.value && command('video_resolution', e.target.value);
// Recentring while the gimbal turns would only be overridden by the speed in force.
$('recentre').onclick = () => { joystick.release(); command('position', 'normal'); };
$('tracking').onclick = () => {
  if (state.tracking) command('tracking', 'stop');
  else command('tracking', 'start', { value1: '0.4', value2: '0.4', value3: '0.2', value4: '0.2' });
};
$('histogram-toggle').onclick = () => { state.histogram = !state.histogram; command('hystogram', state.histogram ? '1' : '0'); };

// --- Gimbal: touch joystick and arrow keys --------------------------------------

// Speeds as viewer applications send them: 4000 is full speed. A held speed is
// repeated every 250 ms (webview stops a gimbal whose browser falls silent).
// Release, a tap, a lost focus and a hidden page always send a zero speed,
// even when the page thinks the gimbal is still: the last speed camhub got
// may be another (webview or the Wi-Fi went away mid-move). Every
// (re)connection sends the speed the page holds now.
const joystick = {
  element: $('joystick'), knob: $('knob'), pointer: null, keys: new Set(), speed: [0, 0, 0], timer: null,
  set(pan, tilt, always = false) {
    const speed = [Math.round(pan), Math.round(tilt), 0];
    if (!always && speed.every((v, i) => v === this.speed[i])) return;
    this.speed = speed;
    this.resend();
  },
  resend() {
    if (!send({ speed: this.speed }) && this.speed.some((v) => v !== 0)) toast('Not delivered: no connection to the box', 'bad');
    else if (!camhubLive() && live.open && !live.replaying) toast('Not delivered: camhub is silent', 'bad');
    clearInterval(this.timer);
    this.timer = this.speed.some((v) => v !== 0) ? setInterval(() => send({ speed: this.speed }), 250) : null;
  },
  release() {
    this.pointer = null; this.keys.clear();
    this.element.classList.remove('active');
    this.knob.style.transform = '';
    this.set(0, 0, true);
  },
  move(event) {
    const r = this.element.getBoundingClientRect(), radius = r.width / 2;
    let x = (event.clientX - r.left - radius) / radius, y = (event.clientY - r.top - radius) / radius;
    const length = Math.hypot(x, y);
    if (length > 1) { x /= length; y /= length; }
    this.knob.style.transform = `translate(${x * radius * 0.7}px, ${y * radius * 0.7}px)`;
    this.set(x * 4000, -y * 4000);
  },
  fromKeys() {
    const k = this.keys, half = 2000;
    this.set(((k.has('ArrowRight') ? 1 : 0) - (k.has('ArrowLeft') ? 1 : 0)) * half,
             ((k.has('ArrowUp') ? 1 : 0) - (k.has('ArrowDown') ? 1 : 0)) * half);
  },
};
joystick.element.addEventListener('pointerdown', (e) => {
  joystick.pointer = e.pointerId;
  joystick.element.setPointerCapture(e.pointerId);
  joystick.element.classList.add('active');
  joystick.move(e);
});
joystick.element.addEventListener('pointermove', (e) => { if (e.pointerId === joystick.pointer) joystick.move(e); });
for (const type of ['pointerup', 'pointercancel', 'lostpointercapture'])
  joystick.element.addEventListener(type, (e) => { if (e.pointerId === joystick.pointer) joystick.release(); });
window.addEventListener('keydown', (e) => {
  if (!e.key.startsWith('Arrow') || e.target.tagName === 'SELECT' || e.target.tagName === 'INPUT') return;
  e.preventDefault(); joystick.keys.add(e.key); joystick.fromKeys();
});
window.addEventListener('keyup', (e) => { if (joystick.keys.delete(e.key)) joystick.fromKeys(); });
window.addEventListener('blur', () => joystick.release());
document.addEventListener('visibilitychange', () => { if (document.hidden) joystick.release(); });

// --- Settings page: the configuration report, one row per setting ----------------

// Report key -> what the user reads.
const LABELS = {
  app: 'Application', vbitrate: 'Video bitrate', vw: 'Video resolution', vte: 'Video transcoding',
  v_dis: 'Video stream off', v_hf: 'Flip video horizontally', v_vf: 'Flip video vertically',
  rxdecoder_en: 'RC input', rxdecoder_mode: 'RC input mode', rxdecoder2_mode: 'RC input 2 mode',
  rxdecoder_map: 'RC channel map', rxdecoder_pan: 'RC pan speed (%)', rxdecoder_tilt: 'RC tilt speed (%)',
  rxdecoder_dutch: 'RC roll speed (%)', rxdecoder_paninv: 'RC pan inverted', rxdecoder_tiltinv: 'RC tilt inverted',
  rxdecoder_dutchinv: 'RC roll inverted', rxdecoder_exp: 'RC exponential sticks', rxdecoder_abs: 'RC absolute mode',
  hdmistate: 'HDMI output', osdbrdw: 'OSD border width', osdbrdh: 'OSD border height', osdtof: 'OSD top offset',
  osdbof: 'OSD bottom offset', osd_en: 'On-screen display', ic_en: 'Internal camera', ic_fs: 'Internal camera full screen',
  ap_iface: 'Access point interface', ap_ssid: 'Access point name', ap_psk: 'Access point passphrase',
  ap_mode: 'Access point band (GHz)', ap_channel: 'Access point channel', ap_country: 'Access point country',
  lan_iface: 'Wi-Fi interface', lan_ssid: 'Wi-Fi network', lan_psk: 'Wi-Fi passphrase', cam_iface: 'Camera Wi-Fi interface',
  cam_ssid: 'Camera Wi-Fi network', cam_psk: 'Camera Wi-Fi passphrase', version: 'camhub version', ifaces: 'Network interfaces',
};
const PASSPHRASES = new Set(['ap_psk', 'lan_psk', 'cam_psk']);

// Report key -> updateparam name, and whether the value is a switch.
const SETTINGS = {
  vbitrate: ['video_bitrate'], vte: ['video_transcode_enabled', true], v_dis: ['disable_video_stream', true],
  v_hf: ['video_hflip', true], v_vf: ['video_vflip', true], rxdecoder_en: ['rxdecoder_enabled', true],
  rxdecoder_map: ['rxdecoder_map'], rxdecoder_pan: ['rxdecoder_pan'], rxdecoder_tilt: ['rxdecoder_tilt'],
  rxdecoder_dutch: ['rxdecoder_dutch'], rxdecoder_paninv: ['rxdecoder_pan_inv', true],
  rxdecoder_tiltinv: ['rxdecoder_tilt_inv', true], rxdecoder_dutchinv: ['rxdecoder_dutch_inv', true],
  rxdecoder_exp: ['rxdecoder_exp', true], rxdecoder_abs: ['rxdecoder_abs', true], hdmistate: ['hdmi_enabled', true],
  osdtof: ['osd_top_offset'], osdbof: ['osd_bottom_offset'], osd_en: ['osd_enabled', true],
  ic_en: ['internal_camera_enabled', true], ic_fs: ['internal_camera_fullscreen', true],
};

handlers.config = (m) => {
  let report;
  try { report = JSON.parse(m.text); } catch (e) { setText('config-status', 'the report is not valid JSON'); return; }
  if (report.cmd === 'wlanscan') return;
  setText('config-status', `received ${new Date().toLocaleTimeString()}`);
  const table = $('config-table');
  table.replaceChildren();
  const resolution = `${report.vw}x${report.vh}`;
  for (const [key, value] of Object.entries(report)) {
    if (key === 'vh') continue;
    const row = table.insertRow();
    const heading = document.createElement('th');
    heading.textContent = LABELS[key] || key;
    row.append(heading);
    const cell = row.insertCell();
    const setting = SETTINGS[key];
    if (key === 'vw') {
      const select = document.createElement('select');
      for (const r of ['320x240', '640x480', '1280x720']) select.add(new Option(r, r, false, r === resolution));
      select.onchange = () => update('video_resolution', select.value);
      cell.append(select);
    } else if (setting && setting[1]) {
      const box = document.createElement('input');
      box.type = 'checkbox'; box.checked = Number(value) !== 0;
      box.onchange = () => update(setting[0], box.checked ? '1' : '0');
      cell.append(box);
    } else if (setting) {
      const input = document.createElement('input');
      input.value = value;
      input.onchange = () => update(setting[0], input.value);
      cell.append(input);
    } else if (PASSPHRASES.has(key)) {
      const secret = document.createElement('input');
      secret.type = 'password'; secret.readOnly = true; secret.value = value; secret.autocomplete = 'off';
      secret.setAttribute('aria-label', LABELS[key]);
      cell.append(secret);
    } else {
      cell.textContent = Array.isArray(value) ? value.join(', ') : String(value);
    }
  }
};

function update(name, value) {
  if (!deliver({ cmd: 'updateparam', name, value })) return;
  setText('config-status', `set ${name} = ${value}`);
  setTimeout(() => send({ cmd: 'configrequest' }), 300);
}

$('config-load').onclick = () => send({ cmd: 'configrequest' });
function showTab(settings) {
  $('live').hidden = settings; $('settings').hidden = !settings;
  $('tab-live').classList.toggle('active', !settings); $('tab-settings').classList.toggle('active', settings);
  if (settings) send({ cmd: 'configrequest' });
}
$('tab-live').onclick = () => showTab(false);
$('tab-settings').onclick = () => showTab(true);

video.start();
connect();
