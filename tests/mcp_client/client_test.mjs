// The official MCP TypeScript client drives `tovek mcp` over stdio on the example project's
// manifest: the handshake, the tool catalogue, every tool with good and with bad arguments, ping.
// Usage: node client_test.mjs <tovek binary> <project dir>
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import {
  CallToolResultSchema,
  LATEST_PROTOCOL_VERSION,
  ListToolsResultSchema,
  McpError,
} from '@modelcontextprotocol/sdk/types.js';

const [binary, projectDir] = process.argv.slice(2);
let passed = 0;
let failed = 0;

async function check(name, body) {
  try {
    await body();
    passed += 1;
    console.log(`ok - ${name}`);
  } catch (e) {
    failed += 1;
    console.log(`not ok - ${name}\n${e && e.stack ? e.stack : e}`);
  }
}

const transport = new StdioClientTransport({
  command: binary,
  args: ['mcp', '--project-dir', projectDir, '--dialect', 'postgres'],
  stderr: 'pipe',
});
let banner = '';
transport.stderr.on('data', (chunk) => { banner += chunk; });

// What the client offers and what it is told, as they pass through the transport.
let offered;
let negotiated;
const send = transport.send.bind(transport);
transport.send = (message, options) => {
  if (message.method === 'initialize') offered = message.params.protocolVersion;
  return send(message, options);
};
transport.setProtocolVersion = (v) => { negotiated = v; };

const client = new Client({ name: 'tovek-mcp-client-test', version: '1.0.0' });
await client.connect(transport);

// The tool's value, checked by the client's own result schema, from both of its forms.
async function call(name, args) {
  const result = await client.callTool({ name, arguments: args }, CallToolResultSchema);
  CallToolResultSchema.parse(result);
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
  assert.equal(typeof result.isError, 'boolean');
  return result;
}

async function ok(name, args) {
  const result = await call(name, args);
  assert.equal(result.isError, false, JSON.stringify(result.structuredContent));
  return result.structuredContent;
}

async function fails(name, args, message) {
  const result = await call(name, args);
  assert.equal(result.isError, true);
  assert.deepEqual(result.structuredContent, { error: message });
  assert.equal(result.content[0].text, `{\n  "error": ${JSON.stringify(message)}\n}`);
}

await check('initialize: the client offers its latest version and gets 2025-06-18', async () => {
  assert.equal(offered, LATEST_PROTOCOL_VERSION);
  assert.equal(negotiated, '2025-06-18');
  assert.deepEqual(client.getServerVersion(), { name: 'tovek', version: '0.2.4-rc.2' });
  assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
});

await check('tools/list gives the six tools with their input schemas', async () => {
  const { tools } = await client.request({ method: 'tools/list', params: {} }, ListToolsResultSchema);
  assert.deepEqual(tools.map((t) => t.name), [
    'get_project_summary', 'list_nodes', 'find_nodes', 'get_lineage', 'get_impact', 'get_column_lineage',
  ]);
  const nodeTypes = ['model', 'source', 'seed', 'snapshot', 'test', 'exposure', 'semantic_model', 'metric',
    'saved_query'];
  const shape = (schema) => Object.fromEntries(Object.entries(schema.properties).map(([k, v]) => {
    assert.ok(v.description.length > 0, `${k} has a description`);
    const { description, ...rest } = v;
    return [k, rest];
  }));
  const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
  for (const t of tools) {
    assert.ok(t.description.length > 0);
    assert.equal(t.inputSchema.type, 'object');
    assert.equal(t.inputSchema.additionalProperties, false);
  }
  assert.deepEqual(shape(byName.get_project_summary.inputSchema), {});
  assert.equal(byName.get_project_summary.inputSchema.required, undefined);
  assert.deepEqual(shape(byName.list_nodes.inputSchema), {
    query: { type: 'string' },
    node_types: { type: 'array', items: { type: 'string', enum: nodeTypes } },
  });
  assert.equal(byName.list_nodes.inputSchema.required, undefined);
  assert.deepEqual(shape(byName.find_nodes.inputSchema), {
    names: { type: 'array', items: { type: 'string' }, minItems: 1 },
    node_types: { type: 'array', items: { type: 'string', enum: nodeTypes } },
  });
  assert.deepEqual(byName.find_nodes.inputSchema.required, ['names']);
  assert.deepEqual(shape(byName.get_lineage.inputSchema), {
    models: { type: 'array', items: { type: 'string' }, minItems: 1 },
    upstream_depth: { type: 'integer', minimum: 0, default: 1 },
    downstream_depth: { type: 'integer', minimum: 0, default: 1 },
  });
  assert.deepEqual(byName.get_lineage.inputSchema.required, ['models']);
  assert.deepEqual(shape(byName.get_impact.inputSchema), { model: { type: 'string' } });
  assert.deepEqual(byName.get_impact.inputSchema.required, ['model']);
  assert.deepEqual(shape(byName.get_column_lineage.inputSchema), {
    model: { type: 'string' },
    column: { type: 'string' },
    direction: { type: 'string', enum: ['upstream', 'downstream'] },
  });
  assert.deepEqual(byName.get_column_lineage.inputSchema.required, ['model', 'column', 'direction']);
});

await check('get_project_summary reports the example project', async () => {
  const s = await ok('get_project_summary', {});
  assert.equal(s.project_name, 'shop');
  assert.equal(s.source_mode, 'manifest');
  assert.equal(s.vars_count, 0);
  assert.equal(s.node_counts.model, 13);
  assert.equal(s.node_counts.source, 2);
  assert.equal(s.node_counts.total, 36);
  assert.equal(s.edge_count, 40);
  assert.equal(s.manifest_status.found, true);
  assert.equal(s.manifest_status.stale_file_count, s.manifest_status.stale_files.length);
});

await check('get_project_summary ignores arguments it does not know', async () => {
  const s = await ok('get_project_summary', { verbose: true, depth: -1 });
  assert.equal(s.project_name, 'shop');
});

await check('list_nodes filters by text and type, sorted by name', async () => {
  const r = await ok('list_nodes', { query: 'ORD', node_types: ['model'] });
  assert.deepEqual(r.nodes.map((n) => n.name),
    ['int_customer_orders', 'int_order_payments', 'order_items', 'orders', 'stg_orders']);
  assert.equal(r.count, 5);
  const orders = r.nodes.find((n) => n.name === 'orders');
  assert.deepEqual(orders, {
    description: 'One row per order, with what was paid.',
    file_path: 'models/marts/orders.sql',
    materialization: 'table',
    name: 'orders',
    node_type: 'model',
    tags: ['finance'],
    unique_id: 'model.orders',
  });
  const all = await ok('list_nodes', {});
  assert.equal(all.count, 36);
});

await check('find_nodes gives full records and the names it did not find', async () => {
  const r = await ok('find_nodes', { names: ['orders', 'nope', 'model.shop.orders'] });
  assert.equal(r.count, 2);
  assert.deepEqual(r.not_found, ['nope']);
  assert.deepEqual(r.nodes[0], r.nodes[1]);
  assert.equal(r.nodes[0].unique_id, 'model.orders');
  assert.match(r.nodes[0].compiled_sql, /select/i);
  assert.ok(r.nodes[0].columns.includes('order_id'));
  const src = await ok('find_nodes', { names: ['orders'], node_types: ['source'] });
  assert.deepEqual(src, { count: 0, nodes: [], not_found: ['orders'] });
});

await check('get_lineage gives the subgraph around a model', async () => {
  const only = await ok('get_lineage', { models: ['orders'], upstream_depth: 0, downstream_depth: 0 });
  assert.deepEqual(only.nodes.map((n) => n.unique_id), ['model.orders']);
  assert.deepEqual(only.edges, []);
  assert.deepEqual(only.not_found, []);
  assert.equal(only.nodes[0].label, 'orders');
  assert.equal('sql_content' in only.nodes[0], false);
  const near = await ok('get_lineage', { models: ['orders', 'missing'], downstream_depth: 0 });
  assert.deepEqual(near.not_found, ['missing']);
  assert.ok(near.edges.length > 0);
  for (const e of near.edges) assert.equal(e.target, 'model.orders');
  const sorted = [...near.edges].sort((a, b) => (a.source < b.source ? -1 : a.source > b.source ? 1 : 0));
  assert.deepEqual(near.edges, sorted);
});

await check('get_impact reports what depends on a model', async () => {
  const r = await ok('get_impact', { model: 'model.shop.stg_orders' });
  assert.equal(typeof r.source_model, 'string');
  assert.ok(r.impacted_nodes.some((n) => n.unique_id === 'model.orders'));
  for (const n of r.impacted_nodes) assert.ok(['low', 'medium', 'high', 'critical'].includes(n.severity));
  assert.ok(r.affected_models >= 1);
  assert.equal(typeof r.exposure_paths_truncated, 'boolean');
});

await check('get_column_lineage names the upstream columns a column comes from', async () => {
  // orders.order_id is stg_orders.order_id, which is raw_orders.id.
  const up = await ok('get_column_lineage', { model: 'orders', column: 'order_id', direction: 'upstream' });
  assert.deepEqual(up, {
    columns: [{
      column: 'order_id',
      sources: [{
        column: 'id',
        model_path: [['stg_orders', 'order_id', 'direct']],
        table: 'warehouse.analytics.raw_orders',
      }],
      transformation: 'direct',
    }],
    errors: [],
    model: 'orders',
    total_columns: 1,
    traced_columns: 1,
  });
  // Through an expression and the ephemeral model inlined as a CTE: daily_revenue.revenue sums
  // orders.amount, a coalesce over int_order_payments.total_paid, which sums stg_payments.amount,
  // a cast of raw_payments.amount.
  const deep = await ok('get_column_lineage', { model: 'daily_revenue', column: 'revenue', direction: 'upstream' });
  assert.deepEqual(deep.columns.map((c) => c.sources), [[{
    column: 'amount',
    model_path: [['orders', 'amount', 'expression'], ['int_order_payments', 'total_paid', 'aggregation'],
      ['stg_payments', 'amount', 'cast']],
    table: 'warehouse.analytics.raw_payments',
  }]]);
  // A typed name is matched as the dialect folds unquoted names: ORDER_ID is order_id here, a
  // name that folds to no output column is reported as typed.
  const folded = await ok('get_column_lineage', { model: 'orders', column: 'ORDER_ID', direction: 'upstream' });
  assert.deepEqual(folded.columns.map((c) => c.column), ['order_id']);
  const absent = await ok('get_column_lineage', { model: 'orders', column: 'ORDER_IDX', direction: 'upstream' });
  assert.deepEqual(absent.columns, []);
  assert.equal(absent.total_columns, 1);
  assert.deepEqual(absent.errors, [{ kind: 'column_not_found', what: "column 'ORDER_IDX': not found in model output" }]);
  const missing = await ok('get_column_lineage', { model: 'nope', column: 'x', direction: 'upstream' });
  assert.equal(missing.total_columns, 0);
  assert.deepEqual(missing.columns, []);
  assert.deepEqual(missing.errors.map((e) => e.kind), ['model_not_found']);
});

await check('get_column_lineage names the downstream columns computed from a column', async () => {
  const down = await ok('get_column_lineage', { model: 'stg_orders', column: 'order_id', direction: 'downstream' });
  assert.equal(down.model, 'stg_orders');
  assert.equal(down.column, 'order_id');
  assert.equal('errors' in down, false);
  assert.deepEqual(down.impacted_columns.map((c) => [c.unique_id, c.column, c.transformation]), [
    ['model.shop.customers.v1', 'order_count', 'direct'],
    ['model.shop.customers.v2', 'order_count', 'direct'],
    ['model.shop.int_customer_orders', 'order_count', 'aggregation'],
    ['model.shop.orders', 'order_id', 'direct'],
  ]);
  const v1 = down.impacted_columns[0];
  assert.deepEqual(v1.model_path, [['int_customer_orders', 'order_count', 'aggregation'], ['customers', 'order_count', 'direct']]);
  const none = await ok('get_column_lineage', { model: 'daily_revenue', column: 'revenue', direction: 'downstream' });
  assert.deepEqual(none, { column: 'revenue', impacted_columns: [], model: 'daily_revenue' });
});

await check('every tool reports bad arguments in its result, flagged as an error', async () => {
  await fails('list_nodes', { query: 5 }, "argument 'query' must be a string");
  await fails('list_nodes', { node_types: ['phantom'] }, "argument 'node_types' contains unknown value: 'phantom'");
  await fails('find_nodes', { names: [] }, "argument 'names' must contain at least one element");
  await fails('find_nodes', { names: 'orders' },
    "argument 'names' is required and must be a non-empty array of strings");
  await fails('get_lineage', { models: ['orders', 1] }, "argument 'models' must contain only strings");
  await fails('get_lineage', { models: ['orders'], upstream_depth: -1 },
    "argument 'upstream_depth' must be a non-negative integer");
  await fails('get_impact', {}, "argument 'model' is required and must be a string");
  await fails('get_impact', { model: 'no_such_model' }, 'model not found: no_such_model');
  await fails('get_column_lineage', { column: 'id', direction: 'upstream' },
    "argument 'model' is required and must be a string");
  await fails('get_column_lineage', { model: 'orders', column: 'id', direction: 'Upstream' },
    "direction must be 'upstream' or 'downstream'");
});

await check('an unknown tool is a JSON-RPC error', async () => {
  await assert.rejects(client.callTool({ name: 'List_Nodes', arguments: {} }),
    (e) => e instanceof McpError && e.code === -32602 && /unknown tool: List_Nodes/.test(e.message));
});

await check('ping', async () => {
  assert.deepEqual(await client.ping(), {});
});

await check('the banner is on standard error', async () => {
  for (let i = 0; i < 100 && !banner.includes('nodes:'); i += 1) await new Promise((r) => setTimeout(r, 50));
  assert.match(banner, /^tovek MCP server ready\n  project:  shop\n  manifest: .*manifest\.json\n  dialect:  postgresql\n  nodes:    13 models, /);
});

await client.close();
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
