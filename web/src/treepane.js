// The trees pane: each function's dump and its picture, which fits the pane when drawn, zooms
// (the buttons, or Ctrl and the wheel) and pans (dragging it, or its scroll bars), and whose
// nodes fold their subtrees away and back by a click, or Enter on the focused node.
import { html, sethtml } from './html.js';
import { parsetree, treesvg, dumphtml } from './tree.js';
import { addpane, grown } from './highlight.js';

const ZOOM_STEP = 1.25;
const ZOOM_MIN = 0.05;
const ZOOM_MAX = 4;
const FIT_HEIGHT_MIN = 140; // a picture fits in at least this height, whatever the pane's
// The labels are drawn 12px high (tree.js); a fitted picture is never scaled below the page's
// smallest text (10.5px, style.css): one that cannot fit at that size scrolls.
export const LABEL_PX = 12;
export const TEXT_MIN_PX = 10.5;
const FIT_MIN = TEXT_MIN_PX / LABEL_PX;

// The trees of the latest compile: { root, text, folded, zoom (null: fit), svg size, opts,
// element, drawn }. A tree's picture, and its dump's boxes as items of the highlight, are
// made once the tree comes near the pane's sight (or the highlight asks for its nodes):
// until then the dump is its text alone. A long program's trees would be most of the
// page's elements.
let trees = [];
let pane = null;
let room = { width: 0, height: 0 }; // the pane's inside, read once per drawing of the pane
let changed = () => {};
let sight = null; // the IntersectionObserver that draws the trees coming near

// measure: the room the pictures fit in, read when the pane is drawn or resized (not once
// per picture, each read of a size laying out the whole page anew).
function measure() {
  room = { width: Math.max(60, pane.clientWidth - 24), height: Math.max(FIT_HEIGHT_MIN, pane.clientHeight - 70) };
}

const NEAR_PX = 100; // a tree this near the pane's sight is drawn before it comes in
const TREES_AT_ONCE = 32; // trees made in one task: a long program's rest in later ones

// showtrees: the dumps of a compile drawn into box; opts(text) gives the options of a
// tree's picture and dump (name, extra: tree.js; lines: [lo, hi], the source lines its
// nodes' spans reach), ondraw is told when a picture was drawn anew by a fold (a zoom
// leaves the boxes as they are). The first TREES_AT_ONCE trees at once; the rest by the
// function returned, TREES_AT_ONCE after each await still() (a pacer, html.js), which
// resolves to whether all were made.
export function showtrees(box, dumps, opts, ondraw, still = () => true) {
  pane = box;
  changed = ondraw;
  measure();
  sight?.disconnect();
  sight = new IntersectionObserver((seen) => {
    let drew = false;
    for (const e of seen) {
      const t = e.isIntersecting && trees.find((x) => x.element === e.target);
      if (!t || t.drawn) continue;
      show(t);
      drew = true;
    }
    if (drew) grown('trees');
  }, { root: box, rootMargin: `${NEAR_PX}px 0px` });
  trees = [];
  box.replaceChildren();
  const add = (i) => {
    const made = dumps.slice(i, i + TREES_AT_ONCE).map(maketree(opts));
    trees.push(...made);
    box.append(...made.map((t) => t.element));
    for (const t of made) sight.observe(t.element);
  };
  add(0);
  return async () => {
    for (let i = TREES_AT_ONCE; i < dumps.length; i += TREES_AT_ONCE) {
      if (!(await still())) return false;
      add(i);
    }
    return true;
  };
}

// maketree: a tree's element, its dump's text and the place of its picture.
function maketree(opts) {
  return (text) => {
    const o = opts(text);
    const t = { text, root: undefined, folded: new Set(), zoom: null, w: 0, h: 0, opts: o, drawn: false };
    const div = document.createElement('div');
    div.className = 'tree';
    const name = /^\(fun (\S+) /.exec(text)?.[1] ?? '';
    sethtml(div, html`<div class="treebar"><span class="fname">${name}</span><span class="zoom">
<button type="button" data-zoom="out" title="smaller" aria-label="smaller picture of ${name}">\u2212</button><button type="button" data-zoom="fit" title="fit the pane">fit</button><button type="button" data-zoom="in" title="larger" aria-label="larger picture of ${name}">+</button></span></div>
<pre class="dump">${text}</pre><div class="picture"></div>`);
    t.element = div;
    return t;
  };
}

// show: tree t's dump's boxes and its picture made.
function show(t) {
  sight.unobserve(t.element);
  sethtml(t.element.querySelector('.dump'), dumphtml(t.text, t.opts));
  draw(t);
}

function draw(t) {
  t.drawn = true;
  t.root ??= parsetree(t.text);
  const picture = t.element.querySelector('.picture');
  if (!t.root) {
    picture.replaceChildren();
    return;
  }
  sethtml(picture, treesvg(t.root, { ...t.opts, folded: t.folded }));
  const svg = picture.firstElementChild;
  t.w = Number(svg.getAttribute('width'));
  t.h = Number(svg.getAttribute('height'));
  size(t);
}

// fill: the trees whose nodes may be items of lines lo to hi made; whether any was.
function fill(lo, hi) {
  let made = false;
  for (const t of trees) {
    const l = t.opts.lines;
    if (t.drawn || !l || l[1] < lo || hi < l[0]) continue;
    show(t);
    made = true;
  }
  return made;
}

// fitscale: the scale at which the picture fits the pane's width and height, or at which its
// labels are as small as the page's smallest text when it is too big for that.
function fitscale(t) {
  return Math.max(FIT_MIN, Math.min(1, room.width / t.w, room.height / t.h));
}

function size(t) {
  const svg = t.element.querySelector('.picture svg');
  if (!svg) return;
  const scale = t.zoom ?? fitscale(t);
  svg.style.width = `${Math.round(t.w * scale)}px`;
  svg.style.height = `${Math.round(t.h * scale)}px`;
  t.element.dataset.scale = scale.toFixed(3);
}

// refit: the pictures that fit the pane fitted again, once its size has changed.
export function refit() {
  if (!pane) return;
  measure();
  for (const t of trees) if (t.zoom === null) size(t);
}

const treeof = (el) => trees.find((t) => t.element.contains(el));

// zoom: the picture of t scaled by f (0 to fit), keeping the point at (cx, cy) of its
// box where it is.
function zoom(t, f, cx, cy) {
  const box = t.element.querySelector('.picture');
  const old = t.zoom ?? fitscale(t);
  t.zoom = f === 0 ? null : Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, old * f));
  const x = (box.scrollLeft + cx) / old;
  const y = (box.scrollTop + cy) / old;
  size(t);
  const now = t.zoom ?? fitscale(t);
  box.scrollLeft = x * now - cx;
  box.scrollTop = y * now - cy;
}

// fold: node id of t folded or unfolded; the focus stays on it.
function fold(t, id) {
  if (t.folded.has(id)) t.folded.delete(id);
  else t.folded.add(id);
  draw(t);
  changed();
  t.element.querySelector(`.picture [data-box="${id}"]`)?.focus();
}

// setup: the pane's part of the highlight, and its zoom, pan and fold.
export function setup(box) {
  addpane('trees', box, box, fill);
  box.addEventListener('click', (e) => {
    const b = e.target.closest('button[data-zoom]');
    const t = b && treeof(b);
    if (!t) return;
    const pic = t.element.querySelector('.picture');
    const how = b.dataset.zoom;
    zoom(t, how === 'in' ? ZOOM_STEP : how === 'out' ? 1 / ZOOM_STEP : 0, pic.clientWidth / 2, pic.clientHeight / 2);
  });
  box.addEventListener('wheel', (e) => {
    if (!e.ctrlKey) return;
    const pic = e.target.closest('.picture');
    const t = pic && treeof(pic);
    if (!t) return;
    e.preventDefault();
    const r = pic.getBoundingClientRect();
    zoom(t, e.deltaY < 0 ? ZOOM_STEP : 1 / ZOOM_STEP, e.clientX - r.left, e.clientY - r.top);
  }, { passive: false });
  // A drag pans the picture; a press and release in place on a node folds it.
  let drag = null;
  box.addEventListener('pointerdown', (e) => {
    const pic = e.target.closest('.picture');
    if (!pic || e.button !== 0) return;
    drag = { pic, x: e.clientX, y: e.clientY, left: pic.scrollLeft, top: pic.scrollTop, moved: false, node: e.target.closest('[data-box]') };
  });
  box.addEventListener('pointermove', (e) => {
    if (!drag) return;
    const dx = e.clientX - drag.x;
    const dy = e.clientY - drag.y;
    if (!drag.moved && Math.abs(dx) + Math.abs(dy) < 4) return;
    if (!drag.moved) drag.pic.setPointerCapture(e.pointerId);
    drag.moved = true;
    drag.pic.classList.add('panning');
    drag.pic.scrollLeft = drag.left - dx;
    drag.pic.scrollTop = drag.top - dy;
  });
  const end = () => {
    if (!drag) return;
    const d = drag;
    drag = null;
    d.pic.classList.remove('panning');
    const t = treeof(d.pic);
    if (!d.moved && d.node && t && d.node.hasAttribute('aria-expanded')) fold(t, Number(d.node.dataset.box));
  };
  box.addEventListener('pointerup', end);
  box.addEventListener('pointercancel', () => {
    drag = null;
  });
  box.addEventListener('keydown', (e) => {
    const node = e.target.closest?.('.picture [data-box][aria-expanded]');
    if (!node || (e.key !== 'Enter' && e.key !== ' ')) return;
    e.preventDefault();
    fold(treeof(node), Number(node.dataset.box));
  });
  new ResizeObserver(refit).observe(box);
}
