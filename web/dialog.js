// Message dialogs as the server describes them: caption, icon, text, buttons in the order
// shown from left to right, the default button focused. Text is always set as text.

import { trapTab } from './page.js';

const ICONS = new Set(['question', 'error', 'information', 'warning']);
let nextId = 1;

export function closeAllDialogs() {
  document.getElementById('dialogs').replaceChildren();
}

export function dialogOpen() {
  return document.getElementById('dialogs').childElementCount > 0;
}

// A control the server asked to focus while a dialog covers the page takes the focus once
// the last dialog is closed.
export function focusAfterDialogs(element) {
  const layers = document.getElementById('dialogs').children;
  if (!layers.length) return false;
  layers[0].returnFocus = element;
  return true;
}

export function showDialog(op, onAnswer) {
  const host = document.getElementById('dialogs');
  const layer = document.createElement('div');
  layer.className = 'v-dialog-layer';
  layer.dataset.dialog = String(op.id);
  // Where the focus goes back to: the first dialog of a stack remembers it for all.
  const first = host.children[0];
  layer.returnFocus = first ? null : document.activeElement;

  const id = `v-dialog-${nextId++}`;
  const box = document.createElement('div');
  box.className = 'v-dialog modal-content shadow';
  box.setAttribute('role', 'alertdialog');
  box.setAttribute('aria-modal', 'true');
  box.setAttribute('aria-labelledby', `${id}-caption`);
  box.setAttribute('aria-describedby', `${id}-text`);
  box.dir = op.rtl ? 'rtl' : 'ltr';
  box.lang = op.rtl ? 'ar' : 'en';

  const header = document.createElement('div');
  header.className = 'modal-header py-2';
  const title = document.createElement('h2');
  title.className = 'modal-title fs-6 v-dialog-caption';
  title.id = `${id}-caption`;
  title.dir = 'auto';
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
  text.id = `${id}-text`;
  // Each line takes the direction of its own text; the box's side follows the dialog.
  text.dir = 'auto';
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
    const back = layer.returnFocus;
    layer.remove();
    document.dispatchEvent(new CustomEvent('v-layers'));
    const next = host.children[0];
    if (next) {
      if (back && !next.returnFocus) next.returnFocus = back;
      next.querySelector('.v-dialog-button.btn-primary, .v-dialog-button')?.focus();
    } else if (back && back.isConnected && !back.closest('[inert]')) {
      back.focus();
    }
    onAnswer(index);
  };
  const buttons = op.buttons.map((b, index) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = `btn ${index === op.default ? 'btn-primary' : 'btn-outline-secondary'} v-dialog-button`;
    button.dataset.kind = b.kind;
    button.dir = 'auto';
    button.textContent = b.caption;
    button.addEventListener('click', () => answer(index));
    bar.append(button);
    return button;
  });
  // Closing the dialog any other way counts as the button the server names for it (No,
  // Cancel, Ok by kind), never as a place in the bar.
  layer.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      if (Number.isInteger(op.dismiss) && op.dismiss >= 0 && op.dismiss < buttons.length) answer(op.dismiss);
    } else {
      trapTab(e, box);
    }
  });

  box.append(header, body, bar);
  const top = document.createElement('div');
  top.className = 'v-dialog-top';
  const bottom = document.createElement('div');
  bottom.className = 'v-dialog-bottom';
  layer.append(top, box, bottom);
  host.append(layer);
  document.dispatchEvent(new CustomEvent('v-layers'));
  const focus = buttons[op.default] || buttons[0];
  if (focus) focus.focus();
}
