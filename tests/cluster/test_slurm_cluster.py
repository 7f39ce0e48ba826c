"""zevconv on a real Slurm cluster of one machine: munged, slurmctld and
slurmd from Debian's packages, started here on sockets, ports and folders of
this test's own (a fresh folder under TMPDIR), a job array of four shards
through scripts/cluster/zevconv-array.sbatch over some hundreds of files,
then everything stopped and removed, whatever happened.

Checks: every input converted exactly once between the shards (one manifest
line each, the output's bytes as the test computes them), the manifest valid
JSON Lines, a second run skipping everything, one changed input reconverted
alone.

Usage: test_slurm_cluster.py ZEVCONV
Exits 77 (skipped, the reason said) where no cluster can start here: not
root, the packages missing, a daemon that does not come up.
"""
import ctypes
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from test_files import tga_header, zev_header  # noqa: E402

SKIPPED = 77
ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
ARRAY_SCRIPT = os.path.join(ROOT, "scripts", "cluster", "zevconv-array.sbatch")
FILES = 300
SHARDS = 4
PROGRAMS = ("munged", "slurmctld", "slurmd", "sbatch", "sinfo")


# Well under ctest's time-out, so that the cluster is stopped by this test
# and not left behind by a kill.
TIME_LIMIT = 420


class Skip(Exception):
    pass


class Stopped(Exception):
    pass


def stop_test(signum, frame):
    raise Stopped("stopped by signal %d (or the time limit)" % signum)


def die_with_parent():
    """In each daemon: killed when the test's process dies, however it dies."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL, 0, 0, 0)  # PR_SET_PDEATHSIG


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def find_program(name):
    for folder in ("/usr/sbin", "/usr/bin", "/sbin"):
        path = os.path.join(folder, name)
        if os.access(path, os.X_OK):
            return path
    return shutil.which(name)


def tga24(width, height, seed):
    return tga_header(width, height, 24) + bytes((seed * 7 + i) & 255 for i in range(width * height * 3))


def zev_of_tga24(data, width, height):
    """The ZEV 24 zevconv makes of a raw bottom-up TGA 24."""
    pixels = data[18:]
    out = bytearray(zev_header(width, height, 24))
    for row in range(height - 1, -1, -1):
        line = pixels[row * width * 3:(row + 1) * width * 3]
        for x in range(width):
            b, g, r = line[3 * x:3 * x + 3]
            out += bytes((r, g, b))
    return bytes(out)


class Cluster:
    """The daemons of a one-machine cluster in folder; stop() ends them all."""

    def __init__(self, folder):
        self.folder = folder
        self.short_folder = None  # the munge socket's, where folder's path is too long
        self.daemons = []
        self.env = dict(os.environ, SLURM_CONF=os.path.join(folder, "slurm.conf"))
        for name in list(self.env):
            if name.startswith("SLURM_") and name != "SLURM_CONF":
                del self.env[name]

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def start_daemon(self, args, log):
        out = open(self.path(log), "ab")
        proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                env=self.env, start_new_session=True, preexec_fn=die_with_parent)
        out.close()
        self.daemons.append(proc)
        return proc

    def wait_for(self, condition, what, daemon=None, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return
            if daemon is not None and daemon.poll() is not None:
                raise Skip("%s ended with status %s: %s" % (what, daemon.returncode, self.tail(daemon)))
            time.sleep(0.1)
        raise Skip("%s did not come up within %d s" % (what, timeout))

    def tail(self, daemon):
        log = {id(d): name for d, name in zip(self.daemons, ("munged.out", "slurmctld.out", "slurmd.out"))}
        name = log.get(id(daemon))
        lines = []
        for path in filter(None, (name, name and name.replace(".out", ".log"))):
            try:
                with open(self.path(path), errors="replace") as f:
                    lines += f.read().splitlines()[-8:]
            except OSError:
                pass
        return " | ".join(lines)

    def start(self):
        for sub in ("munge", "state", "spool"):
            os.mkdir(self.path(sub), 0o700)
        key = self.path("munge", "munge.key")
        with open(key, "wb") as f:
            f.write(os.urandom(1024))
        os.chmod(key, 0o600)
        self.munge_socket = self.path("munge", "socket")
        if len(self.munge_socket) > 100:  # past what a socket's address holds
            self.short_folder = tempfile.mkdtemp(prefix="zevmunge-", dir="/tmp")
            self.munge_socket = os.path.join(self.short_folder, "socket")
        munged = self.start_daemon([find_program("munged"), "--foreground", "--force",
                                    "--socket=" + self.munge_socket, "--key-file=" + key,
                                    "--pid-file=" + self.path("munge", "munged.pid"),
                                    "--log-file=" + self.path("munge", "munged.log"),
                                    "--seed-file=" + self.path("munge", "munged.seed")], "munged.out")
        self.wait_for(lambda: os.path.exists(self.munge_socket), "munged", munged)
        host = socket.gethostname().split(".")[0]
        cpus = os.cpu_count() or 1
        conf = "\n".join([
            "ClusterName=zevconvtest",
            "SlurmctldHost=%s(127.0.0.1)" % host,
            "SlurmctldPort=%d" % free_port(),
            "SlurmdPort=%d" % free_port(),
            "AuthType=auth/munge",
            "CredType=cred/munge",
            "AuthInfo=socket=%s" % self.munge_socket,
            "SlurmUser=root",
            "SlurmdUser=root",
            "StateSaveLocation=%s" % self.path("state"),
            "SlurmdSpoolDir=%s" % self.path("spool"),
            "SlurmctldPidFile=%s" % self.path("slurmctld.pid"),
            "SlurmdPidFile=%s" % self.path("slurmd.pid"),
            "SlurmctldLogFile=%s" % self.path("slurmctld.log"),
            "SlurmdLogFile=%s" % self.path("slurmd.log"),
            "ProctrackType=proctrack/linuxproc",
            "TaskPlugin=task/none",
            "JobAcctGatherType=jobacct_gather/none",
            "AccountingStorageType=accounting_storage/none",
            "JobCompType=jobcomp/none",
            "SchedulerType=sched/builtin",
            "SelectType=select/cons_tres",
            "SelectTypeParameters=CR_CPU",
            "MpiDefault=none",
            "SwitchType=switch/none",
            "ReturnToService=2",
            "SlurmdTimeout=60",
            "NodeName=zevnode NodeHostname=%s NodeAddr=127.0.0.1 CPUs=%d State=UNKNOWN" % (host, cpus),
            "PartitionName=zevconv Nodes=zevnode Default=YES MaxTime=INFINITE State=UP",
            ""])
        with open(self.env["SLURM_CONF"], "w") as f:
            f.write(conf)
        slurmctld = self.start_daemon([find_program("slurmctld"), "-D", "-c", "-f", self.env["SLURM_CONF"]],
                                      "slurmctld.out")
        self.wait_for(lambda: self.run_quietly(["sinfo", "-h"]) == 0, "slurmctld", slurmctld)
        slurmd = self.start_daemon([find_program("slurmd"), "-D", "-N", "zevnode", "-f", self.env["SLURM_CONF"]],
                                   "slurmd.out")
        self.wait_for(lambda: self.node_state() in ("idle", "mixed", "allocated"), "slurmd", slurmd)

    def run_quietly(self, args):
        return subprocess.run(args, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=30).returncode

    def node_state(self):
        done = subprocess.run(["sinfo", "-h", "-N", "-o", "%T"], env=self.env, capture_output=True, text=True,
                              timeout=30)
        return done.stdout.strip().rstrip("*")

    def stop(self):
        if os.path.exists(self.env["SLURM_CONF"]):
            subprocess.run(["scancel", "--full", "-u", "root"], env=self.env, capture_output=True, timeout=30)
        for proc in reversed(self.daemons):
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGTERM)
                try:
                    proc.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    os.killpg(proc.pid, signal.SIGKILL)
                    proc.wait()
        if self.short_folder:
            shutil.rmtree(self.short_folder, ignore_errors=True)


def run_array(cluster, zevconv, folder):
    """Runs the job array to its end. Returns the manifest's lines."""
    env = dict(cluster.env, ZEVCONV=zevconv, ZEVCONV_TO="zev")
    done = subprocess.run(["sbatch", "--wait", "--array=0-%d" % (SHARDS - 1), "--chdir=" + folder,
                           "--output=" + os.path.join(folder, "task-%a.log"), ARRAY_SCRIPT,
                           "list.txt", "out", "m.jsonl"], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True,
                          timeout=600)
    logs = ""
    for k in range(SHARDS):
        try:
            with open(os.path.join(folder, "task-%d.log" % k)) as f:
                logs += "task %d: %s\n" % (k, f.read())
        except OSError:
            logs += "task %d: no log\n" % k
    if done.returncode != 0:
        raise AssertionError("sbatch --wait: status %d: %s %s\n%s" % (done.returncode, done.stdout, done.stderr,
                                                                     logs))
    with open(os.path.join(folder, "m.jsonl"), "rb") as f:
        text = f.read().decode("utf-8")
    if text and not text.endswith("\n"):
        raise AssertionError("the manifest ends inside a line")
    return [json.loads(line) for line in text.splitlines()], logs


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def run_test(zevconv, folder):
    names = ["in/t%03d.tga" % i for i in range(FILES)]
    os.mkdir(os.path.join(folder, "in"))
    for i, name in enumerate(names):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(tga24(3 + i % 5, 2 + i % 3, i))
    with open(os.path.join(folder, "list.txt"), "w") as f:
        f.write("\n".join(names) + "\n")
    cluster = Cluster(os.path.join(folder, "cluster"))
    os.mkdir(cluster.folder, 0o700)
    try:
        cluster.start()
        print("cluster up: node %s" % cluster.node_state())

        lines, logs = run_array(cluster, zevconv, folder)
        check(len(lines) == FILES, "first run: %d manifest lines for %d files\n%s" % (len(lines), FILES, logs))
        check(sorted(line["input"] for line in lines) == names, "first run: not every input exactly once")
        check(all(line["status"] == "converted" for line in lines), "first run: not all converted")
        for i, name in enumerate(names):
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            with open(os.path.join(folder, "out", name[3:-4] + ".zev"), "rb") as f:
                check(f.read() == zev_of_tga24(data, 3 + i % 5, 2 + i % 3), "%s: wrong output" % name)
        check(len(os.listdir(os.path.join(folder, "out"))) == FILES, "outputs other than the inputs'")

        lines, logs = run_array(cluster, zevconv, folder)
        second = lines[FILES:]
        check(len(second) == FILES and all(line["status"] == "skipped" for line in second),
              "second run: not everything skipped\n" + logs)

        changed = names[123]
        with open(os.path.join(folder, changed), "wb") as f:
            f.write(tga24(3 + 123 % 5, 2 + 123 % 3, 999))
        lines, logs = run_array(cluster, zevconv, folder)
        third = lines[2 * FILES:]
        converted = [line["input"] for line in third if line["status"] == "converted"]
        check(len(third) == FILES and converted == [changed],
              "third run: converted %r, not just %s\n%s" % (converted, changed, logs))
        print("%d files in %d shards: converted once each, skipped, one reconverted" % (FILES, SHARDS))
    finally:
        cluster.stop()


def main():
    zevconv = os.path.abspath(sys.argv[1])
    if os.geteuid() != 0:
        print("SKIPPED: a Slurm cluster of one machine needs root (munged and slurmd run as root)")
        return SKIPPED
    missing = [name for name in PROGRAMS if not find_program(name)]
    if missing:
        print("SKIPPED: %s not installed (scripts/setup.sh installs slurm-wlm and munge)" % ", ".join(missing))
        return SKIPPED
    folder = tempfile.mkdtemp(prefix="zevconv-slurm-")
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGALRM):
        signal.signal(signum, stop_test)
    signal.alarm(TIME_LIMIT)
    try:
        run_test(zevconv, folder)
    except Skip as e:
        print("SKIPPED: the cluster cannot start here: %s" % e)
        return SKIPPED
    except (AssertionError, Stopped, subprocess.TimeoutExpired) as e:
        print("FAILED: %s" % e)
        return 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
