// DuckDB names the output columns of the queries of its own test suite.
//
//   node oracle.mjs <suite dir> <out file> [--every N] [--jobs N] [--only path...]
//
// Runs each sqllogictest file of the suite (sorted by path; with --every N, the first of each N;
// with --only, the files given; --jobs at once, 2 by default) in a fresh database: the statements that set up its tables and
// views run in order, and each query the comparison can judge is made into a temporary view,
// whose columns DuckDB lists. A query is judged when DuckDB 1.5 accepts it and it reads nothing
// but the file's own tables and views, its CTEs and VALUES lists; it is marked "unnamed" when an
// item whose name reaches its output is not named as written (a column, an alias, a star), but
// by its text. DuckDB's own parse decides both, so the set of judged queries does not depend on
// the parser under test.
//
// Writes JSON lines: {"file"} when a file starts; {"schema"} with the database's relations
// before the first query that sees them; {"line","sql","columns"[,"unnamed"]} per judged query;
// a last {"summary"} with the counts of what was judged and left out, and why.
import { DuckDBInstance, StatementType } from '@duckdb/node-api';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fork } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const scriptPath = fileURLToPath(import.meta.url);

const [suiteArg, outFile, ...rest] = process.argv.slice(2);
if (!suiteArg || !outFile) {
  console.error('usage: node oracle.mjs <suite dir> <out file> [--every N] [--jobs N] [--only path...]');
  process.exit(2);
}
// Absolute: workers change their working folder.
const suiteDir = path.resolve(suiteArg);
let every = 1;
let jobs = 2;
let only = null;
let worker = false;  // a worker process of the parent, running files in workerRoot
let workerRoot = '';
for (let i = 0; i < rest.length; ++i) {
  if (rest[i] === '--every') every = Number(rest[++i]);
  else if (rest[i] === '--jobs') jobs = Number(rest[++i]);
  else if (rest[i] === '--worker') { worker = true; workerRoot = rest[++i]; }
  else if (rest[i] === '--only') { only = rest.slice(i + 1); break; }
  else {
    console.error(`oracle: unknown argument '${rest[i]}'`);
    process.exit(2);
  }
}

// ---- The suite's files --------------------------------------------------------------------

function listTests(dir) {
  const out = [];
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.name.endsWith('.test')) out.push(path.relative(dir, p));
    }
  };
  walk(dir);
  // Byte order, as the C++ side sorts, whatever the locale.
  return out.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

// ---- sqllogictest records -----------------------------------------------------------------

// Groups of foreach values that the runner spells out itself.
const kIntegral = ['tinyint', 'smallint', 'integer', 'bigint', 'hugeint', 'utinyint', 'usmallint',
  'uinteger', 'ubigint', 'uhugeint'];
const kForeachGroups = {
  '<integral>': kIntegral,
  '<signed>': ['tinyint', 'smallint', 'integer', 'bigint', 'hugeint'],
  '<unsigned>': ['utinyint', 'usmallint', 'uinteger', 'ubigint', 'uhugeint'],
  '<numeric>': [...kIntegral, 'float', 'double'],
  '<compression>': ['none', 'uncompressed', 'rle', 'bitpacking', 'dictionary', 'fsst', 'alp',
    'alprd'],
};

// The records of a file, loops and foreach blocks unrolled: {kind, line, sql, conn} for
// statements and queries, {kind: 'directive', words} for the runner's other lines.
function parseRecords(text) {
  const lines = text.split(/\r?\n/);
  const records = [];
  let i = 0;
  while (i < lines.length) {
    const raw = lines[i];
    const line = raw.trim();
    if (line === '' || line.startsWith('#')) { ++i; continue; }
    const words = line.split(/\s+/);
    const head = words[0];
    const start = i + 1;  // 1-based line of the record's header
    if (head === 'statement' || head === 'query') {
      ++i;
      const sql = [];
      while (i < lines.length && lines[i].trim() !== '' && lines[i].trim() !== '----') sql.push(lines[i++]);
      // The expected result or message, up to a blank line.
      if (i < lines.length && lines[i].trim() === '----') {
        ++i;
        // A query's results may hold blank lines only in the runner's multi-line form; the
        // suite ends them at the first blank line.
        while (i < lines.length && lines[i].trim() !== '') ++i;
      }
      const expect = head === 'query' ? 'query' : (words[1] || 'ok');
      // `statement ok con1`, `query I rowsort con1`: a named connection, the last word when it
      // is none of the sort modes or labels the runner knows.
      let conn = null;
      if (head === 'statement' && words.length > 2) conn = words[2];
      if (head === 'query' && words.length > 2) {
        const last = words[words.length - 1];
        if (/^con\w*$/.test(last)) conn = last;
      }
      records.push({ kind: head, expect, line: start, sql: sql.join('\n'), conn });
      continue;
    }
    records.push({ kind: 'directive', line: start, words });
    ++i;
  }
  return unroll(records);
}

function substitute(records, name, value) {
  const pattern = new RegExp(`\\$\\{${name}\\}|\\{${name}\\}`, 'g');
  return records.map((r) => (r.kind === 'directive'
    ? { ...r, words: r.words.map((w) => w.replace(pattern, value)) }
    : { ...r, sql: r.sql.replace(pattern, value) }));
}

// Loops are unrolled as the runner runs them; every pass but the first is marked `repeat`, as
// its queries are the first pass's with other values.
function unroll(records) {
  const out = [];
  let i = 0;
  while (i < records.length) {
    const r = records[i];
    const head = r.kind === 'directive' ? r.words[0] : '';
    if (!['loop', 'concurrentloop', 'foreach', 'concurrentforeach'].includes(head)) {
      out.push(r);
      ++i;
      continue;
    }
    let depth = 1;
    let j = i + 1;
    for (; j < records.length; ++j) {
      const w = records[j].kind === 'directive' ? records[j].words[0] : '';
      if (['loop', 'concurrentloop', 'foreach', 'concurrentforeach'].includes(w)) ++depth;
      if (w === 'endloop' && --depth === 0) break;
    }
    const body = unroll(records.slice(i + 1, j));
    const name = r.words[1];
    let values = [];
    if (head.endsWith('loop')) {
      for (let v = Number(r.words[2]); v < Number(r.words[3]); ++v) values.push(String(v));
    } else {
      for (const w of r.words.slice(2)) values.push(...(kForeachGroups[w] || [w]));
    }
    values.forEach((v, n) => {
      for (const b of substitute(body, name, v)) out.push(n === 0 ? b : { ...b, repeat: true });
    });
    i = j + 1;
  }
  return out;
}

// ---- What DuckDB's parse tells of a query -------------------------------------------------

function isObject(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }

// Every node of the parse tree, depth first, with no recursion on the tree's depth.
function* nodes(root) {
  const stack = [root];
  while (stack.length) {
    const v = stack.pop();
    if (Array.isArray(v)) { for (const x of v) stack.push(x); continue; }
    if (!isObject(v)) continue;
    yield v;
    for (const k of Object.keys(v)) stack.push(v[k]);
  }
}

const kReadsNothing = new Set(['EMPTY', 'EXPRESSION_LIST']);
const kStructural = new Set(['JOIN', 'SUBQUERY', 'PIVOT']);

// Why the query reads something else than the file's relations, its CTEs and VALUES lists; null
// when it does not. `relations` are the database's, lower-cased "catalog.schema.name".
function readsOutside(tree, relations) {
  const cteNames = new Set();
  for (const n of nodes(tree)) {
    if (isObject(n.cte_map)) for (const e of n.cte_map.map || []) cteNames.add(e.key.toLowerCase());
  }
  const names = new Set();
  for (const r of relations) {
    const [cat, sch, name] = r;
    names.add(name);
    names.add(`${sch}.${name}`);
    names.add(`${cat}.${name}`);
    names.add(`${cat}.${sch}.${name}`);
  }
  for (const n of nodes(tree)) {
    if (typeof n.type !== 'string' || !('alias' in n) || !('sample' in n)) continue;  // a FROM item
    if (n.type === 'BASE_TABLE') {
      const parts = [n.catalog_name, n.schema_name, n.table_name].filter((p) => p !== '').map((p) => p.toLowerCase());
      const written = parts.join('.');
      if (parts.length === 1 && cteNames.has(written)) continue;
      if (!names.has(written)) return 'reads a relation that is none of the tables and views DuckDB 1.5 holds then';
    } else if (!kReadsNothing.has(n.type) && !kStructural.has(n.type)) {
      return 'reads a table function or another query\'s result';
    }
  }
  return null;
}

// Whether every item whose name reaches the output is named: a column, an alias, a star (not
// COLUMNS(...)). A star passes the names of what it reads, so the queries a star reads (derived
// tables, CTEs) are held to the same rule.
function namedOutput(root, ctes) {
  const stack = [[root, ctes]];
  let steps = 0;
  while (stack.length) {
    if (++steps > 100000) return false;
    const [node, env] = stack.pop();
    if (!isObject(node)) return false;
    let scope = env;
    if (isObject(node.cte_map) && node.cte_map.map && node.cte_map.map.length) {
      scope = new Map(env);
      for (const e of node.cte_map.map) scope.set(e.key.toLowerCase(), e.value);
    }
    if (node.type === 'SET_OPERATION_NODE' || node.type === 'RECURSIVE_CTE_NODE') {
      // A set operation is named by its first branch, one BY NAME by every branch.
      stack.push([node.left, scope]);
      if (node.setop_type === 'UNION_BY_NAME') stack.push([node.right, scope]);
      continue;
    }
    if (node.type === 'CTE_NODE') { stack.push([node.child, scope]); continue; }
    if (node.type !== 'SELECT_NODE') return false;
    const starOver = [];
    for (const item of node.select_list) {
      if (item.alias) continue;
      if (item.class === 'COLUMN_REF') continue;
      if (item.class === 'STAR' && !item.columns && !item.expr) { starOver.push(item.relation_name.toLowerCase()); continue; }
      return false;
    }
    if (!starOver.length) continue;
    // The FROM items the stars read, and the queries behind them.
    const items = [];
    const from = [node.from_table];
    while (from.length) {
      const f = from.pop();
      if (!isObject(f)) continue;
      if (f.type === 'JOIN') { from.push(f.left, f.right); continue; }
      items.push(f);
    }
    for (const f of items) {
      const name = (f.alias || f.table_name || '').toLowerCase();
      if (!starOver.includes('') && !starOver.includes(name)) continue;
      if (f.type === 'SUBQUERY') stack.push([f.subquery.node, scope]);
      else if (f.type === 'BASE_TABLE' && !f.schema_name && !f.catalog_name && scope.has(f.table_name.toLowerCase()))
        stack.push([scope.get(f.table_name.toLowerCase()).query.node, scope]);
      else if (f.type === 'PIVOT') return false;  // its columns come from its values, not names
    }
  }
  return true;
}

// ---- Running a file -----------------------------------------------------------------------

// Extensions built into the package's DuckDB; a file that requires another is skipped, as the
// runner skips it. Nothing is ever installed.
const kBuiltIn = new Set(['parquet', 'json', 'icu', 'autocomplete', 'core_functions']);
// The runner's other requirements that this build meets.
const kMet = new Set(['skip_reload', 'noforcestorage', 'no_alternative_verify', 'notwindows',
  'no_latest_storage', 'no_extension_autoloading', 'no_vector_verification', 'no_force_storage',
  '64bit', 'notmingw', 'vacuum_rebuild_indexes']);

function requirementMet(words) {
  const what = words[1];
  if (kBuiltIn.has(what) || kMet.has(what)) return true;
  if (what === 'vector_size') return Number(words[2]) <= 2048;
  return false;
}

async function openDatabase(file, workDir) {
  const instance = await DuckDBInstance.create(file, {
    threads: '1',
    memory_limit: '1GB',
    autoinstall_known_extensions: 'false',
    autoload_known_extensions: 'false',
    extension_directory: path.join(workDir, 'extensions'),
    temp_directory: path.join(workDir, 'spill'),
  });
  return instance;
}

class FileRun {
  constructor(workDir) {
    this.workDir = workDir;
    this.instance = null;
    this.connections = new Map();
    this.dbFile = ':memory:';
  }

  async open(file) {
    await this.close();
    this.dbFile = file;
    this.instance = await openDatabase(file, this.workDir);
    this.connections.set(null, await this.instance.connect());
  }

  async close() {
    for (const c of this.connections.values()) c.closeSync();
    this.connections.clear();
    if (this.instance) this.instance.closeSync();
    this.instance = null;
  }

  async connection(name) {
    if (!this.connections.has(name)) this.connections.set(name, await this.instance.connect());
    return this.connections.get(name);
  }
}

function expandPaths(sql, workDir) {
  return sql.replaceAll('__TEST_DIR__', workDir).replaceAll('{TEST_DIR}', workDir)
    .replaceAll('{TEMP_DIR}', workDir).replaceAll('{TEMP_DIR_ABSOLUTE}', workDir)
    .replaceAll('{DATA_DIR}', path.join(workDir, 'absent-data'))
    .replaceAll('{BUILD_DIRECTORY}', path.join(workDir, 'absent-build'));
}

async function rows(conn, sql) {
  return (await conn.runAndReadAll(sql)).getRows();
}

const kViewName = '__tovek_oracle_view';

function quoted(name) { return `"${name.replaceAll('"', '""')}"`; }

// The relations a query sees, with their columns in order: a table's as the catalog lists them,
// a view's as a query over it binds them now (a view made by `SELECT *` takes the columns its
// relations have when it is read, not those they had when it was made; one that no longer binds
// is no relation to read).
async function relationsOf(conn) {
  const listed = await rows(conn, `select database_name, schema_name, table_name,
      list(column_name order by column_index)
    from duckdb_columns() where not internal and table_name <> '${kViewName}'
    group by all order by database_name, schema_name, table_name`);
  const views = new Set((await rows(conn, `select database_name, schema_name, view_name
    from duckdb_views() where not internal`)).map((r) => r.join('.')));
  const out = [];
  for (const [c, s, t, cols] of listed) {
    let columns = cols.items ?? cols;
    if (views.has(`${c}.${s}.${t}`)) {
      try {
        columns = (await conn.runAndReadAll(
          `select * from ${quoted(c)}.${quoted(s)}.${quoted(t)} limit 0`)).columnNames();
      } catch {
        continue;
      }
    }
    out.push([c, s, t, columns]);
  }
  return out;
}

const counts = {};
function leftOut(reason) { counts[reason] = (counts[reason] || 0) + 1; }

async function runFile(rel, records, out, workDir) {
  const run = new FileRun(workDir);
  await run.open(':memory:');
  out.push(JSON.stringify({ file: rel }));
  let lastSchema = '';
  let skipping = false;
  const kindOfLine = new Map();
  // The database's relations as each connection saw them at its last query (each sees its own
  // transaction's); forgotten once a statement may have changed them.
  const relations = new Map();
  try {
    for (const r of records) {
      if (r.kind === 'directive') {
        const w = r.words;
        if (w[0] === 'require' && !requirementMet(w)) { leftOut('file requires what this build lacks'); return; }
        if (w[0] === 'require-env') { leftOut('file requires what this build lacks'); return; }
        if (w[0] === 'mode' && w[1] === 'skip') skipping = true;
        if (w[0] === 'mode' && w[1] === 'unskip') skipping = false;
        if (w[0] === 'load') {
          const file = w[1] ? expandPaths(w[1], workDir) : ':memory:';
          await run.open(file);
          relations.clear();
        }
        if ((w[0] === 'restart' || w[0] === 'reconnect') && run.dbFile !== ':memory:') {
          await run.open(run.dbFile);
          relations.clear();
        }
        if (w[0] === 'halt') return;
        continue;
      }
      if (skipping) continue;
      const conn = await run.connection(r.conn);
      const sql = expandPaths(r.sql, workDir);
      if (r.expect === 'error') continue;  // meant to fail: nothing it does is kept
      // A loop's later passes repeat its first with other values: a query is judged once and a
      // statement that only touches data is not run again.
      const known = kindOfLine.get(r.line);
      if (known === 'query' || known === 'data') continue;
      const tree = await parseTree(conn, sql);
      if (!tree) {
        const dataOnly = await setUp(conn, sql);
        if (dataOnly) kindOfLine.set(r.line, 'data');
        else relations.clear();
        continue;
      }
      kindOfLine.set(r.line, 'query');
      if (r.repeat) continue;
      if (!relations.has(r.conn)) relations.set(r.conn, await relationsOf(conn));
      const seen = relations.get(r.conn);
      const lowered = seen.map(([c, s, t]) => [c.toLowerCase(), s.toLowerCase(), t.toLowerCase()]);
      const outside = readsOutside(tree, lowered);
      if (outside) { leftOut(outside); continue; }
      // A query with items DuckDB names by their text is judged apart, by the names dialects
      // give such items.
      const unnamed = !namedOutput(tree.node, new Map());
      let columns;
      try {
        await conn.run(`create or replace temp view ${kViewName} as ${sql}`);
        columns = (await conn.runAndReadAll(`select * from ${kViewName} limit 0`)).columnNames();
        await conn.run(`drop view ${kViewName}`);
      } catch {
        leftOut('DuckDB 1.5 refuses it');
        continue;
      }
      const [[database, schema]] = await rows(conn, 'select current_database(), current_schema()');
      const snapshot = JSON.stringify({ schema: seen, database, default_schema: schema });
      if (snapshot !== lastSchema) { out.push(snapshot); lastSchema = snapshot; }
      out.push(JSON.stringify(unnamed ? { line: r.line, sql, columns, unnamed } : { line: r.line, sql, columns }));
      leftOut(unnamed ? 'judged, with items named by their text' : 'judged');
    }
  } finally {
    await run.close();
  }
}

// What a statement does to the data alone (inserting, copying, checkpointing, explaining)
// changes no relation's columns, so it is not run: many of the suite's files are about data and
// its storage, which would cost minutes and tell nothing here. Everything else runs, in order:
// CREATE, ALTER, DROP, ATTACH, USE, SET, transactions (a rolled-back CREATE leaves nothing).
const kDataOnly = new Set([
  StatementType.INSERT, StatementType.UPDATE, StatementType.EXPLAIN, StatementType.DELETE,
  StatementType.COPY, StatementType.ANALYZE, StatementType.EXPORT, StatementType.VACUUM,
  StatementType.CALL, StatementType.MERGE_INTO,
]);

// A statement DuckDB 1.5 refuses is left out, and so are those after it in the same record.
// True when every statement of the record only touches data.
async function setUp(conn, sql) {
  let dataOnly = true;
  try {
    const extracted = await conn.extractStatements(sql);
    for (let i = 0; i < extracted.count; ++i) {
      const prepared = await extracted.prepare(i);
      if (kDataOnly.has(prepared.statementType)) continue;
      dataOnly = false;
      await prepared.run();
    }
  } catch {
    // Refused: what it would have done is unknown, and so is whether it touched data alone.
    return false;
  }
  return dataOnly;
}

// The single SELECT the record holds, as DuckDB parses it; null for anything else.
async function parseTree(conn, sql) {
  let parsed;
  try {
    const [[text]] = await rows(conn, `select json_serialize_sql('${sql.replaceAll("'", "''")}')`);
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (parsed.error || parsed.statements.length !== 1) return null;
  return parsed.statements[0];
}

// ---- Main ----------------------------------------------------------------------------------

// The files run in worker processes, one file at a time each: DuckDB may abort the whole
// process on a file (a fatal error during a checkpoint, say), or never finish one; then the
// parent leaves that file out and carries on in a new worker. Each file runs in a folder of its
// own under the parent's, which the parent removes at the end.
const kFileTimeoutMs = 120000;

async function workerMain(workRoot) {
  process.on('message', async (rel) => {
    const workDir = fs.mkdtempSync(path.join(workRoot, 'f'));
    // A relative path the file's SQL writes to (ATTACH 'x.db') lands in its own folder.
    process.chdir(workDir);
    const out = [];
    for (const k of Object.keys(counts)) delete counts[k];
    try {
      const records = parseRecords(fs.readFileSync(path.join(suiteDir, rel), 'utf8'));
      await runFile(rel, records, out, workDir);
    } catch {
      leftOut('the runner failed on the file');
    }
    process.chdir(workRoot);
    fs.rmSync(workDir, { recursive: true, force: true });
    process.send({ rel, lines: out, counts: { ...counts } });
  });
}

async function parentMain() {
  const files = only ?? listTests(suiteDir).filter((_, n) => n % every === 0);
  const workRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'tovek-duckdb-oracle-'));
  const results = new Map();
  let next = 0;
  const worker = () => new Promise((resolve) => {
    let child = null;
    let current = null;
    let timer = null;
    const start = () => {
      child = fork(scriptPath, [suiteDir, outFile, '--worker', workRoot],
        { stdio: ['ignore', 'ignore', 'ignore', 'ipc'] });
      child.on('message', (m) => {
        clearTimeout(timer);
        results.set(m.rel, m);
        current = null;
        feed();
      });
      child.on('exit', () => {
        clearTimeout(timer);
        if (current !== null) {
          results.set(current, { rel: current, lines: [JSON.stringify({ file: current })],
            counts: { [lost]: 1 } });
          current = null;
          if (next < files.length) { start(); feed(); return; }
        }
        resolve();
      });
    };
    let lost = '';
    const feed = () => {
      if (next >= files.length) { child.disconnect(); return; }
      current = files[next++];
      lost = 'DuckDB 1.5 aborts on the file';
      timer = setTimeout(() => { lost = 'DuckDB 1.5 does not finish the file'; child.kill('SIGKILL'); },
        kFileTimeoutMs);
      child.send(current);
    };
    start();
    feed();
  });
  try {
    await Promise.all(Array.from({ length: Math.min(jobs, files.length || 1) }, worker));
  } finally {
    fs.rmSync(workRoot, { recursive: true, force: true });
  }
  const out = [];
  const total = {};
  for (const rel of files) {
    const r = results.get(rel);
    out.push(...r.lines);
    for (const [k, v] of Object.entries(r.counts)) total[k] = (total[k] || 0) + v;
  }
  out.push(JSON.stringify({ summary: total, files: files.length }));
  fs.writeFileSync(outFile, out.join('\n') + '\n');
}

if (worker) await workerMain(workerRoot);
else await parentMain();
