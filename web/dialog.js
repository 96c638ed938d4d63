// Message dialogs as the server describes them: caption, icon, text, buttons in the order
// shown from left to right, the default button focused. Text is always set as text.

const ICONS = new Set(['question', 'error', 'information', 'warning']);

export function closeAllDialogs() {
  document.getElementById('dialogs').replaceChildren();
}

export function showDialog(op, onAnswer) {
  const host = document.getElementById('dialogs');
  const layer = document.createElement('div');
  layer.className = 'v-dialog-layer';
  layer.dataset.dialog = String(op.id);

  const box = document.createElement('div');
  box.className = 'v-dialog modal-content shadow';
  box.setAttribute('role', 'alertdialog');
  box.setAttribute('aria-modal', 'true');
  box.dir = op.rtl ? 'rtl' : 'ltr';
  box.lang = op.rtl ? 'ar' : 'en';

  const header = document.createElement('div');
  header.className = 'modal-header py-2';
  const title = document.createElement('h2');
  title.className = 'modal-title fs-6 v-dialog-caption';
  title.textContent = op.caption;
  header.append(title);

  const body = document.createElement('div');
  body.className = 'modal-body d-flex gap-3 align-items-start';
  const icon = document.createElement('img');
  icon.className = 'v-dialog-icon';
  icon.alt = '';
  icon.src = `/static/icons/${ICONS.has(op.icon) ? op.icon : 'information'}.svg`;
  icon.dataset.icon = op.icon;
  const text = document.createElement('div');
  text.className = 'v-dialog-text';
  if (op.bold) text.classList.add('fw-bold');
  text.textContent = op.text;
  body.append(icon, text);

  // The server has already put the buttons in their visual order, left to right.
  const bar = document.createElement('div');
  bar.className = 'modal-footer justify-content-center v-dialog-buttons';
  bar.dir = 'ltr';
  let answered = false;
  const answer = (index) => {
    if (answered) return;
    answered = true;
    layer.remove();
    onAnswer(index);
  };
  const buttons = op.buttons.map((b, index) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = `btn ${index === op.default ? 'btn-primary' : 'btn-outline-secondary'} v-dialog-button`;
    button.dataset.kind = b.kind;
    button.textContent = b.caption;
    button.addEventListener('click', () => answer(index));
    bar.append(button);
    return button;
  });
  // Closing the dialog any other way counts as its last button.
  layer.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      answer(op.buttons.length - 1);
    }
  });

  box.append(header, body, bar);
  const top = document.createElement('div');
  top.className = 'v-dialog-top';
  const bottom = document.createElement('div');
  bottom.className = 'v-dialog-bottom';
  layer.append(top, box, bottom);
  host.append(layer);
  const focus = buttons[op.default] || buttons[0];
  if (focus) focus.focus();
}
