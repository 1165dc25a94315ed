// Runs the compiler's WebAssembly modules. The compiler's tables are static and an error
// ends its run, so every run gets a fresh instance of its module: the code is compiled
// once when the page opens, an instance with its own memory and files is made per run.
import compilemodule from 'wasm:compile';
import positionsmodule from 'wasm:positions';
import gradermodule from 'wasm:grader';

function load(name) {
  const response = fetch(name);
  return WebAssembly.compileStreaming(response).catch(async () =>
    // A server that does not say application/wasm: compile from the bytes.
    WebAssembly.compile(await (await fetch(name)).arrayBuffer()),
  );
}

// Each module's code is compiled when first asked for: the page needs the compiler and the
// positions entry point, the Check's worker the compiler and the grader.
const modules = {
  compile: { factory: compilemodule, file: 'compile.wasm', wasm: null },
  positions: { factory: positionsmodule, file: 'positions.wasm', wasm: null },
  grader: { factory: gradermodule, file: 'grader.wasm', wasm: null },
};
const wasmof = (name) => (modules[name].wasm ??= load(modules[name].file));

// Console bytes as the program writes them, one at a time.
function bytesink() {
  let buf = new Uint8Array(1 << 16);
  let len = 0;
  return {
    put(b) {
      if (b === null || b === undefined) return;
      if (len === buf.length) {
        const bigger = new Uint8Array(buf.length * 2);
        bigger.set(buf);
        buf = bigger;
      }
      buf[len++] = b & 255;
    },
    bytes: () => buf.slice(0, len),
  };
}

// A sink that hands each line to online as soon as its line break comes, and keeps none.
function linesink(online) {
  let line = bytesink();
  return {
    put(b) {
      if (b === null || b === undefined) return;
      if ((b & 255) !== 10) return line.put(b);
      online(line.bytes());
      line = bytesink();
    },
    bytes: () => new Uint8Array(0),
  };
}

// run: the module's main on SOURCE (bytes) saved as prog.src, with the further arguments
// ARGS; its exit status as the shell reports it (0..255), its standard output and error,
// prog.obj when the run wrote one and prog.map, as text, when it wrote that (-g). FILES
// (name to bytes or text) are written beside prog.src first. online(line), when given, is
// told each line of standard output (its bytes, the line break left out) as it is printed,
// and stdout is then empty.
export async function run(name, source, args = [], files = {}, online = null) {
  const m = modules[name];
  const wasm = await wasmof(name);
  const out = online ? linesink(online) : bytesink();
  const err = bytesink();
  // An instance the browser cannot make (out of memory for its memory) rejects the run: the
  // module's own promise would wait for it for ever.
  let refuse;
  const refused = new Promise((_, no) => (refuse = no));
  const inst = await Promise.race([refused, m.factory({
    // The module is given below: the glue need look for no file beside its script, which
    // has no folder in a worker started from a blob (the one-file page's).
    locateFile: (file) => file,
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm), refuse);
      return {};
    },
    stdout: out.put,
    stderr: err.put,
    print() {},
    printErr() {},
  })]);
  inst.FS.writeFile('/prog.src', source);
  for (const [file, bytes] of Object.entries(files)) inst.FS.writeFile('/' + file, bytes);
  inst.FS.chdir('/');
  const status = inst.callMain(['prog.src', ...args]) & 255;
  let object = null;
  let map = null;
  if (inst.FS.analyzePath('/prog.obj').exists) object = inst.FS.readFile('/prog.obj');
  if (inst.FS.analyzePath('/prog.map').exists) map = inst.FS.readFile('/prog.map', { encoding: 'utf8' });
  return { status, stdout: out.bytes(), stderr: err.bytes(), object, map };
}

// ready: resolves once the page's two modules are compiled.
export const ready = () => Promise.all([wasmof('compile'), wasmof('positions')]);
