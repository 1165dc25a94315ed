// The page as an embed in another page (an <iframe>): the options its address's query holds
// ("?embed&view=source,output&readonly&run&theme=dark"), the page cut down to the panes they
// name, and the embed code the full page gives for its program.

// The panes an embed may show, by the names its view option gives them; output is the
// machine pane cut down to its buttons, the input and the output.
export const PANES = {
  source: 'source-pane', layout: 'layout-pane', trees: 'trees-pane', listing: 'listing-pane',
  object: 'object-pane', machine: 'machine-pane', output: 'machine-pane',
};
export const DEFAULT_VIEW = ['source', 'output'];
const THEMES = new Set(['light', 'dark', 'auto']);

// embedoptions: what the query SEARCH ("?embed&view=...") asks of the page: null for the
// full page, else { view (the pane names, in order, each once; output is dropped beside
// machine, which holds it), readonly, run (run at once on open), theme, origin (the host
// page's origin, '' when not given) }. An unknown pane or theme is left out: a link made by
// a later page still opens.
export function embedoptions(search) {
  const q = new URLSearchParams(search);
  if (!q.has('embed')) return null;
  const flag = (k) => q.has(k) && !['0', 'false', 'no'].includes(q.get(k));
  let view = [...new Set((q.get('view') ?? '').split(',').map((s) => s.trim()).filter((s) => Object.hasOwn(PANES, s)))];
  if (view.includes('machine')) view = view.filter((s) => s !== 'output');
  if (!view.length) view = [...DEFAULT_VIEW];
  const theme = THEMES.has(q.get('theme')) ? q.get('theme') : 'auto';
  let origin = '';
  try {
    if (q.get('origin')) origin = new URL(q.get('origin')).origin;
  } catch {
    // No origin: the embed answers the origin its host's messages come from.
  }
  return { view, readonly: flag('readonly'), run: flag('run'), theme, origin: origin === 'null' ? '' : origin };
}

// embedquery: the query for options { view, readonly, run, theme }, as embedoptions reads it.
export function embedquery({ view = DEFAULT_VIEW, readonly = false, run = false, theme = 'auto' } = {}) {
  let q = '?embed&view=' + view.join(',');
  if (readonly) q += '&readonly';
  if (run) q += '&run';
  if (theme !== 'auto') q += '&theme=' + theme;
  return q;
}

// pageaddress: the page's own address without its query and fragment.
export const pageaddress = (href) => href.split(/[?#]/, 1)[0];

// The embed code's size: a source and its output side by side in a column of text, or one
// above the other on a phone; the machine pane wants more height.
export const EMBED_HEIGHT = { small: 420, machine: 560 };

// embedcode: the <iframe> of the page at ADDRESS (its own, pageaddress) showing the link's
// fragment HASH with options (embedquery).
export function embedcode(address, hash, options = {}) {
  const view = options.view ?? DEFAULT_VIEW;
  const height = view.includes('machine') ? EMBED_HEIGHT.machine : EMBED_HEIGHT.small;
  const src = address + embedquery(options) + hash;
  const attr = (s) => s.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
  return `<iframe src="${attr(src)}" title="a program in the playground" width="100%" height="${height}" style="border: 1px solid #cdd4db; border-radius: 6px" loading="lazy"></iframe>`;
}

// settheme: the page's colours light or dark whatever the system's setting, or following it
// (auto). The dark colours are written once, in the style sheet's media rule for a dark
// setting: a chosen theme makes that rule apply always or never.
export function settheme(doc, theme) {
  if (theme === 'auto') return;
  for (const sheet of doc.styleSheets) {
    let rules;
    try {
      rules = sheet.cssRules;
    } catch {
      continue; // another origin's sheet
    }
    for (const r of rules) {
      if (r.media && /prefers-color-scheme:\s*dark/.test(r.media.mediaText)) r.media.mediaText = theme === 'dark' ? 'all' : 'not all';
    }
  }
  doc.documentElement.style.colorScheme = theme;
}

// setupembed: the page cut down to what options (embedoptions) show: the header and the
// examples gone, the panes named in their order, the machine pane's options and keys left
// out, the bar with the link to the full page; open(): that link's address, the embed's
// state as it stands.
export function setupembed(doc, options, open) {
  const root = doc.documentElement;
  root.classList.add('embed');
  settheme(doc, options.theme);
  const shown = new Set();
  options.view.forEach((name, i) => {
    const pane = doc.getElementById(PANES[name]);
    if (shown.has(pane)) return;
    shown.add(pane);
    pane.classList.add('shown');
    pane.style.order = String(i);
  });
  // The output alone: the machine pane without its stack, processes and globals.
  if (options.view.includes('output')) doc.getElementById('machine-pane').classList.add('outputonly');
  else if (options.view.includes('machine')) root.classList.add('wholemachine');
  root.dataset.view = options.view.join(',');
  // The compile's status goes to the bar, the header's being gone.
  const bar = doc.getElementById('embedbar');
  bar.prepend(doc.getElementById('status'));
  bar.hidden = false;
  if (options.readonly) {
    root.classList.add('readonly');
    doc.getElementById('input').readOnly = true;
  }
  // The link is made at the click, so that it holds the state of that moment.
  const a = doc.getElementById('openfull');
  const set = () => {
    a.href = open();
  };
  a.addEventListener('click', set);
  a.addEventListener('auxclick', set);
  a.addEventListener('contextmenu', set);
  a.addEventListener('focus', set);
  a.addEventListener('pointerenter', set);
}
