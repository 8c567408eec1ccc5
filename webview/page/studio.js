// The page's live-production part: preset buttons and the streaming panel.
// Each press goes to webview as {"studio":...}, which checks it and hands it
// to studio's control port on the box; studio's answer (its status, or why
// there is none) comes back to this page alone as {"t":"studio"}. Loaded
// after app.js, whose connection it uses.
'use strict';

const studio = { storing: false, streaming: false };
const STREAM_URL = /^rtmps?:\/\/[^\s/][^\s]*$/;

function askStudio(request) {
  if (!send(request)) toast('Not delivered: no connection to the box', 'bad');
}

handlers.studio = (m) => {
  if (m.error) return showStudio(null, m.error);
  if (m.answer.error) return toast(`studio: ${m.answer.error}`, 'bad');
  showStudio(m.answer, '');
};

const STREAM_CLASS = { live: 'good', connecting: 'warn', reconnecting: 'warn', failed: 'bad', off: '' };
const RECALL_TEXT = { idle: '', moving: 'turning to the preset…', reached: 'at the preset', 'gave up': 'the preset was not reached' };

// The panel says what studio last answered; without studio, that it is not there.
function showStudio(status, problem) {
  $('studio-panel').classList.toggle('absent', !status);
  if (!status) {
    setText('stream-state', problem, 'bad');
    setText('recall-state', '');
    setText('stream-target', problem);
    return;
  }
  const stream = status.stream;
  studio.streaming = stream.state !== 'off' && stream.state !== 'failed';
  setText('stream-state', stream.reason ? `${stream.state}: ${stream.reason}` : stream.state, STREAM_CLASS[stream.state] || '');
  $('stream-toggle').textContent = studio.streaming ? 'Stop stream' : 'Go live';
  setText('stream-target', stream.target || 'no stream URL set');
  for (const button of document.querySelectorAll('.preset'))
    button.classList.toggle('stored', status.presets.includes(Number(button.dataset.preset)));
  setText('recall-state', RECALL_TEXT[status.recall] ?? status.recall);
}

// Store, then a number: the gimbal's angles now become that preset. A number
// alone turns the gimbal back to it.
$('preset-store').onclick = () => {
  studio.storing = !studio.storing;
  $('preset-store').classList.toggle('active', studio.storing);
};
for (const button of document.querySelectorAll('.preset')) {
  button.onclick = () => {
    const action = studio.storing ? 'set' : 'recall';
    studio.storing = false;
    $('preset-store').classList.remove('active');
    askStudio({ studio: 'preset', action, number: Number(button.dataset.preset) });
  };
}

$('stream-toggle').onclick = () => askStudio({ studio: 'stream', action: studio.streaming ? 'stop' : 'start' });
$('stream-url-save').onclick = () => {
  const url = $('stream-url').value.trim();
  if (url && !STREAM_URL.test(url)) return toast('The stream URL starts with rtmp:// or rtmps://', 'bad');
  askStudio({ studio: 'stream', action: 'url', url });
  $('stream-url').value = '';  // it holds the stream key: not left on the screen
};

// The stream's state changes on its own (a dropped connection, a retry): asked for every 2 s.
setInterval(() => { if (socket && socket.readyState === WebSocket.OPEN && !document.hidden) send({ studio: 'status' }); }, 2000);
