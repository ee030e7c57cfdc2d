#!/usr/bin/env python3
"""A real Avahi daemon for the tests, in a network of its own.

Debian's avahi-daemon runs as root in a new network namespace and mount
namespace, on a private D-Bus system bus, so that the machine's network,
its system bus and its Avahi daemon (if any) are untouched:

  - the network namespace has a loopback and one veth pair, d0 (10.77.0.1,
    multicast) and its peer d1; the daemon uses d0 alone, IPv4 alone, and
    its multicast never leaves the namespace;
  - the mount namespace lays an empty /run over the machine's (the
    daemon's pid file and socket stay private, so several environments can
    run side by side) and hides the machine's static services and hosts
    (/etc/avahi/services, /etc/avahi/hosts);
  - dbus-daemon listens on DIR/bus.sock with an allow-all policy.

A unix socket is reached by its path from any network namespace, so the
clients stay outside: the test program and avahi-publish run in the
machine's own namespace with DBUS_SYSTEM_BUS_ADDRESS=unix:path=DIR/bus.sock
(see env()).

Reaching a published printer.  A service published under the daemon's own
host name resolves to 10.77.0.1, an address inside the namespace that the
test program cannot reach.  So the environment also publishes an address
record of its own, HOST_NAME -> 127.0.0.1 (calvero-printers.local by
default), and publish() puts services on that host: a resolved printer then
has the address 127.0.0.1 and its port, where a server the test starts on
the machine's loopback (the reference server's printer mode, ipp-printer)
answers.  Its host name does not resolve on the machine (no mDNS name
service here), so a client that asks the printer for its attributes uses the
resolved address, not the host name of the URI.

From Python:

    with AvahiEnv(workdir) as avahi:
        printer = avahi.publish("Office", "_ipp._tcp", 8631, ["ty=ACME Laser", "rp=ipp/print"])
        ... avahi.env() for the client ...
        printer.stop()          # withdraws it
        avahi.stop_daemon()     # the daemon goes away, the bus stays

From another language, run it as a program; it prints `ready BUS_ADDRESS
HOST_NAME` once the daemon runs and its address record is up, stops the
daemon (and keeps the bus) on SIGUSR1, stops everything on SIGTERM or
SIGINT or when its parent goes away, and exits with status 77 (after a line
`unavailable REASON`) when it cannot run here (not root, a tool missing,
namespaces refused):

    avahi_env.py --dir DIR [--host-name NAME] [--address ADDRESS] [--bus-socket PATH]

The bus listens on DIR/bus.sock, or on PATH.  A process's client library
(libdbus) reads the system bus's address once, at its first connection: a
test program that starts several environments one after the other gives
them all the same PATH.

Packages: avahi-daemon, avahi-utils, dbus, iproute2 (and util-linux's
unshare).
"""

import argparse
import ctypes
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import time

SKIP = 77
PR_SET_PDEATHSIG = 1
SBIN = "/usr/sbin:/sbin:/usr/bin:/bin:/usr/local/sbin:/usr/local/bin"
INSIDE_ADDRESS = "10.77.0.1/24"
START_TIMEOUT = 20.0
PUBLISH_TIMEOUT = 10.0


class Unavailable(Exception):
    """The daemon cannot run here (not root, a tool missing, no namespaces)."""


def tool(name):
    found = shutil.which(name, path=SBIN)
    if not found:
        raise Unavailable("%s is not installed (Debian: avahi-daemon, avahi-utils, dbus, iproute2)"
                          % name)
    return found


def die_with_parent():
    """For a child: end with SIGTERM when the process that started it ends."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def bus_config(socket_path):
    return """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
""" % socket_path


DAEMON_CONFIG = """[server]
host-name=calvero-avahi
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=d0
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
[reflector]
[rlimits]
"""


def wait_for_line(proc, stream, marker, timeout):
    """Read stream (a pipe of proc) until it holds marker; (the text read,
    whether the marker came)."""
    text = ""
    deadline = time.monotonic() + timeout
    while marker not in text:
        left = deadline - time.monotonic()
        if left <= 0:
            return text, False
        if not select.select([stream], [], [], min(left, 0.2))[0]:
            if proc.poll() is not None:
                return text, False
            continue
        chunk = os.read(stream.fileno(), 4096)
        if not chunk:
            return text, False
        text += chunk.decode("utf-8", "replace")
    return text, True


class Publication:
    """One avahi-publish process: a service or an address record, up while
    it runs."""

    def __init__(self, argv, env, what):
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
        text, ok = wait_for_line(self.proc, self.proc.stdout, "Established under name", PUBLISH_TIMEOUT)
        if not ok:
            self.stop()
            raise Unavailable("avahi-publish could not publish %s: %s" % (what, text.strip()))
        # The daemon may have renamed it after a conflict.
        self.name = text.split("Established under name '", 1)[1].split("'", 1)[0]

    def stop(self):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.proc = None


class AvahiEnv:
    """avahi-daemon on a private bus in namespaces of its own, below workdir."""

    def __init__(self, workdir, host_name="calvero-printers.local", address="127.0.0.1", bus_socket=None):
        self.dir = os.path.abspath(workdir)
        self.host_name = host_name
        self.address = address
        self.socket = os.path.abspath(bus_socket or os.path.join(self.dir, "bus.sock"))
        self.bus_address = "unix:path=" + self.socket
        self.proc = None
        self.host_record = None
        self.publications = []

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def env(self, base=None):
        """The environment of a client of this daemon (base: os.environ)."""
        return dict(base if base is not None else os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.bus_address)

    def start(self, timeout=START_TIMEOUT):
        if os.geteuid() != 0:
            raise Unavailable("a private avahi-daemon needs root (network and mount namespaces)")
        for name in ("avahi-daemon", "avahi-publish", "dbus-daemon", "ip", "unshare"):
            tool(name)
        if len(self.socket) >= 100:
            raise Unavailable("the folder's path is too long for a unix socket: " + self.dir)
        os.makedirs(self.dir, exist_ok=True)
        ready = os.path.join(self.dir, "ready")
        if os.path.exists(ready):
            os.unlink(ready)
        self.log = open(os.path.join(self.dir, "namespace.log"), "w")
        # Its own session, so that stop() ends the daemons with it.
        self.proc = subprocess.Popen([tool("unshare"), "--net", "--mount", "--propagation", "private",
                                      "--", sys.executable, os.path.abspath(__file__), "--inside",
                                      "--dir", self.dir, "--bus-socket", self.socket],
                                     stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        deadline = time.monotonic() + timeout
        while not os.path.exists(ready):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                why = self._logs()
                self.stop()
                raise Unavailable("avahi-daemon did not start: " + why)
            time.sleep(0.05)
        self.host_record = self._publish([tool("avahi-publish"), "-a", "-R", self.host_name, self.address],
                                         "the address of " + self.host_name)
        return self

    def _publish(self, argv, what):
        return Publication(argv, self.env(), what)

    def publish(self, name, service_type, port, txt=(), host=None):
        """Publish a service on host (default: this environment's host name,
        which resolves to its address); the Publication withdraws it when
        stopped."""
        argv = [tool("avahi-publish"), "-s", "-H", host or self.host_name, name, service_type, str(port)]
        p = self._publish(argv + list(txt), "%s (%s)" % (name, service_type))
        self.publications.append(p)
        return p

    def stop_daemon(self):
        """Stop avahi-daemon alone; the bus stays, so its clients see it go."""
        if self.proc and self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGUSR1)
            deadline = time.monotonic() + 10
            while not os.path.exists(os.path.join(self.dir, "daemon-stopped")):
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    break
                time.sleep(0.05)

    def _logs(self):
        text = ""
        for name in ("namespace.log", "avahi.log"):
            try:
                with open(os.path.join(self.dir, name)) as f:
                    text += f.read()[-2000:]
            except OSError:
                pass
        return text.strip()

    def stop(self):
        for p in self.publications:
            p.stop()
        self.publications = []
        if self.host_record:
            self.host_record.stop()
            self.host_record = None
        if self.proc is None:
            return
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(self.proc.pid, sig)
            except ProcessLookupError:
                break
            try:
                self.proc.wait(10)
                break
            except subprocess.TimeoutExpired:
                pass
        self.proc = None
        self.log.close()


def listens(path):
    """Whether a unix socket at path takes connections."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect(path)
        return True
    except OSError:
        return False
    finally:
        s.close()


def inside(folder, bus_socket):
    """In the new namespaces: the private network, bus (listening on
    bus_socket) and daemon; returns when told to stop."""
    die_with_parent()
    stopping = []
    signal.signal(signal.SIGTERM, lambda *a: stopping.append(1))
    signal.signal(signal.SIGINT, lambda *a: stopping.append(1))
    stop_daemon = []
    signal.signal(signal.SIGUSR1, lambda *a: stop_daemon.append(1))
    empty = os.path.join(folder, "empty")
    os.makedirs(empty, exist_ok=True)
    open(os.path.join(folder, "empty-hosts"), "w").close()
    steps = [["mount", "-t", "tmpfs", "tmpfs", "/run"],
             ["mkdir", "-p", "/run/avahi-daemon"],
             ["ip", "link", "set", "lo", "up"],
             ["ip", "link", "add", "d0", "type", "veth", "peer", "name", "d1"],
             ["ip", "addr", "add", INSIDE_ADDRESS, "dev", "d0"],
             ["ip", "link", "set", "d0", "multicast", "on", "up"],
             ["ip", "link", "set", "d1", "up"]]
    if os.path.isdir("/etc/avahi/services"):
        steps.append(["mount", "--bind", empty, "/etc/avahi/services"])
    if os.path.isfile("/etc/avahi/hosts"):
        steps.append(["mount", "--bind", os.path.join(folder, "empty-hosts"), "/etc/avahi/hosts"])
    for step in steps:
        done = subprocess.run([tool(step[0])] + step[1:], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            print("%s failed: %s" % (" ".join(step), done.stdout.strip()), flush=True)
            return 1
    with open(os.path.join(folder, "bus.conf"), "w") as f:
        f.write(bus_config(bus_socket))
    with open(os.path.join(folder, "avahi-daemon.conf"), "w") as f:
        f.write(DAEMON_CONFIG)
    env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + bus_socket)
    if os.path.exists(bus_socket):
        os.unlink(bus_socket)   # an earlier environment's
    bus = subprocess.Popen([tool("dbus-daemon"), "--nofork", "--config-file",
                            os.path.join(folder, "bus.conf")], stdin=subprocess.DEVNULL,
                           preexec_fn=die_with_parent)
    daemon = None
    try:
        deadline = time.monotonic() + START_TIMEOUT
        while not listens(bus_socket):
            if bus.poll() is not None or time.monotonic() > deadline:
                print("dbus-daemon did not start", flush=True)
                return 1
            time.sleep(0.02)
        log = open(os.path.join(folder, "avahi.log"), "w")
        daemon = subprocess.Popen([tool("avahi-daemon"), "--no-drop-root", "--no-chroot", "--no-rlimits",
                                   "--no-proc-title", "-f", os.path.join(folder, "avahi-daemon.conf")],
                                  env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                  preexec_fn=die_with_parent)
        while True:
            with open(os.path.join(folder, "avahi.log")) as f:
                if "Server startup complete" in f.read():
                    break
            if daemon.poll() is not None or time.monotonic() > deadline:
                print("avahi-daemon did not start", flush=True)
                return 1
            time.sleep(0.02)
        open(os.path.join(folder, "ready"), "w").close()
        while not stopping:
            if stop_daemon and daemon:
                daemon.terminate()
                daemon.wait()
                daemon = None
                open(os.path.join(folder, "daemon-stopped"), "w").close()
            if daemon and daemon.poll() is not None:
                print("avahi-daemon ended by itself", flush=True)
                daemon = None
            time.sleep(0.05)
        return 0
    finally:
        for proc in (daemon, bus):
            if proc and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()


def main():
    parser = argparse.ArgumentParser(description="a real avahi-daemon for the tests")
    parser.add_argument("--dir", required=True)
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--host-name", default="calvero-printers.local")
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--bus-socket")
    args = parser.parse_args()
    if args.inside:
        return inside(args.dir, args.bus_socket)
    die_with_parent()
    stopping = []
    stop_daemon = []
    signal.signal(signal.SIGTERM, lambda *a: stopping.append(1))
    signal.signal(signal.SIGINT, lambda *a: stopping.append(1))
    signal.signal(signal.SIGUSR1, lambda *a: stop_daemon.append(1))
    env = AvahiEnv(args.dir, host_name=args.host_name, address=args.address, bus_socket=args.bus_socket)
    try:
        env.start()
    except Unavailable as e:
        print("unavailable %s" % e, flush=True)
        return SKIP
    try:
        print("ready %s %s" % (env.bus_address, env.host_name), flush=True)
        while not stopping:
            if stop_daemon:
                stop_daemon.clear()
                env.stop_daemon()
                print("daemon-stopped", flush=True)
            time.sleep(0.05)
    finally:
        env.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
