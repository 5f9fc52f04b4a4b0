// Drives the Node.js TDS driver tedious against a test server on behalf of a C++ test: logs in,
// runs the job's batches with execSqlBatch (optionally cancelling one after a pause), and prints
// one JSON object with what the driver reported. The test decides what is right.
//
//   node client.js '{"port": 1433, "user": "sa", "password": "", "steps": [{"sql": "SELECT 1"}]}'
//
// A step may carry "cancelAfterMs": the batch is cancelled that long after it was sent. The job
// may give "database", "tdsVersion" ("7_4" unless given) and "encrypt" (false unless given);
// with "ca", a PEM certificate, the driver verifies the server's certificate against it instead
// of trusting any.
'use strict';

const { Connection, Request } = require('tedious');

const job = JSON.parse(process.argv[2]);
const out = { login: { ok: false, infos: [], errors: [], databases: [] }, steps: [] };
let current = out.login;

function finish(code) {
  process.stdout.write(JSON.stringify(out) + '\n', () => process.exit(code));
}

// Never outlive the test that started us.
setTimeout(() => {
  out.timedOut = true;
  finish(2);
}, job.lifetimeMs || 60000).unref();

function message(token) {
  return { number: token.number, state: token.state, class: token.class, message: token.message };
}

function plain(value) {
  if (typeof value === 'bigint') return value.toString();
  if (value instanceof Date) return value.toISOString();
  if (Buffer.isBuffer(value)) return value.toString('hex');
  return value;
}

const connection = new Connection({
  server: '127.0.0.1',
  authentication: { type: 'default', options: { userName: job.user, password: job.password } },
  options: {
    port: job.port,
    database: job.database,
    encrypt: job.encrypt === undefined ? false : job.encrypt,
    trustServerCertificate: job.ca === undefined,
    cryptoCredentialsDetails: job.ca === undefined ? {} : { ca: job.ca },
    tdsVersion: job.tdsVersion || '7_4',
    connectTimeout: 15000,
    requestTimeout: 30000,
    cancelTimeout: 5000,
  },
});

connection.on('infoMessage', (token) => current.infos.push(message(token)));
connection.on('errorMessage', (token) => current.errors.push(message(token)));
connection.on('databaseChange', (name) => current.databases.push(name));
connection.on('error', (err) => {
  out.connectionError = String(err && err.message);
});

function runStep(index) {
  if (index >= job.steps.length) {
    connection.close();
    return;
  }
  const step = job.steps[index];
  const result = { sql: step.sql, infos: [], errors: [], databases: [], columns: [], rows: [] };
  out.steps.push(result);
  current = result;
  const request = new Request(step.sql, (err, rowCount) => {
    if (err) {
      result.error = { code: err.code, message: err.message, number: err.number };
    }
    result.rowCount = rowCount;
    setImmediate(() => runStep(index + 1));
  });
  request.on('columnMetadata', (columns) => {
    result.columns = columns.map((c) => ({ name: c.colName, type: c.type.name }));
  });
  request.on('row', (columns) => result.rows.push(columns.map((c) => plain(c.value))));
  connection.execSqlBatch(request);
  if (step.cancelAfterMs !== undefined) {
    setTimeout(() => connection.cancel(), step.cancelAfterMs);
  }
}

connection.on('end', () => finish(0));
connection.connect((err) => {
  if (err) {
    out.login.error = { code: err.code, message: err.message };
    return;
  }
  out.login.ok = true;
  out.login.tdsVersion = connection.config.options.tdsVersion;
  runStep(0);
});
