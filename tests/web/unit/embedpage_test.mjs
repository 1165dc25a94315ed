// The embed's options read from its address's query, written back, and the embed code.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { embedoptions, embedquery, embedcode, pageaddress, DEFAULT_VIEW } from '../../../web/src/embedpage.js';

test('the query of an embed reads as its options; the full page has none', () => {
  const cases = [
    ['', null],
    ['?view=source', null],
    ['?embed', { view: DEFAULT_VIEW, readonly: false, run: false, theme: 'auto', origin: '' }],
    ['?embed&view=trees,source,trees&readonly&run&theme=dark', { view: ['trees', 'source'], readonly: true, run: true, theme: 'dark', origin: '' }],
    // Unknown panes and themes left out; output goes beside the whole machine, which holds it.
    ['?embed&view=source,nosuch,output,machine&theme=pink', { view: ['source', 'machine'], readonly: false, run: false, theme: 'auto', origin: '' }],
    ['?embed&view=nosuch&readonly=0&run=false', { view: DEFAULT_VIEW, readonly: false, run: false, theme: 'auto', origin: '' }],
    ['?embed&origin=https://course.example.org/notes/week1.html', { view: DEFAULT_VIEW, readonly: false, run: false, theme: 'auto', origin: 'https://course.example.org' }],
    ['?embed&origin=not a url', { view: DEFAULT_VIEW, readonly: false, run: false, theme: 'auto', origin: '' }],
    ['?embed&origin=file:///home/x.html', { view: DEFAULT_VIEW, readonly: false, run: false, theme: 'auto', origin: '' }],
  ];
  for (const [q, want] of cases) assert.deepEqual(embedoptions(q), want, q);
  for (const o of [{ view: ['layout', 'object'], readonly: true, run: false, theme: 'light' }, { view: DEFAULT_VIEW, readonly: false, run: true, theme: 'auto' }])
    assert.deepEqual(embedoptions(embedquery(o)), { ...o, origin: '' });
});

test('the embed code is an iframe of the page with the options and the fragment, its attribute escaped', () => {
  const code = embedcode('https://x.org/play/index.html', '#src=YQ&in=Yg', { view: ['source', 'machine'] });
  assert.equal(code, '<iframe src="https://x.org/play/index.html?embed&amp;view=source,machine#src=YQ&amp;in=Yg" title="a program in the playground" width="100%" height="560" style="border: 1px solid #cdd4db; border-radius: 6px" loading="lazy"></iframe>');
  assert.match(embedcode('file:///a/"b".html', '#z=q'), /^<iframe src="file:\/\/\/a\/&quot;b&quot;.html\?embed&amp;view=source,output#z=q" [^>]* height="420" /);
  assert.equal(pageaddress('http://h/p/index.html?embed&view=a#src=x?y'), 'http://h/p/index.html');
});
