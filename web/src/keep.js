// The learner's own programs, kept in the browser's local storage so that an example that
// replaces one is no loss: each editing session of a program that is not an example keeps
// its latest text, the newest first, KEEP_MAX of them.

export const KEEP_KEY = 'playground.kept';
export const KEEP_MAX = 8;

// kept: the kept programs, newest first, each { id, text, time } (time in ms since 1970);
// [] when the storage holds none or something unreadable.
export function kept(storage) {
  try {
    const list = JSON.parse(storage.getItem(KEEP_KEY) ?? '[]');
    return Array.isArray(list) ? list.filter((e) => e && typeof e.text === 'string' && Number.isFinite(e.id)) : [];
  } catch {
    return [];
  }
}

// keep: the text of session id kept as the newest; returns the list. A full storage keeps
// what it had.
export function keep(storage, id, text, time = Date.now()) {
  const list = [{ id, text, time }, ...kept(storage).filter((e) => e.id !== id)].slice(0, KEEP_MAX);
  try {
    storage.setItem(KEEP_KEY, JSON.stringify(list));
  } catch {
    // The quota or a storage the browser refuses: the program stays in the editor.
  }
  return list;
}

// label: how the list names a kept program: by its first comment line, or else by its functions
// (main last), and when it was kept.
export function label(entry, now = Date.now()) {
  const lines = entry.text.split('\n');
  const comment = lines.map((l) => /^\s*\/\/\s*(.*?)\s*$/.exec(l)?.[1]).find((c) => c);
  const funs = lines.map((l) => /^([A-Za-z_][A-Za-z0-9_]*)\s*\(/.exec(l)?.[1]).filter(Boolean);
  const named = [...funs.filter((f) => f !== 'main'), ...funs.filter((f) => f === 'main')];
  const first = comment ?? (named.length ? named.join(', ') : '(empty)');
  const d = new Date(entry.time);
  const pad = (n) => String(n).padStart(2, '0');
  const when = now - entry.time < 86400000 && new Date(now).getDate() === d.getDate()
    ? `${pad(d.getHours())}:${pad(d.getMinutes())}`
    : `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
  return `${first.length > 40 ? first.slice(0, 39) + '\u2026' : first} (${when})`;
}
