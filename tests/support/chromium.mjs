// Headless Chromium as the tests and benchmarks start it, and its end.
//
// Chromium's helpers (zygotes, renderers, the GPU, network and storage services) go on for a
// moment after the browser process itself has ended, and some of them write into the profile
// folder meanwhile: removing the folder as soon as the browser has gone fails now and then with
// ENOTEMPTY. So each browser starts as the leader of a process group of its own, and stop() ends
// the browser, then waits until no process of that group is left (ending stragglers by their
// process id), and only then removes the profile.
//
//   const browser = await launchChromium({ prefix: 'harlox-emu-chromium-' });
//   browser.devtoolsPort, browser.profileDir, browser.exited, browser.stderrTail
//   await browser.stop();

import { spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const CHROMIUM = '/usr/bin/chromium';

// The flags every headless Chromium of ours runs with; port 0 makes Chromium pick a free port and
// write it to DevToolsActivePort in the profile.
export const CHROMIUM_FLAGS = Object.freeze([
  '--headless', '--no-sandbox', '--remote-debugging-port=0', '--disable-gpu', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-quic',
]);

const START_TIMEOUT_MS = 30_000;
// How long the browser gets to end on SIGTERM, and then its helpers, before SIGKILL.
const TERM_GRACE_MS = 5_000;
const HELPERS_GRACE_MS = 3_000;
// How long processes that were sent SIGKILL may take to be gone.
const KILL_WAIT_MS = 5_000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Starts Chromium on a fresh profile folder and waits until it listens for DevTools. Throws (with
 * the end of Chromium's standard error) when it ends or does not listen within 30 s; nothing is
 * left behind then.
 */
export async function launchChromium({ prefix = 'harlox-chromium-', extraArgs = [], startUrl = 'about:blank' } = {}) {
  if (!existsSync(CHROMIUM)) {
    throw new Error(`a headless browser is needed at ${CHROMIUM} (Debian package "chromium": apt-get install -y chromium)`);
  }
  const profileDir = await mkdtemp(join(tmpdir(), prefix));
  const browser = new ChromiumProcess(profileDir, [...CHROMIUM_FLAGS, ...extraArgs, `--user-data-dir=${profileDir}`, startUrl]);
  try {
    await browser.waitForDevtools(START_TIMEOUT_MS);
  } catch (err) {
    await browser.stop();
    throw err;
  }
  return browser;
}

export class ChromiumProcess {
  profileDir;
  devtoolsPort = 0;
  exited = false;
  exitStatus = null;
  stderrTail = '';
  #child;
  #exit;
  #stopping = null;

  constructor(profileDir, args) {
    this.profileDir = profileDir;
    // detached: the leader of a new process group (and session), which every helper joins.
    // HARLOX_CHROMIUM_CPUS (a taskset CPU list) keeps the browsers, which stand in for the
    // service's remote ones, off the cores of the program under measurement; taskset execs the
    // browser, so the pid and the process group stay the browser's own.
    const cpus = process.env.HARLOX_CHROMIUM_CPUS;
    this.#child = cpus
      ? spawn('taskset', ['-c', cpus, CHROMIUM, ...args], { stdio: ['ignore', 'ignore', 'pipe'], detached: true })
      : spawn(CHROMIUM, args, { stdio: ['ignore', 'ignore', 'pipe'], detached: true });
    this.#exit = new Promise((resolve) => {
      this.#child.once('exit', (code, signal) => {
        this.exited = true;
        this.exitStatus = signal ?? code;
        resolve();
      });
      this.#child.once('error', (err) => {
        this.exited = true;
        this.exitStatus = err.message;
        resolve();
      });
    });
    this.#child.stderr.on('data', (chunk) => {
      this.stderrTail = (this.stderrTail + chunk.toString()).slice(-4000);
    });
  }

  get pid() {
    return this.#child.pid;
  }

  get url() {
    return `http://127.0.0.1:${this.devtoolsPort}`;
  }

  async waitForDevtools(timeoutMs) {
    const portFile = join(this.profileDir, 'DevToolsActivePort');
    const deadline = Date.now() + timeoutMs;
    while (!this.devtoolsPort) {
      if (this.exited) throw new Error(`Chromium ended during start (${this.exitStatus}):\n${this.stderrTail}`);
      if (Date.now() > deadline) {
        throw new Error(`Chromium did not write ${portFile} within ${timeoutMs} ms:\n${this.stderrTail}`);
      }
      const text = await readFile(portFile, 'utf8').catch(() => '');
      const port = Number.parseInt(text.split('\n')[0], 10);
      if (port > 0 && text.includes('\n')) this.devtoolsPort = port;
      else await sleep(50);
    }
  }

  /**
   * Ends the browser and every helper of its group, then removes the profile. Never throws: a
   * profile that still cannot be removed is reported on standard error and left in place.
   */
  stop() {
    this.#stopping ??= this.#doStop();
    return this.#stopping;
  }

  async #doStop() {
    const group = this.#child.pid;
    if (group !== undefined) {
      if (!this.exited) {
        this.#signal(this.#child.pid, 'SIGTERM');
        const timer = setTimeout(() => this.#signal(this.#child.pid, 'SIGKILL'), TERM_GRACE_MS);
        await this.#exit;
        clearTimeout(timer);
      }
      // The helpers follow the browser within a moment; any that do not are ended.
      if (!(await groupGone(group, HELPERS_GRACE_MS))) {
        for (const pid of liveMembers(group)) this.#signal(pid, 'SIGKILL');
        if (!(await groupGone(group, KILL_WAIT_MS))) {
          process.stderr.write(`chromium: processes ${liveMembers(group).join(' ')} of group ${group} outlived SIGKILL\n`);
        }
      }
    }
    try {
      // Retries cover a file system that is slow to let go of the last handles.
      await rm(this.profileDir, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
    } catch (err) {
      process.stderr.write(`chromium: the profile ${this.profileDir} could not be removed: ${err.message}\n`);
    }
  }

  /** For 'exit' handlers, which cannot wait: SIGKILL to every process of the browser's group. */
  killNow() {
    if (this.#child.pid === undefined) return;
    try {
      process.kill(-this.#child.pid, 'SIGKILL');
    } catch { /* the group is gone already */ }
  }

  #signal(pid, signal) {
    try {
      process.kill(pid, signal);
    } catch { /* gone meanwhile */ }
  }
}

// Processes of process group `group` that still run (a zombie, ended and waiting to be reaped by
// whoever adopted it, holds no files and counts as gone).
export function liveMembers(group) {
  const found = [];
  let entries = [];
  try {
    entries = readdirSync('/proc');
  } catch {
    return found;
  }
  for (const entry of entries) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;  // ended meanwhile
    }
    // The command name may hold spaces and parentheses: the fields resume after the last ')'.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const [state, , pgrp] = fields;
    if (Number(pgrp) === group && state !== 'Z' && state !== 'X') found.push(Number(entry));
  }
  return found;
}

async function groupGone(group, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (liveMembers(group).length === 0) return true;
    if (Date.now() > deadline) return false;
    await sleep(50);
  }
}
