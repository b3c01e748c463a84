// Drives the real harlox-browser binary over standard input and output, line by line.

import { spawn } from 'node:child_process';
import { once } from 'node:events';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

export const binary =
  process.env.HARLOX_BINARY ?? path.resolve(here, '../../build/test/src/harlox-browser');

// Environment for the binary: nothing of the caller's HARLOX_* settings leaks in.
export function cleanEnv(extra = {}) {
  const env = { ...process.env };
  for (const key of Object.keys(env)) if (key.startsWith('HARLOX_')) delete env[key];
  return { ...env, ...extra };
}

// Environment pointing the binary at an emulator.
export function emulatorEnv(emu, extra = {}) {
  return cleanEnv({ HARLOX_BROWSER_HOST: emu.host, SSL_CERT_FILE: emu.caFile, HARLOX_API_KEY: 'test-key', ...extra });
}

export class McpProcess {
  constructor({ env = cleanEnv(), args = ['--mcp'] } = {}) {
    this.child = spawn(binary, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.stdoutBytes = Buffer.alloc(0);
    this.stderr = '';
    this.lines = [];
    this.waiters = [];
    this.child.stdout.on('data', (chunk) => {
      this.stdoutBytes = Buffer.concat([this.stdoutBytes, chunk]);
      let nl;
      while ((nl = this.stdoutBytes.indexOf(0x0a)) >= 0) {
        this.lines.push(this.stdoutBytes.subarray(0, nl).toString('utf8'));
        this.stdoutBytes = this.stdoutBytes.subarray(nl + 1);
      }
      this.#wake();
    });
    this.child.stderr.on('data', (chunk) => (this.stderr += chunk));
    this.child.stdin.on('error', () => {});
    this.exit = once(this.child, 'exit').then(([code, signal]) => {
      this.#wake();
      return { code, signal };
    });
    this.exited = false;
    this.exit.then(() => (this.exited = true));
  }

  #wake() {
    for (const w of this.waiters.splice(0)) w();
  }

  // Writes raw text (add your own line ends).
  write(text) {
    this.child.stdin.write(text);
  }

  send(message) {
    this.write((typeof message === 'string' ? message : JSON.stringify(message)) + '\n');
  }

  end() {
    this.child.stdin.end();
  }

  // The next reply line; fails after timeoutMs.
  async nextLine(timeoutMs = 10000) {
    const deadline = Date.now() + timeoutMs;
    while (this.lines.length === 0) {
      if (this.exited) throw new Error(`process exited before a reply; stderr: ${this.stderr}`);
      const left = deadline - Date.now();
      if (left <= 0) throw new Error('no reply line within ' + timeoutMs + ' ms');
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, left);
        this.waiters.push(() => {
          clearTimeout(timer);
          resolve();
        });
      });
    }
    return this.lines.shift();
  }

  // Sends a request and returns its reply line.
  async request(message, timeoutMs) {
    this.send(message);
    return this.nextLine(timeoutMs);
  }

  // Calls a tool and returns the parsed result.
  async call(name, args, id = 1, timeoutMs = 40000) {
    const params = args === undefined ? { name } : { name, arguments: args };
    const line = await this.request({ jsonrpc: '2.0', id, method: 'tools/call', params }, timeoutMs);
    return JSON.parse(line).result;
  }

  async close() {
    if (!this.exited) {
      this.end();
      const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
      await this.exit;
      clearTimeout(timer);
    }
    return this.exit;
  }
}

// The text of a tool result's single text item.
export function resultText(result) {
  return result.content[0].text;
}
