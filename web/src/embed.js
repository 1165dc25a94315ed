// embed.js, the script a course page includes to turn its code blocks of the language into
// embeds of the playground beside it (docs/embedding.md): each <pre><code
// class="language-stacktools"> (as Markdown writes a ```stacktools block) becomes an iframe
// of its program, with the options its data attributes give.
import { fragment } from './share.js';
import { embedquery, DEFAULT_VIEW, PANES } from './embedpage.js';

const LANGUAGE = 'stacktools'; // the language's name, as the editor extension has it

// The height of an embed: its source's lines and the panes' headings and buttons, within
// bounds; the whole machine needs more.
const LINE_PX = 18;
const heightof = (lines, view) => {
  const least = view.includes('machine') ? 560 : 280;
  return Math.max(least, Math.min(640, 150 + lines * LINE_PX));
};

// optionsof: the embed options of block pre (and its code element), read from their data
// attributes: data-input, data-step, data-view, data-readonly, data-run, data-theme,
// data-height (the code's own first, then the pre's).
function optionsof(pre, code) {
  const get = (k) => code.dataset[k] ?? pre.dataset[k];
  const flag = (k) => get(k) !== undefined && !['false', '0', 'no'].includes(get(k));
  const view = (get('view') ?? '').split(',').map((s) => s.trim()).filter((s) => Object.hasOwn(PANES, s));
  const step = Number(get('step') ?? 0);
  return {
    view: view.length ? view : DEFAULT_VIEW,
    readonly: flag('readonly'),
    run: flag('run'),
    theme: ['light', 'dark'].includes(get('theme')) ? get('theme') : 'auto',
    input: get('input') ?? '',
    step: Number.isSafeInteger(step) && step > 0 ? step : 0,
    height: Number(get('height')) > 0 ? Number(get('height')) : 0,
  };
}

// turn: every block of the language in doc made an embed of the page at address.
function turn(doc, address, language = LANGUAGE) {
  const blocks = [...doc.querySelectorAll(`pre > code.language-${CSS.escape(language)}, pre.language-${CSS.escape(language)}`)];
  blocks.forEach((el, i) => {
    const pre = el.tagName === 'PRE' ? el : el.parentElement;
    const code = el;
    let source = code.textContent;
    if (source !== '' && !source.endsWith('\n')) source += '\n';
    const o = optionsof(pre, code);
    const frame = doc.createElement('iframe');
    frame.src = address + embedquery(o) + fragment({ source, input: o.input, step: o.step });
    frame.title = `program ${i + 1} of this page in the playground`;
    frame.className = 'playground-embed';
    frame.loading = 'lazy';
    frame.style.cssText = `display: block; width: 100%; height: ${o.height || heightof(source.split('\n').length, o.view)}px; border: 1px solid #cdd4db; border-radius: 6px;`;
    pre.replaceWith(frame);
  });
}

// The page the embeds show lies beside this script (data-page on the script names another,
// as the one-file page); data-language on it names another language for the blocks.
const script = document.currentScript;
const address = new URL(script?.dataset.page ?? 'index.html', script?.src ?? location.href).href;
const go = () => turn(document, address, script?.dataset.language ?? LANGUAGE);
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', go);
else go();
