// The machine pane's state of one load of the program (newrun), made afresh at every load,
// and the steps that read the option fields, take in the worker's output and trace, and word
// the status line; machinepane.js puts them on the screen.
import { plural } from './html.js';
import { rows } from './tail.js';

// readoptions: the option fields (their text, and whether trace is checked) as the command
// line's options; error names a bad field with the command line's own words.
export function readoptions(fields) {
  const limit = fields.limit.trim();
  const slice = fields.slice.trim();
  if (limit !== '' && !/^\d{1,15}$/.test(limit)) return { error: `--max-steps needs a number, not ${limit}` };
  if (slice !== '' && (!/^\d{1,10}$/.test(slice) || Number(slice) < 1 || Number(slice) > 2147483647))
    return { error: `--slice needs a number of instructions from 1 to 2147483647, not ${slice}` };
  return {
    limit: limit === '' ? null : Number(limit),
    slice: slice === '' ? null : Number(slice),
    trace: fields.trace,
    input: fields.input,
    ...(fields.check === undefined ? {} : { check: fields.check }),
  };
}

// newrun: a load made with options (null: no load, the compile failed or the machine was
// restarted). state is the latest snapshot, or null before any; pending counts the runs and
// steps asked for and not yet reported.
export function newrun(options = null) {
  return {
    options: JSON.stringify(options), // to tell when the fields changed since the load
    state: options ? { status: 'loading', steps: 0 } : null,
    pending: 0,
    output: new Uint8Array(0), // the latest bytes of output the worker sent
    outputcut: 0, // bytes printed before them
    final: false, // the run is over: a character cut short at the end shows as such
  };
}

// mustreload: whether a run or step with options must load the program again first: it has
// ended or failed (or was never loaded), or it has not begun and the options changed.
export function mustreload(run, options) {
  const s = run.state;
  if (!s || !['paused', 'loading'].includes(s.status)) return true;
  return s.steps === 0 && !options.error && JSON.stringify(options) !== run.options;
}

// takeio: what a report (a worker message) changes of the output and the trace, as the texts
// to show: output and outputnote (the heading's note when earlier bytes are not shown),
// trace and tracenote. Each is there only when it changed; the worker sends the whole tail
// of each (tail.js), so what is shown depends on nothing but the run's bytes and lines.
export function takeio(run, m) {
  const shown = {};
  const final = m.type === 'state' && (m.status === 'ended' || m.status === 'failed');
  if (m.output || final !== run.final) {
    if (m.output) {
      run.output = m.output;
      run.outputcut = m.outputcut;
    }
    run.final = final;
    // A character's bytes cut by a pause show once the rest of them come.
    shown.output = new TextDecoder().decode(run.output, { stream: !final });
    const total = run.outputcut + run.output.length;
    shown.outputnote = run.outputcut ? `the last ${run.output.length} of ${total} bytes` : '';
  }
  if (m.trace !== null && m.trace !== undefined) {
    const lines = rows(m.trace);
    const total = lines + m.tracecut;
    shown.trace = m.trace;
    shown.tracenote = m.tracecut ? `the last ${lines} of ${total} lines` : plural(total, 'line');
  }
  return shown;
}

// statusline: the status line of snapshot s, as { text, cls } (the class: ok, running or
// failed); pending: runs or steps still going; line: where the next word comes from in the
// source ("line 9"), '' where it comes from none.
export function statusline(s, pending, line = '') {
  if (s.status === 'unloaded') return { text: 'not loaded', cls: 'failed' };
  const steps = plural(s.steps, 'step');
  if (pending) return { text: `running \u00b7 ${steps}`, cls: 'running' };
  if (s.status === 'ended') return { text: `ended \u00b7 ${steps}`, cls: 'ok' };
  if (s.status === 'failed') return { text: `failed \u00b7 ${steps}`, cls: 'failed' };
  const where = (line ? `${line} \u00b7 ` : '') + `pc ${s.pc} ${s.instr}` + (s.procs.length > 1 ? ` in process ${s.number}` : '');
  const text = {
    loaded: `ready: ${where}`,
    step: `paused: ${where} \u00b7 ${steps}`,
    break: `at a breakpoint: ${where} \u00b7 ${steps}`,
    stop: `stopped: ${where} \u00b7 ${steps}`,
  };
  return { text: text[s.reason] ?? text.step, cls: 'ok' };
}
