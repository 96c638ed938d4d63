// Draws a server form from its description and keeps it up to date. Every text is set as
// text (textContent, value, attributes), never parsed as HTML. Every text takes its own
// direction (dir="auto"); the layout follows the page.

import { texts, focusables, trapTab } from './page.js';
import { focusAfterDialogs } from './dialog.js';

// Tells the page that a layer came or went, so that what lies behind a modal one is inert
// before the focus moves.
function layersChanged() { document.dispatchEvent(new CustomEvent('v-layers')); }

const ROW_HEIGHT = 30;
const ROW_BLOCK = 100;
let nextZ = 1050;

const PICTURE_NAME = /^[A-Za-z0-9_.-]+$/;
// A stored picture is shown only by the address the session granted for it.
const STORED_PICTURE = /^\/api\/picture\/[0-9a-f]{32}$/;

function el(tag, className) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  return e;
}

// An element showing a value from the server: its direction comes from its own text.
function textEl(tag, className) {
  const e = el(tag, className);
  e.dir = 'auto';
  return e;
}

// Controls a caption before them names for screen readers.
const LABELLED = new Set(['edit', 'password', 'memo', 'combo', 'grid', 'upload']);

// Colours and fonts come from the server's code; only these forms reach the style.
const COLOR = /^#[0-9A-Fa-f]{6}$/;
const SYSTEM_COLORS = new Set(['CanvasText', 'ButtonFace', 'Canvas']);
const FONT_NAME = /^[A-Za-z0-9 _-]+$/;

function cssColor(value) {
  return typeof value === 'string' && (COLOR.test(value) || SYSTEM_COLORS.has(value)) ? value : '';
}

function applyFont(element, font) {
  const f = font || {};
  element.style.fontFamily = typeof f.name === 'string' && FONT_NAME.test(f.name) ? `"${f.name}", sans-serif` : '';
  element.style.fontSize = Number.isInteger(f.size) && f.size > 0 && f.size <= 72 ? `${f.size}pt` : '';
  element.style.fontWeight = f.bold ? 'bold' : '';
  element.style.color = cssColor(f.color);
}

function storedUrl(address) {
  return typeof address === 'string' && STORED_PICTURE.test(address) ? address : '';
}

function pictureUrl(file) {
  return typeof file === 'string' && PICTURE_NAME.test(file) && !file.startsWith('.')
    ? `/imgs/${file}` : '';
}

// One drawn component: its element, the element that takes focus and its kind.
class Control {
  constructor(view, node) {
    this.view = view;
    this.node = node;
    this.name = node.name;
    this.kind = node.kind;
    this.props = { ...node.props };
    this.events = new Set(node.events || []);
    this.children = [];
    this.build();
    this.apply(this.props);
  }

  live(event) { return this.events.has(event); }

  fire(event, extra) { this.view.fire(this.name, event, extra); }

  markChanged() { this.view.changed.add(this); }

  build() {
    const p = this.props;
    switch (this.kind) {
      case 'form':
      case 'panel':
      case 'tab':
        this.root = el('div', 'v-panel');
        this.box = this.root;
        if (this.kind === 'panel' && p.caption !== undefined) {
          this.root = el('fieldset', 'v-group');
          this.legend = textEl('legend', 'v-group-caption');
          this.box = el('div', 'v-panel');
          this.root.append(this.legend, this.box);
        }
        this.buildChildren();
        break;
      case 'pages': {
        this.root = el('div', 'v-pages');
        this.tabs = el('ul', 'nav nav-tabs');
        this.tabs.setAttribute('role', 'tablist');
        this.box = el('div', 'v-pages-body border border-top-0 p-2');
        this.root.append(this.tabs, this.box);
        this.buildChildren();
        this.tabButtons = this.children.map((page, index) => {
          const li = el('li', 'nav-item');
          const a = textEl('button', 'nav-link');
          a.type = 'button';
          a.setAttribute('role', 'tab');
          a.textContent = page.props.caption || '';
          a.addEventListener('click', () => {
            if (this.props.active === index) return;
            this.setActive(index);
            this.markChanged();
            if (this.live('change')) this.fire('change');
          });
          li.append(a);
          this.tabs.append(li);
          return a;
        });
        break;
      }
      case 'label':
        this.root = textEl('span', 'v-label');
        this.root.id = `v${this.view.id}-${this.name}-caption`;
        if (this.live('click')) this.root.addEventListener('click', () => this.fire('click'));
        break;
      case 'edit':
      case 'password':
        this.root = textEl('input', 'form-control form-control-sm v-edit');
        this.root.type = this.kind === 'password' ? 'password' : 'text';
        if (this.kind === 'password') this.root.autocomplete = 'current-password';
        this.wireText();
        break;
      case 'memo':
        this.root = textEl('textarea', 'form-control form-control-sm v-memo');
        this.wireText();
        break;
      case 'check': {
        this.root = el('div', 'form-check v-check');
        this.input = el('input', 'form-check-input');
        this.input.type = 'checkbox';
        this.input.id = `v${this.view.id}-${this.name}`;
        this.caption = textEl('label', 'form-check-label');
        this.caption.htmlFor = this.input.id;
        this.root.append(this.input, this.caption);
        this.input.addEventListener('change', () => {
          if (this.props.readOnly) { this.input.checked = Boolean(this.props.checked); return; }
          this.markChanged();
          if (this.live('change')) this.fire('change');
        });
        break;
      }
      case 'combo':
        this.root = el('select', 'form-select form-select-sm v-combo');
        this.root.addEventListener('change', () => {
          this.markChanged();
          if (this.live('change')) this.fire('change');
        });
        break;
      case 'button':
        this.root = el('button', 'btn btn-sm v-button');
        this.root.type = 'button';
        this.picture = el('img', 'v-button-picture');
        this.picture.alt = '';
        this.captionEl = textEl('span');
        this.root.append(this.picture, this.captionEl);
        this.root.addEventListener('click', () => {
          if (Array.isArray(this.props.menu)) this.toggleMenu();
          else this.fire('click');
        });
        break;
      case 'image':
        this.root = el('img', 'v-image');
        if (this.live('click')) {
          this.root.classList.add('v-clickable');
          this.root.addEventListener('click', () => this.fire('click'));
        }
        break;
      case 'grid':
        this.buildGrid();
        break;
      case 'upload': {
        this.root = el('div', 'v-upload');
        this.input = el('input', 'form-control form-control-sm');
        this.input.type = 'file';
        this.input.addEventListener('change', () => {
          const file = this.input.files[0];
          if (!file) return;
          if (this.props.maxSize && file.size > this.props.maxSize) {
            this.input.value = '';
            this.view.actions.toast(texts.fileTooLarge);
            return;
          }
          const own = this.props.texts;
          if (own) this.status.textContent = own.uploading || '';
          Promise.resolve(this.view.actions.uploadFile(this.view.id, this.name, file)).then((answer) => {
            if (!own) return;
            this.status.textContent = answer && answer.ok ? file.name : (own.uploadError || '');
          });
          this.input.value = '';
        });
        this.caption = textEl('label', 'form-label small mb-1');
        // With the session's texts the browser's own button and status give way to ours.
        this.input.id = `v${this.view.id}-${this.name}`;
        this.browse = el('label', 'btn btn-sm btn-outline-secondary v-upload-browse');
        this.browse.htmlFor = this.input.id;
        this.browse.hidden = true;
        this.caption.htmlFor = `v${this.view.id}-${this.name}`;
        this.status = textEl('span', 'small ms-2 me-2 v-upload-status');
        this.status.hidden = true;
        this.root.append(this.caption, this.input, this.browse, this.status);
        break;
      }
      case 'pdf':
        this.root = el('iframe', 'v-pdf');
        this.root.title = texts.pdf;
        break;
      default:
        this.root = el('div', 'v-unknown');
    }
    this.root.dataset.name = this.name;
    this.root.dataset.kind = this.kind;
  }

  buildChildren() {
    for (const child of this.node.children || []) {
      const c = new Control(this.view, child);
      this.view.register(c);
      this.children.push(c);
      this.box.append(c.root);
    }
    // A caption standing just before a field is that field's name (label/field grids, rows).
    this.children.forEach((c, i) => {
      const next = this.children[i + 1];
      if (c.kind === 'label' && next && LABELLED.has(next.kind)) next.labelledBy(c.root.id);
    });
  }

  labelledBy(id) {
    const target = this.kind === 'upload' ? this.input : (this.kind === 'grid' ? this.body : this.root);
    target.setAttribute('aria-labelledby', id);
  }

  wireText() {
    this.root.addEventListener('input', () => {
      this.markChanged();
      // An edit that moves on by itself reports as soon as it is full.
      const full = this.props.changeWhenFull && this.props.maxLength > 0
        && this.root.value.length >= this.props.maxLength;
      if (full && this.live('change')) {
        this.reported = this.root.value;
        this.fire('change');
      }
    });
    this.root.addEventListener('keydown', (e) => this.clearKey(e) || this.moveFocus(e));
    this.root.addEventListener('beforeinput', (e) => this.filterTyping(e));
    this.root.addEventListener('change', () => {
      const again = this.reported === this.root.value;
      this.reported = undefined;
      if (!again && this.live('change')) this.fire('change');
    });
    this.root.addEventListener('blur', () => { if (this.live('exit')) this.fire('exit'); });
  }

  // The library's edits: Enter goes to the next control, the arrows up and down to the
  // previous and the next one.
  // A read-only edit marked so is emptied by Backspace or Delete; the server decides what
  // its change means (the text itself never travels).
  clearKey(e) {
    if (!this.props.readOnly || !this.props.clearKeys || (e.key !== 'Backspace' && e.key !== 'Delete')) return false;
    e.preventDefault();
    this.root.value = '';
    if (this.live('change')) this.fire('change');
    return true;
  }

  moveFocus(e) {
    if (!this.props.decorated || this.kind === 'memo' || e.altKey || e.ctrlKey || e.shiftKey || e.metaKey) return;
    const step = { Enter: 1, ArrowDown: 1, ArrowUp: -1 }[e.key];
    if (!step) return;
    e.preventDefault();
    const all = [...this.view.form.root.querySelectorAll('input, select, textarea, button')]
      .filter((x) => !x.disabled && x.offsetParent !== null);
    const next = all[all.indexOf(this.root) + step];
    if (next) next.focus();
  }

  // Number edits let only what can still become a number through.
  filterTyping(e) {
    const mode = this.props.dataEntry;
    if (!mode || mode === 'any' || !e.data || e.inputType !== 'insertText') return;
    const text = this.root.value;
    for (const ch of e.data) {
      const digit = ch >= '0' && ch <= '9';
      if (mode === 'digits' || mode === 'numbers') {
        if (!digit && !(mode === 'numbers' && ',- '.includes(ch))) { e.preventDefault(); return; }
        continue;
      }
      const minus = ch === '-' && text === '' && !text.includes('-');
      const point = mode === 'float' && ch === '.' && !text.includes('.');
      if (!digit && !minus && !point) { e.preventDefault(); return; }
    }
  }

  // A menu button's items, just below it; the choice travels as the item's index. The menu
  // lives above every form and goes at the first click or key outside it.
  toggleMenu() {
    if (this.menuEl) { this.closeMenu(); return; }
    const items = this.props.menu || [];
    if (!items.length || this.props.enabled === false) return;
    const menu = el('div', 'dropdown-menu show v-menu');
    menu.setAttribute('role', 'menu');
    menu.dir = getComputedStyle(this.root).direction;
    const buttons = items.map((item, index) => {
      const b = textEl('button', 'dropdown-item');
      b.type = 'button';
      const ticked = index === this.props.menuChecked;
      b.setAttribute('role', 'menuitemradio');
      b.setAttribute('aria-checked', String(ticked));
      b.classList.toggle('active', ticked);
      b.textContent = item;
      b.addEventListener('click', () => {
        this.closeMenu();
        this.chosen = index;
        this.markChanged();
        this.fire('change');
      });
      return b;
    });
    menu.append(...buttons);
    menu.addEventListener('keydown', (e) => {
      const at = buttons.indexOf(document.activeElement);
      if (e.key === 'Escape' || e.key === 'Tab') {
        e.preventDefault();
        e.stopPropagation();
        this.closeMenu();
        this.root.focus();
      } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        const step = e.key === 'ArrowDown' ? 1 : buttons.length - 1;
        buttons[(at + step) % buttons.length].focus();
      }
    });
    document.body.append(menu);
    const r = this.root.getBoundingClientRect();
    menu.style.position = 'fixed';
    // Below the button when it fits, else above it when more room is there; a menu taller
    // than either side scrolls.
    const below = window.innerHeight - r.bottom;
    const up = menu.offsetHeight > below && r.top > below;
    menu.style.maxHeight = `${Math.max(up ? r.top : below, 0)}px`;
    menu.style.overflowY = 'auto';
    menu.style.top = up ? `${Math.max(r.top - menu.offsetHeight, 0)}px` : `${r.bottom}px`;
    menu.style.left = `${menu.dir === 'rtl' ? r.right - menu.offsetWidth : r.left}px`;
    menu.style.zIndex = String(nextZ + 100);
    this.menuEl = menu;
    this.menuOutside = (e) => { if (!menu.contains(e.target) && !this.root.contains(e.target)) this.closeMenu(); };
    document.addEventListener('mousedown', this.menuOutside, true);
    buttons[0].focus();
  }

  closeMenu() {
    if (!this.menuEl) return;
    document.removeEventListener('mousedown', this.menuOutside, true);
    this.menuEl.remove();
    this.menuEl = null;
  }

  buildGrid() {
    this.root = el('div', 'v-grid border');
    this.head = el('div', 'v-grid-row v-grid-head');
    this.head.setAttribute('role', 'row');
    this.body = el('div', 'v-grid-body');
    this.body.tabIndex = 0;
    this.body.setAttribute('role', 'grid');
    this.spacer = el('div', 'v-grid-spacer');
    this.spacer.setAttribute('role', 'rowgroup');
    this.body.append(this.spacer);
    this.root.append(this.head, this.body);
    this.blocks = new Map();
    this.stale = null;
    this.loading = new Set();
    // An editable grid (one bound to a dataset): the current cell's column, the cell being
    // edited, and the commands waiting to travel to the server one event each.
    this.col = 0;
    this.editor = null;
    this.commands = [];
    this.body.addEventListener('scroll', () => this.drawRows());
    this.body.addEventListener('keydown', (e) => this.gridKey(e));
  }

  editable() { return this.kind === 'grid' && this.props.editable === true; }

  // Whether the cell of the current row and that column takes typing or a choice.
  cellOpen(col) {
    const c = (this.props.columns || [])[col];
    return Boolean(c) && this.editable() && !c.readOnly && !(this.props.locked || []).includes(col);
  }

  // A command for the server, carried by the grid's value with the next event.
  command(cmd) {
    this.commands.push(cmd);
    this.markChanged();
    this.fire('change');
  }

  rightToLeft() { return getComputedStyle(this.root).direction === 'rtl'; }

  // The text a cell shows now, from the rows the browser holds.
  cellText(row, col) {
    const index = Math.floor(row / ROW_BLOCK);
    const block = this.blocks.get(index) || (this.stale && this.stale.get(index));
    const values = block && block[row % ROW_BLOCK];
    return values && typeof values[col] === 'string' ? values[col] : '';
  }

  // Opens the editor on a cell of the current row: an input, or for a look-up column a list
  // of the items the server sent. typed: the character that opened it.
  startEdit(col, typed) {
    const row = this.props.selected;
    if (!Number.isInteger(row) || row < 0 || !this.cellOpen(col)) return false;
    const column = this.props.columns[col];
    const shown = this.cellText(row, col);
    let input;
    if (Array.isArray(column.items)) {
      input = el('select', 'form-select form-select-sm v-grid-editor');
      const none = el('option');
      none.value = '-1';
      none.textContent = '';
      input.append(none);
      column.items.forEach((item, i) => {
        const o = textEl('option');
        o.value = String(i);
        o.textContent = item;
        input.append(o);
      });
      const at = column.items.indexOf(shown);
      input.value = String(at);
    } else {
      input = textEl('input', 'form-control form-control-sm v-grid-editor');
      input.type = 'text';
      input.value = typed === undefined ? shown : typed;
    }
    input.setAttribute('aria-label', column.caption || '');
    this.col = col;
    // What the cell showed: an editor opened by typing has changed it already.
    const original = input.tagName === 'SELECT' ? input.value : shown;
    this.editor = { row, col, input, original };
    input.addEventListener('keydown', (e) => this.editorKey(e));
    input.addEventListener('blur', () => { if (!this.redrawing) this.commit(false); });
    // A choice made with the mouse is the answer; the keyboard's arrows only browse the list.
    if (input.tagName === 'SELECT') {
      input.addEventListener('mousedown', () => { if (this.editor) this.editor.byMouse = true; });
      input.addEventListener('change', () => { if (this.editor && this.editor.byMouse) this.commit(true); });
    }
    this.drawRows();
    input.focus();
    if (input.tagName === 'INPUT') {
      if (typed === undefined) input.select();
      else input.setSelectionRange(input.value.length, input.value.length);
    }
    return true;
  }

  // Sends what the editor holds when it changed; refocus: the grid keeps the keyboard.
  commit(refocus) {
    const ed = this.editor;
    if (!ed) return;
    this.editor = null;
    const value = ed.input.value;
    if (value !== ed.original) {
      if (ed.input.tagName === 'SELECT') {
        this.command({ action: 'choose', row: ed.row, col: ed.col, item: Number(value) });
      } else {
        this.command({ action: 'text', row: ed.row, col: ed.col, text: value });
      }
    }
    this.drawRows();
    if (refocus) this.body.focus();
  }

  dropEdit() {
    this.editor = null;
    this.drawRows();
    this.body.focus();
  }

  editorKey(e) {
    // The grid's own keys and the form's (Escape closes it, Enter presses its default
    // button) are not for an open editor.
    e.stopPropagation();
    if (e.key === 'Escape') {
      e.preventDefault();
      this.dropEdit();
    } else if (e.key === 'Enter') {
      e.preventDefault();
      this.commit(true);
    } else if (e.key === 'Tab') {
      e.preventDefault();
      const from = this.editor.col;
      this.commit(true);
      this.moveColumn(e.shiftKey ? -1 : 1, from);
    }
  }

  moveColumn(step, from = this.col) {
    const count = (this.props.columns || []).length;
    this.col = Math.min(count - 1, Math.max(0, from + step));
    this.drawRows();
  }

  // The keys of an editable grid; true when the key was its own.
  editKey(e) {
    if (e.altKey || e.metaKey) return false;
    const row = Number.isInteger(this.props.selected) ? this.props.selected : -1;
    const column = (this.props.columns || [])[this.col];
    if (e.ctrlKey) {
      if (e.key !== 'Delete' || row < 0) return false;
      this.command({ action: 'delete', row });
      return true;
    }
    switch (e.key) {
      case 'Insert':
        this.command({ action: 'insert' });
        return true;
      case 'Escape':
        // Outside an editor Escape drops the record's changes; with none it closes the form.
        if (!this.props.editing) return false;
        this.command({ action: 'cancel' });
        return true;
      case 'ArrowLeft':
      case 'ArrowRight':
        this.moveColumn((e.key === 'ArrowRight') !== this.rightToLeft() ? 1 : -1);
        return true;
      case 'F2':
        if (row < 0) return true;
        if (column && column.pick && this.cellOpen(this.col)) this.command({ action: 'pick', row, col: this.col });
        else this.startEdit(this.col);
        return true;
      case 'Enter':
        return this.startEdit(this.col);
      default:
        // The space opens a pick cell's dialog, as staff are used to; with shift it is typed.
        if (e.key === ' ' && !e.shiftKey && row >= 0 && column && column.pick && this.cellOpen(this.col)) {
          this.command({ action: 'pick', row, col: this.col });
          return true;
        }
        if (e.key.length === 1 && !e.ctrlKey && row >= 0 && this.cellOpen(this.col)) {
          const typed = column && Array.isArray(column.items) ? undefined : e.key;
          return this.startEdit(this.col, typed);
        }
        return false;
    }
  }

  // The keys of a list: the arrows, Page Up/Down, Home and End move the current row as a
  // click does; Enter stands for a double click.
  gridKey(e) {
    if (e.target !== this.body) return;
    if (this.editable() && this.editKey(e)) {
      e.preventDefault();
      e.stopPropagation();
      return;
    }
    if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    const count = this.props.rowCount || 0;
    const current = Number.isInteger(this.props.selected) ? this.props.selected : -1;
    const page = Math.max(1, Math.floor((this.body.clientHeight || 300) / ROW_HEIGHT) - 1);
    if (e.key === 'Enter') {
      if (current < 0 || !this.live('dblclick')) return;
      e.preventDefault();
      this.fire('dblclick');
      return;
    }
    const to = {
      ArrowDown: current + 1,
      ArrowUp: current - 1,
      PageDown: current + page,
      PageUp: current - page,
      Home: 0,
      End: count - 1,
    }[e.key];
    if (to === undefined) return;
    e.preventDefault();
    if (count === 0) return;
    const row = Math.min(count - 1, Math.max(0, current < 0 && e.key === 'ArrowUp' ? 0 : to));
    this.scrollToRow(row);
    this.selectRow(row);
  }

  scrollToRow(i) {
    const top = i * ROW_HEIGHT;
    const view = this.body.clientHeight || 300;
    if (top < this.body.scrollTop) this.body.scrollTop = top;
    else if (top + ROW_HEIGHT > this.body.scrollTop + view) this.body.scrollTop = top + ROW_HEIGHT - view;
  }

  gridColumns() {
    const cols = this.props.columns || [];
    return cols.map((c) => (c.width > 0 ? `${c.width}ch` : 'minmax(6ch, 1fr)')).join(' ');
  }

  drawGridHead() {
    this.head.replaceChildren();
    this.head.style.gridTemplateColumns = this.gridColumns();
    for (const c of this.props.columns || []) {
      const cell = textEl('div', 'v-grid-cell fw-bold');
      cell.setAttribute('role', 'columnheader');
      cell.textContent = c.caption;
      this.head.append(cell);
    }
  }

  resetRows() {
    // What was drawn stays on screen until the new rows come, so that nothing flickers and
    // an open editor keeps its place.
    this.stale = this.blocks;
    this.blocks = new Map();
    this.loading.clear();
    this.spacer.style.height = `${(this.props.rowCount || 0) * ROW_HEIGHT}px`;
    this.drawRows();
  }

  drawRows() {
    const count = this.props.rowCount || 0;
    const first = Math.max(0, Math.floor(this.body.scrollTop / ROW_HEIGHT) - 5);
    const last = Math.min(count, first + Math.ceil((this.body.clientHeight || 300) / ROW_HEIGHT) + 10);
    const editable = this.editable();
    const ed = this.editor;
    // The row of an open editor stays in place while it is shown, so that the editor keeps
    // the keyboard and no key typed meanwhile is lost; the others are drawn again.
    const keep = ed && ed.input.isConnected && ed.row >= first && ed.row < last
      ? ed.input.closest('.v-grid-row') : null;
    this.redrawing = true;
    for (const child of [...this.spacer.children]) if (child !== keep) child.remove();
    this.redrawing = false;
    const template = this.gridColumns();
    for (let i = first; i < last; i += 1) {
      if (keep && i === ed.row) {
        keep.classList.toggle('v-selected', i === this.props.selected);
        keep.setAttribute('aria-selected', String(i === this.props.selected));
        continue;
      }
      let block = this.blocks.get(Math.floor(i / ROW_BLOCK));
      if (!block) {
        this.loadBlock(Math.floor(i / ROW_BLOCK));
        block = this.stale && this.stale.get(Math.floor(i / ROW_BLOCK));
        if (!block) continue;
      }
      const values = block[i % ROW_BLOCK];
      if (!values) continue;
      const row = el('div', 'v-grid-row');
      row.setAttribute('role', 'row');
      row.id = `v${this.view.id}-${this.name}-row${i}`;
      row.setAttribute('aria-rowindex', String(i + 2));
      row.setAttribute('aria-selected', String(i === this.props.selected));
      if (i === this.props.selected) row.classList.add('v-selected');
      row.style.top = `${i * ROW_HEIGHT}px`;
      row.style.gridTemplateColumns = template;
      row.dataset.row = String(i);
      values.forEach((v, c) => {
        const cell = textEl('div', 'v-grid-cell');
        cell.setAttribute('role', 'gridcell');
        if (ed && ed.row === i && ed.col === c) {
          cell.classList.add('v-grid-editing');
          cell.append(ed.input);
        } else {
          cell.textContent = v;
        }
        if (editable) {
          cell.id = `${row.id}-c${c}`;
          const current = i === this.props.selected && c === this.col;
          cell.classList.toggle('v-current-cell', current);
          cell.setAttribute('aria-selected', String(current));
          cell.setAttribute('aria-readonly', String(!this.cellOpen(c)));
          cell.dataset.col = String(c);
        }
        row.append(cell);
      });
      if (editable) {
        // On the press, not the click: an open editor is sent first, for its own row, and
        // redrawing cannot take the click's row away.
        row.addEventListener('mousedown', (e) => {
          if (e.button !== 0 || e.target.closest('.v-grid-editing')) return;
          const cell = e.target.closest('[data-col]');
          if (this.editor) this.commit(false);
          if (cell) this.col = Number(cell.dataset.col);
          if (this.props.selected === i) this.markCurrentCell();
          else this.selectRow(i);
        });
      } else {
        row.addEventListener('click', () => this.selectRow(i));
      }
      row.addEventListener('dblclick', (e) => {
        if (editable && this.props.selected === i && !e.target.closest('.v-grid-editing')) {
          // A column with a pick key opens its dialog; the others their editor.
          const column = (this.props.columns || [])[this.col];
          if (column && column.pick && this.cellOpen(this.col)) {
            this.command({ action: 'pick', row: i, col: this.col });
            return;
          }
          if (this.startEdit(this.col)) return;
        }
        if (e.target.closest('.v-grid-editing')) return;
        if (this.live('dblclick')) this.fire('dblclick');
      });
      this.spacer.append(row);
    }
    this.body.setAttribute('aria-rowcount', String(count + 1));
    const selected = this.spacer.querySelector(editable ? '.v-current-cell' : '.v-selected')
      || this.spacer.querySelector('.v-selected');
    if (selected) this.body.setAttribute('aria-activedescendant', selected.id);
    else this.body.removeAttribute('aria-activedescendant');
    // The editor keeps the keyboard across redraws, unless the user went elsewhere.
    const active = document.activeElement;
    if (ed && this.editor === ed && ed.input.isConnected && active !== ed.input
      && (!active || active === document.body || this.body.contains(active))) ed.input.focus();
  }

  // Moves the frame of the current cell without drawing the rows again: the row under the
  // pointer must stay the same element for a double click to reach it.
  markCurrentCell() {
    for (const cell of this.spacer.querySelectorAll('.v-grid-cell[data-col]')) {
      const current = Number(cell.parentElement.dataset.row) === this.props.selected
        && Number(cell.dataset.col) === this.col;
      cell.classList.toggle('v-current-cell', current);
      cell.setAttribute('aria-selected', String(current));
      if (current) this.body.setAttribute('aria-activedescendant', cell.id);
    }
  }

  selectRow(i) {
    if (this.props.selected === i) return;
    this.props.selected = i;
    if (this.editable()) {
      this.drawRows();
      this.command({ action: 'select', row: i });
      return;
    }
    this.markChanged();
    this.drawRows();
    if (this.live('change')) this.fire('change');
  }

  async loadBlock(index) {
    if (this.loading.has(index)) return;
    this.loading.add(index);
    const version = this.props.rowsVersion;
    const answer = await this.view.actions.requestRows(this.view.id, this.name, index * ROW_BLOCK, ROW_BLOCK);
    if (!answer || version !== this.props.rowsVersion) return;
    this.blocks.set(index, answer.rows);
    this.drawRows();
  }

  // The value this control sends with the next event.
  value() {
    switch (this.kind) {
      case 'edit': case 'password': case 'memo': return this.root.value;
      case 'check': return this.input.checked;
      case 'button': return this.chosen ?? -1;
      case 'combo': return this.root.selectedIndex;
      case 'pages': return this.props.active;
      case 'grid': return this.commands.length ? this.commands.shift() : this.props.selected;
      default: return null;
    }
  }

  // Whether the control has more values to send, one with each event.
  moreValues() { return this.kind === 'grid' && this.commands.length > 0; }

  setActive(index) {
    this.props.active = index;
    this.children.forEach((page, i) => { page.root.hidden = i !== index || page.props.visible === false; });
    (this.tabButtons || []).forEach((b, i) => {
      b.classList.toggle('active', i === index);
      b.setAttribute('aria-selected', String(i === index));
      b.parentElement.hidden = this.children[i].props.visible === false;
    });
  }

  apply(changes) {
    Object.assign(this.props, changes);
    const p = this.props;
    const r = this.root;
    if ('visible' in changes) r.classList.toggle('d-none', p.visible === false);
    if ('enabled' in changes) {
      if ('disabled' in r) r.disabled = p.enabled === false;
      if (this.input) this.input.disabled = p.enabled === false;
      r.inert = p.enabled === false && !('disabled' in r);
    }
    if ('hint' in changes) r.title = p.hint || '';
    if ('color' in changes) r.style.backgroundColor = cssColor(p.color);
    if ('font' in changes) applyFont(r, p.font);
    if ('tabStop' in changes) {
      const target = this.input || r;
      if (p.tabStop === false) target.tabIndex = -1; else target.removeAttribute('tabindex');
    }
    if ('grow' in changes) {
      // A share of the free space beside its siblings, whatever its own width would be.
      r.style.flex = p.grow > 0 ? `${p.grow} 1 0` : '';
      r.style.minWidth = p.grow > 0 ? '0' : '';
    }
    if ('size' in changes) {
      for (let n = 1; n <= 6; n += 1) r.classList.remove(`v-size-${n}`);
      if (p.size >= 1 && p.size <= 6) r.classList.add(`v-size-${p.size}`);
    }
    switch (this.kind) {
      case 'form': case 'panel': case 'tab':
        if ('layout' in changes) {
          this.box.classList.remove('v-column', 'v-row', 'v-grid-layout', 'v-toolbar');
          this.box.classList.add({ row: 'v-row', grid: 'v-grid-layout', toolbar: 'v-toolbar' }[p.layout] || 'v-column');
        }
        if (this.legend && 'caption' in changes) this.legend.textContent = p.caption;
        if ('border' in changes) r.classList.toggle('border', Boolean(p.border));
        if ('scroll' in changes) this.box.classList.toggle('v-scroll', Boolean(p.scroll));
        if ('gridColumns' in changes) {
          const n = p.gridColumns > 0 ? p.gridColumns : 0;
          this.box.classList.toggle('v-cells', n > 0);
          this.box.style.gridTemplateColumns = n > 0 ? `repeat(${n}, minmax(0, 1fr))` : '';
        }
        break;
      case 'pages':
        if ('active' in changes) this.setActive(p.active);
        break;
      case 'label':
        if ('caption' in changes) r.textContent = p.caption;
        if ('bold' in changes) r.classList.toggle('fw-bold', Boolean(p.bold));
        if ('textStyle' in changes) {
          r.classList.remove('v-text-3d', 'v-text-shadow');
          if (p.textStyle === '3d') r.classList.add('v-text-3d');
          if (p.textStyle === 'shadow') r.classList.add('v-text-shadow');
        }
        if ('rectangle' in changes) r.classList.toggle('v-label-frame', Boolean(p.rectangle));
        if ('decorated' in changes) r.classList.toggle('v-r27-label', Boolean(p.decorated));
        if ('align' in changes) {
          r.classList.remove('v-align-left', 'v-align-center', 'v-align-right');
          if (['left', 'center', 'right'].includes(p.align)) r.classList.add(`v-align-${p.align}`);
        }
        break;
      case 'edit': case 'password': case 'memo':
        if ('text' in changes && r.value !== p.text) r.value = p.text;
        if ('readOnly' in changes) r.readOnly = Boolean(p.readOnly);
        if ('maxLength' in changes && p.maxLength > 0) r.maxLength = p.maxLength;
        if ('placeholder' in changes) r.placeholder = p.placeholder || '';
        if ('rows' in changes) r.rows = p.rows;
        if ('dataEntry' in changes) r.inputMode = p.dataEntry === 'integer' || p.dataEntry === 'digits' ? 'numeric' : (p.dataEntry === 'float' ? 'decimal' : 'text');
        if ('decorated' in changes) r.classList.toggle('v-r27-edit', Boolean(p.decorated));
        break;
      case 'check':
        if ('caption' in changes) this.caption.textContent = p.caption;
        if ('checked' in changes) this.input.checked = Boolean(p.checked);
        if ('readOnly' in changes) this.input.setAttribute('aria-readonly', String(Boolean(p.readOnly)));
        break;
      case 'combo':
        if ('items' in changes) {
          r.replaceChildren(...(p.items || []).map((item) => {
            const o = textEl('option');
            o.textContent = item;
            return o;
          }));
        }
        if ('items' in changes || 'index' in changes) r.selectedIndex = p.index;
        if ('readOnly' in changes) r.disabled = Boolean(p.readOnly) || p.enabled === false;
        if ('decorated' in changes) r.classList.toggle('v-r27-combo', Boolean(p.decorated));
        break;
      case 'button':
        if ('caption' in changes) this.captionEl.textContent = p.caption;
        // A button showing only a picture or a sign ("X") is named by its hint.
        if ('caption' in changes || 'hint' in changes) {
          if ([...(p.caption || '')].length <= 1 && p.hint) r.setAttribute('aria-label', p.hint);
          else r.removeAttribute('aria-label');
        }
        if ('picture' in changes) {
          const url = pictureUrl(p.picture);
          this.picture.hidden = !url;
          if (url) this.picture.src = url; else this.picture.removeAttribute('src');
        }
        if (!('picture' in p)) this.picture.hidden = true;
        if ('default' in changes || !r.classList.contains('btn-primary')) {
          r.classList.toggle('btn-primary', Boolean(p.default));
          r.classList.toggle('btn-outline-secondary', !p.default);
        }
        if ('pressed' in changes) {
          r.classList.toggle('active', Boolean(p.pressed));
          r.setAttribute('aria-pressed', String(Boolean(p.pressed)));
        }
        break;
      case 'image':
        if ('picture' in changes || 'stored' in changes) {
          const url = storedUrl(p.stored) || pictureUrl(p.picture);
          if (url) r.src = url; else r.removeAttribute('src');
        }
        if ('alt' in changes) r.alt = p.alt || '';
        break;
      case 'grid':
        if ('titleColor' in changes) this.head.style.backgroundColor = cssColor(p.titleColor);
        if ('titleFont' in changes) applyFont(this.head, p.titleFont);
        if ('cellColor' in changes) this.body.style.backgroundColor = cssColor(p.cellColor);
        if ('cellFontColor' in changes) this.body.style.color = cssColor(p.cellFontColor);
        if ('columns' in changes) this.drawGridHead();
        if ('rowCount' in changes || 'rowsVersion' in changes) this.resetRows();
        else if ('selected' in changes || 'locked' in changes || 'editable' in changes) this.drawRows();
        break;
      case 'upload':
        if ('caption' in changes) this.caption.textContent = p.caption;
        if ('texts' in changes) {
          const texts = p.texts || null;
          this.input.classList.toggle('visually-hidden', Boolean(texts));
          this.browse.hidden = !texts;
          this.status.hidden = !texts;
          if (texts) {
            this.browse.textContent = texts.browse || '';
            this.status.textContent = texts.noFile || '';
          }
        }
        if ('accept' in changes) this.input.accept = p.accept || '';
        if ('capture' in changes) {
          if (p.capture) this.input.setAttribute('capture', 'environment');
          else this.input.removeAttribute('capture');
        }
        break;
      case 'pdf':
        if ('file' in changes) {
          if (p.file) r.src = `/api/file/${encodeURIComponent(p.file)}`;
          else r.removeAttribute('src');
        }
        break;
      default:
    }
  }
}

export class FormView {
  constructor(node, actions) {
    this.id = node.id;
    this.actions = actions;
    this.byName = new Map();
    this.changed = new Set();
    this.fillsPage = Boolean(node.props.fillsPage);
    this.modal = Boolean(node.props.modal);
    // Where the focus was when the form opened: it goes back there when the form closes.
    this.returnFocus = document.activeElement;
    this.form = new Control(this, node);
    this.register(this.form);
    this.frame();
  }

  register(control) {
    const key = control.name.toLowerCase();
    if (!this.byName.has(key)) this.byName.set(key, control);
  }

  find(name) { return this.byName.get(String(name).toLowerCase()); }

  frame() {
    const p = this.form.props;
    this.form.root.dataset.form = String(this.id);
    if (this.fillsPage) {
      this.root = el('div', 'v-main-form');
      this.root.setAttribute('role', 'main');
      if (p.caption) this.root.setAttribute('aria-label', p.caption);
      this.root.append(this.form.root);
      return;
    }
    // A floating form: Bootstrap's modal look without its script.
    this.root = el('div', `v-window ${this.modal ? 'v-modal' : 'v-modeless'}`);
    const dialog = el('div', `modal-dialog modal-dialog-scrollable ${{ sm: 'modal-sm', lg: 'modal-lg', xl: 'modal-xl' }[p.formSize] || ''}`);
    const content = el('div', 'modal-content shadow');
    const header = el('div', 'modal-header py-2');
    this.title = textEl('h2', 'modal-title fs-6');
    this.title.id = `v${this.id}-title`;
    this.title.textContent = p.caption || '';
    const close = el('button', 'btn-close');
    close.type = 'button';
    close.setAttribute('aria-label', texts.close);
    close.title = texts.close;
    close.addEventListener('click', () => this.actions.sendEvent(this.id, '', 'close'));
    header.append(this.title, close);
    const body = el('div', 'modal-body');
    body.append(this.form.root);
    content.append(header, body);
    dialog.append(content);
    this.root.append(dialog);
    this.root.setAttribute('role', 'dialog');
    this.root.setAttribute('aria-labelledby', this.title.id);
    this.root.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        this.actions.sendEvent(this.id, '', 'close');
      } else if (e.key === 'Enter') {
        this.pressDefault(e);
      } else if (this.modal) {
        trapTab(e, this.root);
      }
    });
    if (this.modal) this.root.setAttribute('aria-modal', 'true');
    this.bringToFront();
  }

  // Enter presses the form's default button, except where Enter has a meaning of its own:
  // in a memo, on a button, or in an edit whose change Enter commits (a search box).
  pressDefault(e) {
    if (e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    const t = e.target;
    if (!t || t.tagName === 'TEXTAREA' || t.tagName === 'BUTTON' || t.tagName === 'SELECT') return;
    const owner = t.closest('[data-name]');
    const found = owner && this.find(owner.dataset.name);
    const control = found && found.root === owner ? found : null;
    const isEdit = control && (control.kind === 'edit' || control.kind === 'password');
    if (isEdit && control.live('change') && !control.props.changeWhenFull) return;
    const button = [...this.byName.values()].find((c) => c.kind === 'button' && c.props.default
      && c.root.isConnected && !c.root.disabled && c.root.offsetParent !== null);
    if (!button) return;
    e.preventDefault();
    // The edit's value goes with the click; its own change event would come too late.
    if (isEdit) control.reported = control.root.value;
    button.fire('click');
  }

  mount(parent) {
    parent.append(this.root);
    layersChanged();
    if (!this.fillsPage) this.focusFirst();
  }

  // A floating form takes the focus when it opens: its first field that takes typing, or
  // else its default button, or else whatever Tab would reach first.
  focusFirst() {
    const all = focusables(this.form.root);
    const field = all.find((x) => (x.tagName === 'INPUT' || x.tagName === 'TEXTAREA' || x.tagName === 'SELECT')
      && !x.readOnly && x.type !== 'file');
    const button = [...this.byName.values()].find((c) => c.kind === 'button' && c.props.default
      && all.includes(c.root));
    const target = field || button?.root || all[0];
    if (!target) return;
    if (focusAfterDialogs(target)) return;
    target.focus();
  }

  remove() {
    const active = document.activeElement;
    const hadFocus = !active || active === document.body || this.root.contains(active);
    this.root.remove();
    layersChanged();
    const back = this.returnFocus;
    if (hadFocus && back && back !== document.body && back.isConnected) {
      if (!focusAfterDialogs(back)) back.focus();
    }
  }

  bringToFront() {
    nextZ += 2;
    this.root.style.zIndex = String(nextZ);
  }

  fire(component, event, extra = {}) {
    this.actions.sendEvent(this.id, component, event, extra);
  }

  // Values changed since the last event, by control name.
  takeValues() {
    const values = {};
    const more = [];
    for (const c of this.changed) {
      if (c.root.isConnected) values[c.name] = c.value();
      if (c.moreValues()) more.push(c);
    }
    this.changed.clear();
    for (const c of more) this.changed.add(c);
    return values;
  }

  updateForm(props) {
    this.form.apply(props);
    if ('caption' in props && this.title) this.title.textContent = props.caption;
    if (this.fillsPage && 'caption' in props) this.root.setAttribute('aria-label', props.caption || '');
  }

  update(name, props) {
    const c = this.find(name);
    if (c) c.apply(props);
  }

  replace(name, node) {
    const old = this.find(name);
    if (!old) return;
    // Forget the old subtree's names, then draw the new one in its place.
    const forget = (c) => {
      if (this.byName.get(c.name.toLowerCase()) === c) this.byName.delete(c.name.toLowerCase());
      this.changed.delete(c);
      c.children.forEach(forget);
    };
    forget(old);
    const fresh = new Control(this, node);
    this.register(fresh);
    old.root.replaceWith(fresh.root);
    const parent = [...this.byName.values()].find((c) => c.children.includes(old));
    if (parent) parent.children[parent.children.indexOf(old)] = fresh;
    if (old === this.form) this.form = fresh;
  }

  focus(name) {
    const c = this.find(name);
    if (!c) return;
    const target = c.input || c.root;
    if (focusAfterDialogs(target)) return;
    target.focus();
    // As on the desktop: an edit given the focus has its text selected, ready to retype.
    if (typeof target.select === 'function' && target.type !== 'checkbox' && target.type !== 'file') target.select();
  }
}
