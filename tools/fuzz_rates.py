#!/usr/bin/env python3
"""Runs each libFuzzer target of the fuzz build on its seed corpus and reports how many inputs it
runs per second, against the goal of 1000 inputs per second on one core.

Each target is the libFuzzer program of a corpus replay that ctest knows in the normal build
("<name>_replay", with the corpus folders and environment of that test), so the list of targets and
their seeds has one source. A target runs as one process (the load of other processes on the
machine is what the wall-clock rate sees, the rate per CPU second is what the target itself costs),
in a scratch folder for the inputs it finds, for a time (-t) or a number of inputs (-n); -j runs
that many targets at once (each still one process on one core). With --one-core each target runs
confined to one core (a different one for the targets that run at once): a target whose inputs
start and end worker threads then pays for them on one core, as the goal is put, instead of for
the cross-core flushes of each ended thread's memory on a machine where the threads move around.

    cmake --preset fuzz && cmake --build build-fuzz -j4 --target <targets>
    tools/fuzz_rates.py                         # every target, 60 s each
    tools/fuzz_rates.py -t 20 model_fuzz_tracenode
    nice tools/fuzz_rates.py -j 3 -n 1000000 model_fuzz_channelnode model_fuzz_tracenode
    nice tools/fuzz_rates.py --one-core -n 1000000 model_fuzz_channelnode

A target that stops on a fault is reported FAULT with the input it left (in the scratch folder,
kept). The exit status is 1 when any target faulted or missed the goal, 2 when none could run."""
import argparse
import json
import os
import re
import concurrent.futures
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GOAL = 1000.0


def replay_targets(build):
    """{fuzz program name: (corpus paths, environment)} from the replay tests ctest knows."""
    out = subprocess.run(["ctest", "--show-only=json-v1", "-R", r"fuzz_.*_replay$"], cwd=build,
                         capture_output=True, text=True, check=True).stdout
    targets = {}
    for test in json.loads(out)["tests"]:
        command = test.get("command") or []
        if not command:
            continue
        name = os.path.basename(command[0])
        if not name.endswith("_replay"):
            continue
        env = {}
        for prop in test.get("properties", []):
            if prop["name"] == "ENVIRONMENT":
                env.update(v.split("=", 1) for v in prop["value"])
        targets[name[: -len("_replay")]] = ([p for p in command[1:] if os.path.exists(p)], env)
    return targets


def run_one(program, corpus, env, seconds, runs, scratch, cpu=None):
    found = os.path.join(scratch, "found")
    os.makedirs(found, exist_ok=True)
    args = [program, "-print_final_stats=1", "-artifact_prefix=" + scratch + "/", found] + corpus
    args.insert(1, "-runs=%d" % runs if runs else "-max_total_time=%d" % seconds)
    full_env = dict(os.environ)
    full_env.setdefault("LSAN_OPTIONS", "suppressions=" + os.path.join(ROOT, "tools", "lsan.supp"))
    full_env.update(env)
    log_path = os.path.join(scratch, "log.txt")
    wall0 = time.monotonic()
    with open(log_path, "w") as log:
        pin = (lambda: os.sched_setaffinity(0, {cpu})) if cpu is not None else None
        child = subprocess.Popen(args, cwd=scratch, env=full_env, stdout=log, stderr=subprocess.STDOUT,
                                 preexec_fn=pin)
        # The child's own CPU time, also when other targets run beside it.
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
    wall, cpu = time.monotonic() - wall0, usage.ru_utime + usage.ru_stime
    rc = child.returncode
    text = open(log_path, errors="replace").read()
    m = re.findall(r"stat::number_of_executed_units:\s*(\d+)", text)
    inputs = int(m[-1]) if m else 0
    if not m:
        # A fault ends the run before the final statistics: the last status line has the count.
        status = re.findall(r"^#(\d+)\s", text, re.M)
        inputs = int(status[-1]) if status else 0
    return rc, inputs, wall, cpu, log_path


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("targets", nargs="*", help="fuzz programs to run (default: all)")
    parser.add_argument("-t", "--seconds", type=int, default=60, help="time per target (default 60)")
    parser.add_argument("-n", "--runs", type=int, default=0, help="inputs per target instead of a time")
    parser.add_argument("-j", "--jobs", type=int, default=1, help="targets run at once (default 1)")
    parser.add_argument("--one-core", action="store_true",
                        help="run each target confined to one core (its threads included)")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="normal build (its ctest list)")
    parser.add_argument("--fuzz-build", default=os.path.join(ROOT, "build-fuzz"), help="fuzz build")
    args = parser.parse_args()

    known = replay_targets(args.build)
    names = args.targets or sorted(known)
    unknown = [n for n in names if n not in known]
    if unknown:
        print("no corpus replay for: " + ", ".join(unknown), file=sys.stderr)
        return 2
    cpus = sorted(os.sched_getaffinity(0))
    print("%-30s %10s %8s %8s %10s %12s  goal %d/s, one process each%s" %
          ("target", "inputs", "wall s", "cpu s", "inputs/s", "inputs/cpu-s", GOAL,
           ", each confined to one core" if args.one_core else ""))
    ran, bad = 0, 0
    missing = [n for n in names if not os.access(os.path.join(args.fuzz_build, "bin", n), os.X_OK)]
    for name in missing:
        print("%-30s not built in %s" % (name, args.fuzz_build))
        bad += 1

    def measure(name):
        program = os.path.join(args.fuzz_build, "bin", name)
        corpus, env = known[name]
        scratch = tempfile.mkdtemp(prefix="zt-fuzzrate-%s-" % name)
        # Targets that run at once are next to each other in the list: each gets a core of its own.
        core = cpus[runnable.index(name) % len(cpus)] if args.one_core else None
        rc, inputs, wall, cpu, log = run_one(program, corpus, env, args.seconds, args.runs, scratch, core)
        return name, rc, inputs, wall, cpu, log, scratch

    runnable = [n for n in names if n not in missing]
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for name, rc, inputs, wall, cpu, log, scratch in pool.map(measure, runnable):
            ran += 1
            rate = inputs / wall if wall > 0 else 0.0
            per_cpu = inputs / cpu if cpu > 0 else 0.0
            if rc != 0:
                verdict = "FAULT (see %s)" % log
            else:
                verdict = "ok" if per_cpu >= GOAL else "SLOW"
                shutil.rmtree(scratch, ignore_errors=True)
            bad += verdict != "ok"
            print("%-30s %10d %8.1f %8.1f %10.0f %12.0f  %s" % (name, inputs, wall, cpu, rate, per_cpu, verdict),
                  flush=True)
    if ran == 0:
        return 2
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
