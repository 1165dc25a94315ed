// The machine pane's state of one load of the program (newrun), made afresh at every load,
// and the steps that read the option fields, take in the worker's output and trace, and word
// the status line; machine.js puts them on the screen.
import { plural } from './html.js';

export const OUTPUT_KEEP = 1000000; // characters of output shown; earlier ones are dropped
export const TRACE_KEEP = 20000; // trace lines shown, the latest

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
    decoder: new TextDecoder(),
    output: '',
    outputcut: false,
    trace: [],
    tracelines: 0,
  };
}

// mustreload: whether a run or step with options must load the program again first: it has
// ended or failed (or was never loaded), or it has not begun and the options changed.
export function mustreload(run, options) {
  const s = run.state;
  if (!s || !['paused', 'loading'].includes(s.status)) return true;
  return s.steps === 0 && !options.error && JSON.stringify(options) !== run.options;
}

// takeio: the output and trace of a report (a worker message) added to the run's, keeping the
// latest OUTPUT_KEEP characters (once there are twice as many) and TRACE_KEEP lines. Returns
// the texts to show of what changed: output, trace (the lines) and tracecount (its heading).
export function takeio(run, m) {
  const shown = {};
  if (m.output?.length) {
    run.output += run.decoder.decode(m.output, { stream: true });
    if (run.output.length > 2 * OUTPUT_KEEP) {
      run.output = run.output.slice(-OUTPUT_KEEP);
      run.outputcut = true;
    }
    shown.output = (run.outputcut ? '\u2026\n' : '') + run.output;
  }
  if (m.trace?.length || m.tracecut) {
    run.tracelines += m.trace.length + m.tracecut;
    run.trace = run.trace.concat(m.trace);
    if (run.trace.length > TRACE_KEEP) run.trace = run.trace.slice(-TRACE_KEEP);
    shown.trace = run.trace.length ? run.trace.join('\n') + '\n' : '';
    shown.tracecount = run.trace.length < run.tracelines
      ? `the last ${run.trace.length} of ${run.tracelines} lines` : plural(run.tracelines, 'line');
  }
  return shown;
}

// statusline: the status line of snapshot s, as { text, cls } (the class: ok, running or
// failed); pending: runs or steps still going.
export function statusline(s, pending) {
  if (s.status === 'unloaded') return { text: 'not loaded', cls: 'failed' };
  const steps = plural(s.steps, 'step');
  if (pending) return { text: `running \u00b7 ${steps}`, cls: 'running' };
  if (s.status === 'ended') return { text: `ended \u00b7 ${steps}`, cls: 'ok' };
  if (s.status === 'failed') return { text: `failed \u00b7 ${steps}`, cls: 'failed' };
  const where = `pc ${s.pc} ${s.instr}` + (s.procs.length > 1 ? ` in process ${s.number}` : '');
  const text = {
    loaded: `ready: ${where}`,
    step: `paused: ${where} \u00b7 ${steps}`,
    break: `at the breakpoint: ${where} \u00b7 ${steps}`,
    stop: `stopped: ${where} \u00b7 ${steps}`,
  };
  return { text: text[s.reason] ?? text.step, cls: 'ok' };
}
