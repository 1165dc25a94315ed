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

const modules = {
  compile: { factory: compilemodule, wasm: load('compile.wasm') },
  positions: { factory: positionsmodule, wasm: load('positions.wasm') },
  grader: { factory: gradermodule, wasm: load('grader.wasm') },
};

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

// run: the module's main on SOURCE (bytes) saved as prog.src, with the further arguments
// ARGS; its exit status as the shell reports it (0..255), its standard output and error,
// prog.obj when the run wrote one and prog.map, as text, when it wrote that (-g). FILES
// (name to bytes or text) are written beside prog.src first.
export async function run(name, source, args = [], files = {}) {
  const m = modules[name];
  const wasm = await m.wasm;
  const out = bytesink();
  const err = bytesink();
  // An instance the browser cannot make (out of memory for its memory) rejects the run: the
  // module's own promise would wait for it for ever.
  let refuse;
  const refused = new Promise((_, no) => (refuse = no));
  const inst = await Promise.race([refused, m.factory({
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

// ready: resolves once both modules are compiled.
export const ready = Promise.all([modules.compile.wasm, modules.positions.wasm]);
