// CPU time of the window's processes from /proc, for the benchmarks of the real window.

import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, realpathSync } from 'node:fs';

// Clock ticks a second: the unit of utime and stime.
export const TICK = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());

export function readStat(path) {
  try {
    const text = readFileSync(path, 'utf8');
    const close = text.lastIndexOf(')');
    const comm = text.slice(text.indexOf('(') + 1, close);
    const f = text.slice(close + 2).split(' ');
    // Fields from the state on: state ppid ... utime (14th of the file) stime (15th).
    return { comm, ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]) };
  } catch {
    return null;
  }
}

function processes() {
  const all = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const st = readStat(`/proc/${name}/stat`);
    if (st) all.set(Number(name), st);
  }
  return all;
}

// Our process (started by WebKitWebDriver from the binary) and everything below it.
export function windowProcesses(binaryPath) {
  const all = processes();
  const real = realpathSync(binaryPath);
  const found = new Set([...all.keys()].filter((pid) => {
    try {
      return realpathSync(`/proc/${pid}/exe`) === real;
    } catch {
      return false;
    }
  }));
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, st] of all) {
      if (!found.has(pid) && found.has(st.ppid)) {
        found.add(pid);
        grew = true;
      }
    }
  }
  return [...found];
}

// The X server this process started (the harness's Xvfb).
export function xServerPid() {
  for (const [pid, st] of processes()) if (st.comm === 'Xvfb' && st.ppid === process.pid) return pid;
  return null;
}

// CPU ticks of the given processes: all together, each ("name pid"), each name together (our
// process, WebKitWebProcess, WebKitNetworkProcess, Xvfb), and each thread by process and thread
// name with its voluntary context switches (how often it slept and woke).
export function cpuSample(pids) {
  const byProcess = {};
  const byName = {};
  const threads = {};
  let total = 0;
  for (const pid of pids) {
    const st = readStat(`/proc/${pid}/stat`);
    if (!st) continue;
    total += st.ticks;
    byProcess[`${st.comm} ${pid}`] = st.ticks;
    byName[st.comm] = (byName[st.comm] ?? 0) + st.ticks;
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      // gone
    }
    for (const tid of tasks) {
      const t = readStat(`/proc/${pid}/task/${tid}/stat`);
      if (!t) continue;
      let wakes = 0;
      try {
        wakes = Number(/voluntary_ctxt_switches:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/task/${tid}/status`, 'utf8'))[1]);
      } catch {
        // gone
      }
      const e = (threads[`${st.comm}: ${t.comm}`] ??= { ticks: 0, wakes: 0 });
      e.ticks += t.ticks;
      e.wakes += wakes;
    }
  }
  return { at: performance.now(), total, byProcess, byName, threads };
}
