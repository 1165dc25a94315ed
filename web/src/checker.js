// The exercise's Web Worker: Check's compile of the editor's program and its grading
// against the exercise's cases (the grader module, web/grader.cpp), away from the page so
// that a long case leaves the page answering; each line of the grader's report goes to the
// page as it is printed. A check runs to its end: the page ends the worker to stop one.
import { run } from './runner.js';

const decoder = new TextDecoder();

// A message { id, source (bytes), cases (text) }: the check, each grader line sent on as
// { id, line } (the line's JSON), then { id, done: true }, or { id, refused } with the
// grader's error when it cannot check the exercise.
onmessage = async (e) => {
  const { id, source, cases } = e.data;
  try {
    await check(id, source, cases);
  } catch (err) {
    // The modules could not be had, or one aborted: said, not left waiting.
    postMessage({ id, refused: String(err?.message ?? err) });
  }
};

async function check(id, source, cases) {
  const c = await run('compile', source, ['-g', '-W']);
  // A program that does not compile fails every case with the compiler's error, as
  // stackgrade's report says it.
  const [args, files] = c.status === 0
    ? [['cases', 'prog.obj'], { cases, 'prog.obj': c.object, 'prog.map': c.map }]
    : [['cases', '--failed', String(c.status), 'compile.out', 'compile.err'], { cases, 'compile.out': c.stdout, 'compile.err': c.stderr }];
  const g = await run('grader', source, args, files, (line) => postMessage({ id, line: JSON.parse(decoder.decode(line)) }));
  if (g.status !== 0) postMessage({ id, refused: decoder.decode(g.stderr).trim() });
  else postMessage({ id, done: true });
}
