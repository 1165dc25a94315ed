// An embed's messages with its host: which it takes, how it reads them, and what the
// machine's snapshots tell the host.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { accepted, target, hostmessage, machinemessage } from '../../../web/src/hostport.js';

test("only the parent's messages of ours are taken, from the origin the link names when it names one", () => {
  const self = { name: 'embed' }, parent = { name: 'host' }, sibling = { name: 'other frame' };
  const m = (source, origin = 'https://course.org', data = { playground: 'run' }) => ({ source, origin, data });
  const cases = [
    [m(parent), parent, '', true],
    [m(parent), parent, 'https://course.org', true],
    [m(parent), parent, 'https://other.org', false],
    [m(sibling), parent, '', false],
    [m(self), parent, '', false],
    // A page opened alone is its own parent: nobody to answer.
    [m(self), self, '', false],
    [m(parent, 'null'), parent, '', true],
    [m(parent, 'https://course.org', 'run'), parent, '', false],
    [m(parent, 'https://course.org', null), parent, '', false],
    [m(parent, 'https://course.org', { type: 'run' }), parent, '', false],
    [m(parent, 'https://course.org', { playground: 7 }), parent, '', false],
  ];
  for (const [e, p, origin, want] of cases) assert.equal(accepted(e, p, self, origin), want, JSON.stringify([e.source.name, e.origin, e.data, p.name, origin]));
  assert.equal(target('https://course.org'), 'https://course.org');
  assert.equal(target('null'), '*');
  assert.equal(target(''), '*');
});

test('a host message read, or the reason it is refused', () => {
  const cases = [
    [{ playground: 'load', source: 'main()\n' }, { load: { source: 'main()\n', input: '', step: 0 } }],
    [{ playground: 'load', source: '', input: '1 2\n', step: 12 }, { load: { source: '', input: '1 2\n', step: 12 } }],
    [{ playground: 'load' }, { error: 'load needs a source, a string' }],
    [{ playground: 'load', source: 'x', input: 3 }, { error: 'the input of load is a string' }],
    [{ playground: 'load', source: 'x', step: -1 }, { error: 'the step of load is a whole number' }],
    [{ playground: 'load', source: 'x', step: 1.5 }, { error: 'the step of load is a whole number' }],
    [{ playground: 'run' }, { move: 'run' }],
    [{ playground: 'step' }, { move: 'step' }],
    [{ playground: 'backrun' }, { move: 'backrun' }],
    [{ playground: 'stop' }, { move: 'stop' }],
    [{ playground: 'fly' }, { error: 'no such message: fly' }],
  ];
  for (const [m, want] of cases) assert.deepEqual(hostmessage(m), want, JSON.stringify(m));
});

test("the machine's snapshots as the host hears of them", () => {
  assert.equal(machinemessage({ status: 'paused', reason: 'loaded', steps: 0 }, 3, 0), null);
  assert.equal(machinemessage({ status: 'loading', steps: 0 }, 0, 0), null);
  assert.deepEqual(machinemessage({ status: 'paused', reason: 'loaded', back: true, steps: 0 }, 3, 0), { playground: 'stop', line: 3, step: 0, reason: 'loaded' });
  assert.deepEqual(machinemessage({ status: 'paused', reason: 'break', steps: 40 }, 9, 0), { playground: 'stop', line: 9, step: 40, reason: 'break' });
  assert.deepEqual(machinemessage({ status: 'ended', steps: 77, error: '' }, 0, 0), { playground: 'end', status: 'ended', error: '', line: 0, step: 77 });
  assert.deepEqual(machinemessage({ status: 'failed', steps: 5, error: 'division by zero' }, 0, 3), { playground: 'end', status: 'failed', error: 'division by zero', line: 3, step: 5 });
});
