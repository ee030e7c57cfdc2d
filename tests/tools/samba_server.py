#!/usr/bin/env python3
"""A real SAMBA server (Debian's smbd) for the tests, on a free loopback port.

smbd runs as an ordinary child process with a configuration, state, locks,
logs and user database of its own below one folder; no system service and
no file outside that folder is touched (the RPC helpers that smbd starts
write their logs into SAMBA's usual log folder).  It shares

  print$        the printer-driver share, writable (folder print/)
  one printable share for each printer name given (printing to /bin/true)

and knows one SAMBA user: the user running the tests (SAMBA maps every login
to a system account), with the password given.

SAMBA's clients always connect to port 445, so the helper also writes
`bin/smbclient` and `bin/rpcclient`: two-line scripts that run Debian's
programs with `--configfile` and `--port` of this server and pass every
argument and the whole environment on.  Put `bin/` first in PATH and a
program that looks the SAMBA clients up along PATH talks to this server.

From Python:

    with SambaServer(workdir, password="pw", printers=["LaserJet"]) as smb:
        smb.port, smb.user, smb.bin, smb.share

From another language, run it as a program; it prints `ready PORT USER`
once smbd answers, stops smbd on SIGTERM or SIGINT or when its parent goes
away, and exits with status 77 when smbd cannot be run here:

    samba_server.py --dir DIR --password PW [--printer NAME]... \
        [--driver-files FOLDER]

`--driver-files FOLDER` (also alone, without --dir) writes stand-ins of the
Windows printer driver files into FOLDER: the two DLLs are minimal PE files
with a version resource, since SAMBA reads a driver's version from it.
"""

import argparse
import os
import pwd
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time

SKIP = 77

# The Windows driver files the export copies, by architecture folder.
DRIVER_FILES = {
    "W32X86": ["vorndrv5.dll", "vornui5.dll", "vorn5.hlp"],
    "WIN40": ["ADFONTS.MFM", "ADOBEPS4.DRV", "ADOBEPS4.HLP", "DEFPRTR2.PPD", "ICONLIB.DLL",
              "PSMON.DLL"],
}


class Unavailable(Exception):
    """smbd or its tools are missing or cannot run here."""


def free_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def pe_with_version(major=3):
    """A minimal 32-bit PE file whose .rsrc section holds a VS_VERSION_INFO
    with the file version major.0 (3: a Windows 2000 and later driver)."""
    optional_size = 224
    dos = bytearray(64)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 60, 64)
    coff = b"PE\0\0" + struct.pack("<HHIIIHH", 0x14C, 1, 0, 0, 0, optional_size, 0x2102)
    optional = bytearray(optional_size)
    struct.pack_into("<H", optional, 0, 0x10B)
    section = bytearray(40)
    section[0:6] = b".rsrc\0"
    data_offset = 512
    rsrc = bytearray(256)
    key = "VS_VERSION_INFO\0".encode("utf-16-le")
    rsrc[8:8 + len(key)] = key
    # VS_FIXEDFILEINFO: signature, structure version, file version MS, LS.
    struct.pack_into("<IIII", rsrc, 8 + 32, 0xFEEF04BD, 0x00010000, major, 0)
    struct.pack_into("<IIII", section, 8, len(rsrc), 0x1000, len(rsrc), data_offset)
    out = bytearray(dos + coff + optional + section)
    out += bytes(data_offset - len(out))
    out += rsrc
    return bytes(out)


def write_driver_files(folder):
    """Stand-ins of every Windows driver file in folder; returns the names."""
    os.makedirs(folder, exist_ok=True)
    names = []
    for files in DRIVER_FILES.values():
        for name in files:
            data = pe_with_version() if name.lower().endswith(".dll") else \
                ("stand-in of %s\r\n" % name).encode()
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
            names.append(name)
    return names


class SambaServer:
    """smbd below workdir on a free loopback port; see the module text."""

    def __init__(self, workdir, password="calvero", printers=(), port=0, user=None):
        self.dir = os.path.abspath(workdir)
        self.password = password
        self.printers = list(printers)
        self.port = port or free_port()
        self.user = user or pwd.getpwuid(os.getuid()).pw_name
        self.conf = os.path.join(self.dir, "smb.conf")
        self.share = os.path.join(self.dir, "print")
        self.bin = os.path.join(self.dir, "bin")
        self.proc = None
        self.out = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def _folder(self, name):
        path = os.path.join(self.dir, name)
        os.makedirs(path, exist_ok=True)
        return path

    def _config(self):
        d = self._folder
        lines = [
            "[global]",
            "  netbios name = CALVEROTEST",
            "  workgroup = WORKGROUP",
            "  server role = standalone server",
            "  smb ports = %d" % self.port,
            "  interfaces = 127.0.0.1",
            "  bind interfaces only = yes",
            "  disable netbios = yes",
            "  private dir = " + d("private"),
            "  lock directory = " + d("lock"),
            "  state directory = " + d("state"),
            "  cache directory = " + d("cache"),
            "  pid directory = " + d("pid"),
            "  ncalrpc dir = " + d("ncalrpc"),
            "  log file = " + os.path.join(d("log"), "log.%m"),
            "  passdb backend = tdbsam:" + os.path.join(d("private"), "passdb.tdb"),
            "  usershare max shares = 0",
            "  map to guest = never",
            "  load printers = no",
            "  printing = bsd",
            "  printcap name = /dev/null",
            "",
            "[print$]",
            "  path = " + d("print"),
            "  read only = no",
        ]
        spool = d("spool")
        for name in self.printers:
            lines += ["", "[%s]" % name, "  path = " + spool, "  printable = yes",
                      "  print command = /bin/true %s", "  lpq command = /bin/true",
                      "  lprm command = /bin/true"]
        with open(self.conf, "w") as f:
            f.write("\n".join(lines) + "\n")

    def _client_wrappers(self):
        os.makedirs(self.bin, exist_ok=True)
        for program in ("smbclient", "rpcclient"):
            real = shutil.which(program, path="/usr/bin:/bin:/usr/local/bin")
            if not real:
                raise Unavailable("%s is not installed" % program)
            path = os.path.join(self.bin, program)
            with open(path, "w") as f:
                f.write("#!/bin/sh\nexec %s --configfile=%s --port=%d \"$@\"\n"
                        % (real, self.conf, self.port))
            os.chmod(path, 0o755)

    def start(self, timeout=30):
        smbd = shutil.which("smbd", path="/usr/sbin:/sbin:/usr/bin:/usr/local/sbin")
        smbpasswd = shutil.which("smbpasswd", path="/usr/bin:/usr/sbin:/bin")
        if not smbd or not smbpasswd:
            raise Unavailable("smbd or smbpasswd is not installed (Debian: samba)")
        if os.geteuid() != 0:
            raise Unavailable("smbd needs to run as root to switch to its users")
        os.makedirs(self.dir, exist_ok=True)
        self._config()
        self._client_wrappers()
        added = subprocess.run([smbpasswd, "-c", self.conf, "-a", "-s", self.user],
                               input="%s\n%s\n" % (self.password, self.password), text=True,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if added.returncode != 0:
            raise Unavailable("smbpasswd failed: " + added.stdout)
        self.out = open(os.path.join(self.dir, "smbd.out"), "w")
        # Its own session, so that stop() ends smbd and every helper it starts.
        self.proc = subprocess.Popen([smbd, "--foreground", "--no-process-group", "-s", self.conf,
                                      "--debug-stdout"], stdin=subprocess.DEVNULL,
                                     stdout=self.out, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                break
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return self
            except OSError:
                time.sleep(0.1)
        self.stop()
        with open(os.path.join(self.dir, "smbd.out")) as f:
            raise Unavailable("smbd did not start: " + f.read()[-2000:])

    def _helpers(self):
        """The live processes started with this server's configuration."""
        found = []
        mark = self.conf.encode()
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    words = f.read().split(b"\0")
                with open("/proc/%s/stat" % entry) as f:
                    zombie = f.read().rsplit(")", 1)[1].split()[0] == "Z"
            except OSError:
                continue
            if not zombie and any(w.endswith(mark) and (w == mark or w.endswith(b"=" + mark))
                                  for w in words):
                found.append(int(entry))
        return found

    def stop(self):
        if self.proc is None:
            return
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            pass
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        if self.proc.poll() is None:
            self.proc.wait()
        # samba-dcerpcd and its workers start sessions of their own: they are
        # found by this server's configuration file on their command lines.
        for sig in (signal.SIGTERM, signal.SIGKILL):
            pids = self._helpers()
            for pid in pids:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            deadline = time.monotonic() + 5
            while pids and time.monotonic() < deadline:
                pids = self._helpers()
                time.sleep(0.05)
        self.proc = None
        if self.out:
            self.out.close()
            self.out = None


def main():
    parser = argparse.ArgumentParser(description="a real smbd for the tests")
    parser.add_argument("--dir")
    parser.add_argument("--password", default="calvero")
    parser.add_argument("--printer", action="append", default=[])
    parser.add_argument("--driver-files")
    args = parser.parse_args()
    if args.driver_files:
        write_driver_files(args.driver_files)
    if not args.dir:
        return 0
    server = SambaServer(args.dir, password=args.password, printers=args.printer)
    stopping = []
    signal.signal(signal.SIGTERM, lambda *a: stopping.append(1))
    signal.signal(signal.SIGINT, lambda *a: stopping.append(1))
    parent = os.getppid()
    try:
        server.start()
    except Unavailable as e:
        print("unavailable %s" % e, flush=True)
        return SKIP
    try:
        print("ready %d %s" % (server.port, server.user), flush=True)
        while not stopping and os.getppid() == parent:
            time.sleep(0.2)
    finally:
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
