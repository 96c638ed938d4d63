// What the page itself says and how the focus moves between its layers.

// The session's texts for what the page shows on its own; the server sends them with the
// start of a session (until then, the page's own data attributes).
export const texts = {
  close: 'Close',
  fileTooLarge: 'The file is too large',
  startFailed: 'The session could not start',
  serverError: 'The server could not answer',
  foreignPage: 'The request does not belong to this page; reload it',
  connectionError: document.body?.dataset.connectionError || 'Connection Error',
  retrying: document.body?.dataset.retrying || 'Retrying...',
  pdf: 'PDF document',
};

export function setTexts(fromServer) {
  if (!fromServer || typeof fromServer !== 'object') return;
  for (const key of Object.keys(texts)) {
    if (typeof fromServer[key] === 'string') texts[key] = fromServer[key];
  }
}

const FOCUSABLE = 'input, select, textarea, button, [tabindex]';

// Controls Tab can reach inside a container, in document order.
export function focusables(container) {
  return [...container.querySelectorAll(FOCUSABLE)].filter((x) => !x.disabled
    && x.tabIndex >= 0 && !x.closest('[inert], [hidden], .d-none') && x.getClientRects().length > 0
    && !(x.type === 'file' && x.classList.contains('visually-hidden')));
}

// Tab and Shift+Tab go round inside a modal layer instead of leaving it.
export function trapTab(e, container) {
  if (e.key !== 'Tab' || e.altKey || e.ctrlKey || e.metaKey) return;
  const all = focusables(container);
  if (!all.length) { e.preventDefault(); return; }
  const at = all.indexOf(document.activeElement);
  if (e.shiftKey && (at <= 0)) {
    e.preventDefault();
    all[all.length - 1].focus();
  } else if (!e.shiftKey && (at === -1 || at === all.length - 1)) {
    e.preventDefault();
    all[0].focus();
  }
}
