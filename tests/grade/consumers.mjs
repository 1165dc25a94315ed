// stackgrade's reports read back by the programs that consume them: JSON by the schema the
// docs publish (Ajv), JUnit XML by a JUnit parser (junit2json), TAP 14 by a TAP parser
// (tap-parser) and TAP 13 by prove, results.json as the platform's fields, and the CSV table
// by a CSV parser (csv-parse); each against the verdicts of the JSON report and the scores
// the exercise's submissions must get.
// Usage: node --test consumers.mjs (in tests/grade, with STACKGRADE and ROOT set)
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import Ajv2020 from "ajv/dist/2020.js";
import { parse as junit } from "junit2json";
import { Parser as TapParser } from "tap-parser";
import { parse as csvparse } from "csv-parse/sync";

const grade = process.env.STACKGRADE;
const root = process.env.ROOT;
const work = mkdtempSync(join(tmpdir(), "grade-consumers-"));
process.on("exit", () => rmSync(work, { recursive: true, force: true }));

// The scores of the exercise's submissions (out of 10), as the golden reports give them.
const scores = {
  "stats/model.src": 10, "stats/offbyone.src": 2, "stats/endless.src": 8, "stats/divide.src": 0,
  "stats/nocompile.src": 0, "stats/spaces.src": 9, "stats/nonewline.src": 9, "stats/words.src": 1,
  "stats/small.src": 8, "stats/pairs.src": 5, "stats/flood.src": 0, "stats/bytes.src": 0, "stats/nothere.src": 0,
};
const subs = Object.keys(scores);

// run: stackgrade's standard output and exit status.
function run(...args) {
  const r = spawnSync(grade, args, { encoding: "utf8", maxBuffer: 1 << 28 });
  assert.equal(r.stderr, "", `stackgrade ${args.join(" ")} wrote on standard error`);
  return { out: r.stdout, status: r.status };
}

const json = {};
for (const view of ["student", "teacher"]) {
  const r = run("--format", "json", "--view", view, "stats/stats.cases", ...subs);
  assert.equal(r.status, 1);
  json[view] = JSON.parse(r.out);
}
// The verdicts of the JSON report: submission -> case -> status.
const verdicts = {};
for (const s of json.teacher.submissions) {
  verdicts[s.submission] = {};
  for (const c of s.cases) verdicts[s.submission][c.name] = c.status;
}
const failing = (sub) => Object.keys(verdicts[sub]).filter((c) => !["pass", "skip"].includes(verdicts[sub][c]));

test("the JSON report is valid by the published schema, in both views", () => {
  const schema = JSON.parse(readFileSync(join(root, "docs/stackgrade.schema.json"), "utf8"));
  const validate = new Ajv2020({ allErrors: true, strict: true }).compile(schema);
  for (const view of ["student", "teacher"]) {
    assert.ok(validate(json[view]), `${view}: ${JSON.stringify(validate.errors, null, 1)}`);
    assert.equal(json[view].view, view);
  }
  // The schema tells a wrong report from a right one.
  const wrong = structuredClone(json.teacher);
  wrong.submissions[0].cases[0].status = "passed";
  assert.equal(validate(wrong), false);
  delete wrong.submissions[0].cases[0].status;
  wrong.submissions[0].cases[0].status = "pass";
  wrong.submissions[0].score = "10";
  assert.equal(validate(wrong), false);
});

test("the JSON report's scores, and hidden cases in each view", () => {
  for (const s of json.student.submissions) {
    assert.equal(s.score, scores[s.submission], s.submission);
    assert.equal(s.max_score, 10);
    assert.equal(s.score, s.cases.reduce((n, c) => n + c.points, 0));
    for (const c of s.cases) {
      const hidden = c.name === "negative";
      assert.equal(c.hidden, hidden);
      assert.equal("input" in c, !hidden, `${s.submission} ${c.name} in the student view`);
      assert.equal("expected" in c && "actual" in c, !hidden);
    }
  }
  for (const s of json.teacher.submissions)
    for (const c of s.cases) assert.ok("input" in c && "expected" in c && "actual" in c);
  // A program that prints without end: stopped at a MiB, its first 64 KiB in the report.
  const flood = json.teacher.submissions.find((s) => s.submission === "stats/flood.src").cases;
  const stopped = flood.filter((c) => c.message.startsWith("it printed 1048576 bytes"));
  assert.equal(stopped.length, 6);
  for (const c of stopped) assert.equal(c.actual.length, 65536, c.name);
  const line = "all work and no play makes a program that never ends, again and again\n";
  assert.equal(stopped[0].actual, line.repeat(Math.ceil(65536 / line.length)).slice(0, 65536));
  const neg = json.teacher.submissions.find((s) => s.submission === "stats/offbyone.src").cases[2];
  assert.deepEqual([neg.name, neg.input, neg.expected, neg.actual], ["negative", "-5 3 0\n", "count 2\nsum -2\nmean -1\n", "count 1\nsum -5\nmean -5\n"]);
});

test("JUnit XML read by a JUnit parser", async () => {
  const r = run("--format", "junit", "stats/stats.cases", ...subs);
  assert.equal(r.status, 1);
  const x = await junit(r.out);
  assert.equal(x.testsuite.length, subs.length);
  let failures = 0, errors = 0, skipped = 0;
  for (const suite of x.testsuite) {
    const sub = suite.name;
    assert.equal(suite.tests, 8);
    const bad = suite.testcase.filter((c) => c.failure || c.error).map((c) => c.name);
    assert.deepEqual(bad, failing(sub), sub);
    for (const c of suite.testcase) {
      const v = verdicts[sub][c.name];
      assert.equal(!!c.failure, v === "fail", `${sub} ${c.name}`);
      assert.equal(!!c.error, ["error", "limit", "compile"].includes(v), `${sub} ${c.name}`);
      assert.equal(!!c.skipped, v === "skip", `${sub} ${c.name}`);
    }
    failures += suite.failures; errors += suite.errors; skipped += suite.skipped;
  }
  assert.deepEqual([x.tests, x.failures, x.errors, x.skipped], [subs.length * 8, failures, errors, skipped]);
});

// tap: what a TAP parser makes of a document.
function tap(text) {
  return new Promise((resolve) => {
    const p = new TapParser((results) => resolve(results));
    p.end(text);
  });
}

test("TAP version 14 read by a TAP parser", async () => {
  const r = run("--format", "tap", "stats/stats.cases", ...subs);
  assert.equal(r.status, 1);
  assert.match(r.out, /^TAP version 14\n/);
  const t = await tap(r.out);
  assert.equal(t.ok, false);
  assert.equal(t.count, subs.length * 8);
  assert.equal(t.plan.end, subs.length * 8);
  const want = subs.flatMap((s) => failing(s).map((c) => `${s}: ${c}`));
  assert.deepEqual(t.failures.map((f) => f.name), want);
  assert.equal(t.skip, subs.reduce((n, s) => n + Object.values(verdicts[s]).filter((v) => v === "skip").length, 0));
  // The YAML diagnostics of a failure, as the parser reads them.
  const three = t.failures.find((f) => f.name === "stats/offbyone.src: three");
  assert.equal(three.diag.status, "fail");
  assert.equal(three.diag.steps, 63);
  assert.match(three.diag.message, /^the output differs at line 1\n/);
  const model = await tap(run("--format", "tap", "stats/stats.cases", "stats/model.src").out);
  assert.equal(model.ok, true);
  assert.equal(model.pass, 8);
});

test("TAP version 13 read by prove: its verdict and the failing tests", () => {
  const file = join(work, "offbyone.t");
  writeFileSync(file, run("--format", "tap13", "stats/stats.cases", "stats/offbyone.src").out);
  const r = spawnSync("prove", ["-v", "-e", "cat", file], { encoding: "utf8" });
  assert.notEqual(r.status, 0);
  assert.match(r.stdout, /Result: FAIL/);
  // The failing numbers, and each failing name on its test line.
  const cases = json.teacher.submissions.find((s) => s.submission === "stats/offbyone.src").cases;
  const numbers = cases.map((c, i) => (["pass", "skip"].includes(c.status) ? 0 : i + 1)).filter((n) => n);
  assert.deepEqual(numbers, [2, 3, 4, 5, 7]);
  assert.match(r.stdout, /Failed tests:  2-5, 7\n/);
  for (const n of numbers) assert.match(r.stdout, new RegExp(`^not ok ${n} - stats/offbyone.src: ${cases[n - 1].name}$`, "m"));
  assert.match(r.stdout, /^ok 8 - stats\/offbyone.src: long2 # SKIP/m);
  const good = join(work, "model.t");
  writeFileSync(good, run("--format", "tap13", "stats/stats.cases", "stats/model.src").out);
  const g = spawnSync("prove", ["-e", "cat", good], { encoding: "utf8" });
  assert.equal(g.status, 0, g.stdout);
  assert.match(g.stdout, /Result: PASS/);
});

test("results.json with the platform's fields", () => {
  for (const sub of ["stats/endless.src", "stats/nocompile.src"]) {
    const r = run("--format", "gradescope", "stats/stats.cases", sub);
    assert.equal(r.status, 1);
    const x = JSON.parse(r.out);
    assert.equal(x.score, scores[sub]);
    assert.equal(x.tests.length, 8);
    assert.equal(x.score, x.tests.reduce((n, t) => n + t.score, 0));
    for (const t of x.tests) {
      assert.deepEqual(Object.keys(t).sort(), ["max_score", "name", "output", "score", "status", "visibility"]);
      assert.equal(t.status, verdicts[sub][t.name] === "pass" ? "passed" : "failed");
      assert.equal(t.visibility, "visible");
    }
    if (sub === "stats/nocompile.src") assert.match(x.output, /nocompile.src:6:16: error: a value is missing/);
  }
});

test("the CSV table read by a CSV parser", () => {
  const file = join(work, "scores.csv");
  const r = run("--csv", file, "stats/stats.cases", ...subs);
  assert.equal(r.status, 1);
  const rows = csvparse(readFileSync(file, "utf8"), { columns: true });
  assert.deepEqual(rows.map((x) => x.submission), subs);
  for (const x of rows) {
    assert.equal(Number(x.score), scores[x.submission]);
    assert.equal(x.max_score, "10");
    assert.deepEqual(x.failed ? x.failed.split(" ") : [], Object.keys(verdicts[x.submission]).filter((c) => verdicts[x.submission][c] !== "pass"));
  }
  // A submission's path with a comma and a quote comes back whole.
  const odd = join(work, 'a, "b".src');
  writeFileSync(odd, readFileSync("stats/model.src"));
  run("--csv", file, "stats/stats.cases", odd);
  assert.equal(csvparse(readFileSync(file, "utf8"), { columns: true })[0].submission, odd);
  // Nothing was written beside the submission.
  assert.deepEqual(readdirSync(work).filter((f) => /\.(obj|map)$/.test(f)), []);
});
