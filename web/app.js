// The page: starts or resumes the session, sends events one at a time and applies the
// server's ordered list of UI operations.

import { FormView } from './forms.js';
import { showDialog, closeAllDialogs, dialogOpen } from './dialog.js';
import { texts, setTexts } from './page.js';

const session = {
  token: '',
  rtl: false,
  forms: new Map(), // form id -> FormView
  queue: Promise.resolve(),
  pending: 0,
};

// The set-up token of the address the server printed: kept for every start of this page
// (a restarted session presents it again) and taken out of the address bar, so that it is
// neither bookmarked nor shown over a shoulder.
const setupToken = (() => {
  const url = new URL(window.location.href);
  const value = url.searchParams.get('setup');
  if (value === null) return '';
  url.searchParams.delete('setup');
  window.history.replaceState(window.history.state, '', url.pathname + url.search + url.hash);
  return value;
})();

const connectionBar = () => document.getElementById('connection');

function setDirection(rtl) {
  session.rtl = rtl;
  const html = document.documentElement;
  html.dir = rtl ? 'rtl' : 'ltr';
  html.lang = rtl ? 'ar' : 'en';
  const css = document.getElementById('bootstrap-css');
  const href = rtl ? '/static/vendor/bootstrap.rtl.min.css' : '/static/vendor/bootstrap.min.css';
  if (css.getAttribute('href') !== href) css.setAttribute('href', href);
}

function showToast(text) {
  const toast = document.getElementById('toast');
  toast.textContent = text;
  toast.hidden = false;
  clearTimeout(showToast.timer);
  showToast.timer = setTimeout(() => { toast.hidden = true; }, 4000);
}

// Only the top modal layer and what lies above it take clicks and focus: a message dialog
// covers everything, a modal form what lies beneath it.
function updateModality() {
  const desktop = document.getElementById('desktop');
  const windows = [...document.getElementById('windows').children]
    .sort((a, b) => Number(a.style.zIndex) - Number(b.style.zIndex));
  let cover = dialogOpen() ? windows.length : -1;
  if (cover < 0) {
    for (let i = windows.length - 1; i >= 0; i -= 1) {
      if (windows[i].classList.contains('v-modal')) { cover = i; break; }
    }
  }
  desktop.inert = cover >= 0;
  windows.forEach((w, i) => { w.inert = i < cover; });
}
document.addEventListener('v-layers', updateModality);

// With the focus lost (its control gone), the top modal form takes it.
function settleFocus() {
  const active = document.activeElement;
  if (active && active !== document.body) return;
  if (dialogOpen()) return;
  const top = [...session.forms.values()].filter((v) => v.modal && v.root.isConnected && !v.root.inert)
    .sort((a, b) => Number(b.root.style.zIndex) - Number(a.root.style.zIndex))[0];
  if (top) top.focusFirst();
}

class NetworkError extends Error {}

async function post(url, body, contentType = 'application/json') {
  let response;
  try {
    response = await fetch(url, {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': contentType, 'X-Velmora-Token': session.token },
      body: contentType === 'application/json' ? JSON.stringify(body) : body,
    });
  } catch (e) {
    throw new NetworkError(String(e));
  }
  let answer;
  try {
    answer = await response.json();
  } catch (e) {
    answer = { ok: false, code: 'bad-answer', error: `${texts.serverError} (HTTP ${response.status})` };
  }
  // A file over the server's limit is refused before any session code can speak.
  if (response.status === 413 && contentType !== 'application/json') answer = { ok: false, code: 'too-large', error: texts.fileTooLarge };
  return answer;
}

// While the server cannot be reached the page says so and keeps trying to resume.
async function reconnect() {
  const bar = connectionBar();
  bar.textContent = `${texts.connectionError} — ${texts.retrying}`;
  bar.hidden = false;
  for (;;) {
    await new Promise((r) => setTimeout(r, 2000));
    try {
      await start();
      bar.hidden = true;
      return;
    } catch (e) {
      if (!(e instanceof NetworkError)) throw e;
    }
  }
}

function clearPage() {
  for (const view of session.forms.values()) view.remove();
  session.forms.clear();
  closeAllDialogs();
}

async function start() {
  const answer = await post('/api/start', setupToken ? { setup: setupToken } : {});
  if (!answer.ok) {
    showToast(answer.error || texts.startFailed);
    return;
  }
  session.token = answer.token;
  setTexts(answer.texts);
  setDirection(Boolean(answer.rtl));
  if (answer.title) document.title = answer.title;
  clearPage();
  applyOps(answer.ops);
  // A session whose page never answers ends within a minute; this one has a page.
  enqueue(async () => handleAnswer(await post('/api/event', { present: true })));
}

// Runs one request after the previous one has been answered.
function enqueue(task) {
  session.pending += 1;
  document.body.classList.add('v-busy');
  const run = session.queue.then(task).catch((e) => {
    if (e instanceof NetworkError) return reconnect();
    console.error(e);
    return undefined;
  }).finally(() => {
    session.pending -= 1;
    if (session.pending === 0) document.body.classList.remove('v-busy');
  });
  session.queue = run;
  return run;
}

async function handleAnswer(answer) {
  if (answer.ok) {
    applyOps(answer.ops || []);
    return answer;
  }
  if (answer.code === 'expired') {
    // A timed-out session is restarted in the same page.
    await start();
  } else if (answer.error) {
    // Answers given before the session's turn know no language: the page has the session's.
    const own = { 'bad-token': texts.foreignPage, error: texts.serverError }[answer.code];
    showToast(own || answer.error);
  }
  return answer;
}

export function sendEvent(formId, component, event, extra = {}) {
  return enqueue(async () => {
    const view = session.forms.get(formId);
    // A form closed while the event waited its turn (an edit leaving as its form goes).
    if (!view) return undefined;
    const body = { form: formId, component, event, ...extra };
    if (view && event !== 'rows') body.values = view.takeValues();
    return handleAnswer(await post('/api/event', body));
  });
}

export function requestRows(formId, component, from, count) {
  return enqueue(async () => {
    const answer = await post('/api/event', { form: formId, component, event: 'rows', from, count });
    return answer.ok ? answer : null;
  });
}

export function uploadFile(formId, component, file) {
  return enqueue(async () => {
    const query = new URLSearchParams({ form: String(formId), component, name: file.name });
    return handleAnswer(await post(`/api/upload?${query}`, file, 'application/octet-stream'));
  });
}

function answerDialog(id, button) {
  return enqueue(async () => handleAnswer(await post('/api/event', { dialog: id, button })));
}

function applyOps(ops) {
  for (const op of ops) {
    const view = session.forms.get(op.form);
    switch (op.op) {
      case 'form': {
        const old = session.forms.get(op.form.id);
        if (old) old.remove();
        const created = new FormView(op.form, { sendEvent, requestRows, uploadFile, toast: showToast });
        session.forms.set(op.form.id, created);
        created.mount(created.fillsPage ? document.getElementById('desktop')
          : document.getElementById('windows'));
        break;
      }
      case 'formUpdate': if (view) view.updateForm(op.props); break;
      case 'update': if (view) view.update(op.component, op.props); break;
      case 'replace': if (view) view.replace(op.component, op.node); break;
      case 'close':
        if (view) view.remove();
        session.forms.delete(op.form);
        break;
      case 'front': if (view) view.bringToFront(); break;
      case 'focus': if (view) view.focus(op.component); break;
      case 'dialog':
        showDialog(op, (button) => { if (op.wait) answerDialog(op.id, button); });
        break;
      case 'restart':
        enqueue(() => start());
        return;
      default:
        console.warn('unknown operation', op.op);
    }
  }
  updateModality();
  settleFocus();
}

enqueue(() => start());
