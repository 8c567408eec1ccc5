// The web viewer's video: the camera's H.264 byte stream (Annex B, cut into
// WebSocket messages however camhub's datagrams fell) split into pictures and
// drawn on a canvas with WebCodecs, or muxed into fragmented MP4 for a <video>
// element with Media Source Extensions (or Safari's ManagedMediaSource) where
// WebCodecs is missing: browsers offer WebCodecs only on https or localhost.
// Loaded before app.js, which feeds it; it touches no element it is not given.
'use strict';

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
  // The canvas for WebCodecs, the <video> element for Media Source; "?mse" in
  // the page's address chooses Media Source where both exist.
  start(canvas, element) {
    const forceMse = new URLSearchParams(location.search).has('mse');
    if (window.VideoDecoder && !forceMse) {
      this.player = new CanvasPlayer(canvas);
    } else if (MediaSourceType) {
      canvas.hidden = true; element.hidden = false;
      this.player = new MsePlayer(element);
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
