// The page's HTML template: every value escaped unless html`...` made it, and only its
// results let into an element.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { html, escape, sethtml, plural } from '../../../web/src/html.js';

test('values are escaped, in content and in attributes', () => {
  const name = `<b class="x">'&'</b>`;
  assert.equal(String(html`<td title="${name}">${name}</td>`),
    '<td title="&lt;b class=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/b&gt;">&lt;b class=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/b&gt;</td>');
  assert.equal(escape('a & b < c'), 'a &amp; b &lt; c');
  // Already escaped text is escaped again: the page shows what the text says.
  assert.equal(String(html`${'&amp;'}`), '&amp;amp;');
});

test('html`...` inside html`...` stays HTML, arrays join, nothing shows for null, undefined and false', () => {
  const rows = ['a<', 'b'].map((t) => html`<td>${t}</td>`);
  assert.equal(String(html`<tr>${rows}</tr>`), '<tr><td>a&lt;</td><td>b</td></tr>');
  assert.equal(String(html`<tr${false && html` class="cur"`}>${[null, undefined, 0, '', [1, [2]]]}</tr>`), '<tr>012</tr>');
  assert.equal(String(html`<tr${true && html` class="cur"`}>`), '<tr class="cur">');
  // Text joined from HTML pieces with + is plain text again, and is escaped as such.
  assert.equal(String(html`${html`<i>` + 'x'}`), '&lt;i&gt;x');
});

test('an element takes only what html`...` made', () => {
  const element = { innerHTML: '' };
  sethtml(element, html`<p>${'<script>'}</p>`);
  assert.equal(element.innerHTML, '<p>&lt;script&gt;</p>');
  assert.throws(() => sethtml(element, '<p>hi</p>'), TypeError);
  assert.throws(() => sethtml(element, ['<p>']), TypeError);
  assert.equal(element.innerHTML, '<p>&lt;script&gt;</p>');
});

test('plural', () => {
  assert.deepEqual([0, 1, 2].map((n) => plural(n, 'step')), ['0 steps', '1 step', '2 steps']);
});
