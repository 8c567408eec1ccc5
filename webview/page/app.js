// The web viewer's page: the connection to webview's WebSocket, the dashboard
// of camhub's state and the controls as camhub's JSON commands; the video
// (video.js) is fed from here. The menus come from webview, built from the
// box's protocol tables. What the header says comes from what actually
// arrives, never from the socket alone. No build step, nothing fetched from
// elsewhere.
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
const WEBVIEW_OWN = new Set(['browsers', 'choices', 'gap', 'replayed', 'studio']);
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
handlers.settings = (m) => {
  setText('resolution-now', `${m.resolution} @ ${m.fps} fps`);
  setText('exposure', m.exposure); setText('iso-now', m.iso); setText('shutter-now', m.shutter);
  setText('aperture', m.aperture); setText('ev-now', m.ev); setText('wb-now', m.wb);
  setText('colour', m.colour); setText('photo-format', m.photo);
  selectIfIdle('iso', m.iso); selectIfIdle('wb', m.wb); selectIfIdle('ev', (+m.ev).toFixed(1));
  selectIfIdle('shutter', m.shutter.replace(/^1\//, '').replace(/"$/, 's'));
  selectIfIdle('video-mode', choices.exposureOfReport[m.exposure] || '');
  const size = choices.sizeOfReport[m.resolution];
  selectIfIdle('resolution', size ? `${size}@${m.fps}` : '');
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

// The menus and the names that map the reports onto them, as webview sends
// them to each browser that joins ({"t":"choices"}, built from the box's
// protocol tables); empty until then.
const choices = { exposureOfReport: {}, sizeOfReport: {}, settings: {}, transcodeSizes: [] };

// Fills a select again, keeping the choice it shows.
function fill(id, values, label = (v) => v) {
  const select = $(id), shown = select.value;
  select.replaceChildren(new Option('…', ''));
  for (const v of values) select.add(new Option(label(v), v));
  select.value = values.includes(shown) ? shown : '';
}
// A report does not overwrite a choice the user is making.
function selectIfIdle(id, value) {
  const select = $(id);
  if (document.activeElement !== select && [...select.options].some((o) => o.value === value)) select.value = value;
}

handlers.choices = (m) => {
  fill('iso', m.iso);
  fill('shutter', m.shutter, (v) => (v.endsWith('s') ? v.replace('s', '"') : '1/' + v));
  fill('ev', m.ev, (v) => (v > 0 ? '+' + v : v));
  fill('wb', m.wb);
  fill('video-mode', m.exposure.map((mode) => mode.command));
  fill('camera-mode', m.camera_mode);
  fill('resolution', m.resolution);
  choices.exposureOfReport = Object.fromEntries(m.exposure.map((mode) => [mode.report, mode.command]));
  choices.sizeOfReport = Object.fromEntries(m.resolution_names.map((name) => [name.report, name.size]));
  choices.settings = Object.fromEntries(m.settings.map((setting) => [setting.key, setting]));
  choices.transcodeSizes = m.transcode_sizes;
};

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
    const setting = choices.settings[key];
    if (key === 'vw') {
      const select = document.createElement('select');
      for (const r of choices.transcodeSizes) select.add(new Option(r, r, false, r === resolution));
      select.onchange = () => update('video_resolution', select.value);
      cell.append(select);
    } else if (setting && setting.on_off) {
      const box = document.createElement('input');
      box.type = 'checkbox'; box.checked = Number(value) !== 0;
      box.onchange = () => update(setting.command, box.checked ? '1' : '0');
      cell.append(box);
    } else if (setting) {
      const input = document.createElement('input');
      input.value = value;
      input.onchange = () => update(setting.command, input.value);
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

video.start($('video'), $('mse-video'));
connect();
