// Test certificates for the endpoint emulator, made fresh for every run with the
// `openssl` command line so that nothing secret or long-lived sits in the repository.
//
// makeTestCerts() writes into a new temporary folder:
//   ca.pem / ca.key          a test certificate authority (what clients trust via SSL_CERT_FILE)
//   server.pem / server.key  a server certificate signed by that CA
//   untrusted.pem / untrusted.key
//                            a self-signed server certificate NOT issued by the CA, with the same
//                            names, so a client that trusts only the CA must refuse it
// Both server certificates carry SAN = DNS:localhost, IP:127.0.0.1, IP:::1.

import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

const SERVER_EXTENSIONS = [
  'basicConstraints = critical, CA:FALSE',
  'keyUsage = critical, digitalSignature, keyEncipherment',
  'extendedKeyUsage = serverAuth',
  'subjectAltName = DNS:localhost, IP:127.0.0.1, IP:::1',
  'subjectKeyIdentifier = hash',
  'authorityKeyIdentifier = keyid, issuer',
  '',
].join('\n');

// P-256 keys: quick to generate, and accepted by every TLS stack the tests use.
const KEY_ARGS = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];

async function openssl(dir, args) {
  try {
    await run('openssl', args, { cwd: dir });
  } catch (err) {
    throw new Error(`openssl ${args[0]} failed: ${err.stderr || err.message}`);
  }
}

/**
 * Creates the test CA and the two server certificates in a fresh temporary folder.
 * Returns { dir, caFile, ca, trusted: {key, cert}, untrusted: {key, cert} } where the
 * key/cert members are PEM strings, and `remove()` which deletes the folder.
 */
export async function makeTestCerts() {
  const dir = await mkdtemp(join(tmpdir(), 'harlox-emu-certs-'));
  try {
    await writeFile(join(dir, 'server.ext'), SERVER_EXTENSIONS);

    await openssl(dir, [
      'req', '-x509', ...KEY_ARGS, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '7',
      '-subj', '/CN=harlox-browser test CA',
      '-addext', 'basicConstraints = critical, CA:TRUE',
      '-addext', 'keyUsage = critical, keyCertSign, cRLSign',
    ]);

    await openssl(dir, [
      'req', ...KEY_ARGS, '-keyout', 'server.key', '-out', 'server.csr',
      '-subj', '/CN=localhost',
    ]);
    await openssl(dir, [
      'x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key',
      '-CAcreateserial', '-out', 'server.pem', '-days', '7', '-extfile', 'server.ext',
    ]);

    // Self-signed, so its issuer is itself and no chain leads to the test CA.
    await openssl(dir, [
      'req', '-x509', ...KEY_ARGS, '-keyout', 'untrusted.key', '-out', 'untrusted.pem',
      '-days', '7', '-subj', '/CN=localhost',
      '-addext', 'subjectAltName = DNS:localhost, IP:127.0.0.1, IP:::1',
      '-addext', 'extendedKeyUsage = serverAuth',
    ]);

    const read = (name) => readFile(join(dir, name), 'utf8');
    const [ca, key, cert, ukey, ucert] = await Promise.all(
      ['ca.pem', 'server.key', 'server.pem', 'untrusted.key', 'untrusted.pem'].map(read));
    return {
      dir,
      caFile: join(dir, 'ca.pem'),
      ca,
      trusted: { key, cert },
      untrusted: { key: ukey, cert: ucert },
      remove: () => rm(dir, { recursive: true, force: true }),
    };
  } catch (err) {
    await rm(dir, { recursive: true, force: true });
    throw err;
  }
}
