"""What the Python D-Bus clients of the tests share: the skip when
dbus-daemon or python3-dbus is missing (exit 77), private XDG folders, the
check that ends a client, and the simulated unit with the analyzer's
setting that selects it."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from started_programs import wait_for_programs

SKIP = 77

try:
    import dbus  # noqa: F401 (the clients use it through this module's import)
    import dbus.mainloop.glib  # noqa: F401
    from gi.repository import GLib  # noqa: F401
except ImportError as e:
    print("skipped: python3-dbus and python3-gi are needed (%s)" % e)
    sys.exit(SKIP)
if shutil.which("dbus-daemon") is None:
    print("skipped: dbus-daemon is not installed")
    sys.exit(SKIP)


def private_folders(prefix):
    """A work folder and an environment whose XDG folders lie in it."""
    work = tempfile.mkdtemp(prefix=prefix)
    env = dict(os.environ)
    for name, sub in (("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"), ("XDG_RUNTIME_DIR", "runtime")):
        env[name] = os.path.join(work, sub)
        os.makedirs(env[name], mode=0o700)
    env["QT_QPA_PLATFORM"] = "offscreen"
    os.environ.update(env)
    return work, env


def end_bus(daemon, work):
    """Stops the private bus, waits for the programs it started (they save
    their settings into the work folder as they end), then removes the
    folder: removed earlier, it came back holding their settings."""
    daemon.terminate()
    daemon.wait()
    wait_for_programs(("XDG_CONFIG_HOME=" + os.path.join(work, "config")).encode())
    shutil.rmtree(work, ignore_errors=True)


def check(condition, what):
    if not condition:
        print("FAILED:", what)
        sys.exit(1)


def memory(count):
    # count IN tokens on each of two channels, as the unit stores them.
    out = b""
    t = 0
    for _ in range(count):
        for ch in (0, 1):
            t += 0x100
            for w in (0xC0000000 | (t & 0xFFFF) | (((t >> 16) & 0x1FFF) << 16), (ch << 12) | (1 << 8) | 0x80,
                      (ch << 20) | (1 << 29) | (2 << 16) | (2 << 24), 0x00588169):
                out += struct.pack(">I", w)
    return out


def simulated_unit(work, env, unittool):
    """The simulated unit and the program's setting that selects it."""
    with open(os.path.join(work, "mem.dat"), "wb") as f:
        f.write(memory(40))
    unit = os.path.join(work, "unit")
    subprocess.run([unittool, "sim-init", unit, "--memory", os.path.join(work, "mem.dat")], check=True,
                   stdout=subprocess.DEVNULL)
    config = os.path.join(env["XDG_CONFIG_HOME"], "ZEDA", "USBVantix")
    os.makedirs(config)
    with open(os.path.join(config, "USBVantix.ini"), "w") as f:
        f.write("[Misc]\nSimulatedUnit=%s\n" % unit)
    return unit
