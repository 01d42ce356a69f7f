#!/usr/bin/python3
"""A Python client of the adapter server on a bus of its own: the bus starts
the adapter and the analyzer program; the client has the adapter create an
analyzer object, connects to the adapter's events, records on the simulated
unit and hears the analyzer's events through the adapter.

usage: adapter_client.py ADAPTER PROGRAM UNITTOOL
Exit 77 (skipped) when dbus-daemon or python3-dbus is missing."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77

try:
    import dbus
    import dbus.mainloop.glib
    from gi.repository import GLib
except ImportError as e:
    print("skipped: python3-dbus and python3-gi are needed (%s)" % e)
    sys.exit(SKIP)
if shutil.which("dbus-daemon") is None:
    print("skipped: dbus-daemon is not installed")
    sys.exit(SKIP)

adapter, program, unittool = sys.argv[1:4]
work = tempfile.mkdtemp(prefix="adapter-client-")
env = dict(os.environ)
for name, sub in (("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"), ("XDG_RUNTIME_DIR", "runtime")):
    env[name] = os.path.join(work, sub)
    os.makedirs(env[name], mode=0o700)
env["QT_QPA_PLATFORM"] = "offscreen"
os.environ.update(env)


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


with open(os.path.join(work, "mem.dat"), "wb") as f:
    f.write(memory(40))
unit = os.path.join(work, "unit")
subprocess.run([unittool, "sim-init", unit, "--memory", os.path.join(work, "mem.dat")], check=True,
               stdout=subprocess.DEVNULL)
config = os.path.join(env["XDG_CONFIG_HOME"], "ZEDA", "USBVantix")
os.makedirs(config)
with open(os.path.join(config, "USBVantix.ini"), "w") as f:
    f.write("[Misc]\nSimulatedUnit=%s\n" % unit)

daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1", "--nopidfile"],
                          stdout=subprocess.PIPE, text=True)
try:
    address = daemon.stdout.readline().strip()
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    check(subprocess.run([program, "-Regserver"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         timeout=60).returncode == 0, "the analyzer registers")
    check(subprocess.run([adapter], env=env, timeout=60).returncode == 0, "the adapter registers")
    services = os.path.join(env["XDG_DATA_HOME"], "dbus-1", "services")
    for name in ("ZEDA.AnalyzerAdapter", "ZEDA.VSEngineAdapter"):
        check(os.path.exists(os.path.join(services, name + ".service")), name + " activation file")

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    own = bus.get_object("ZEDA.AnalyzerAdapter", "/AnalyzerAdapter")
    adapter_if = dbus.Interface(own, "ZEDA.IAdapter")
    try:
        adapter_if.CreateObject("", "", timeout=60)
        check(False, "an empty class identity is refused")
    except dbus.DBusException as e:
        check(e.get_dbus_name() == "ZEDA.Error.H80070057", "empty class: %s" % e.get_dbus_name())
    service, path = adapter_if.CreateObject("ZEDA.USBVantix", "", timeout=120)
    check(service == "ZEDA.USBVantix" and path.startswith("/Analyzer/"), "created %s %s" % (service, path))
    check(adapter_if.IsValidObject(service, path), "the analyzer object is valid")

    analyzer = dbus.Interface(bus.get_object(service, path), "ZEDA.IAnalyzer")
    options = dbus.Interface(bus.get_object(service, analyzer.GetRecordingOptions()), "ZEDA.IRecOptions")
    options.SetTracePath(os.path.join(work, "rec.usb"))
    options.SetAutoMerge(0)

    events = []
    loop = GLib.MainLoop()

    def on_event(*args, **kw):
        events.append((kw["member"], kw["path"], args))
        if kw["member"] == "OnTraceCreated":
            loop.quit()

    bus.add_signal_receiver(on_event, dbus_interface="ZEDA._IAnalyzerEvents", member_keyword="member",
                            path_keyword="path")
    dbus.Interface(own, "ZEDA.IConnectionPoint").Advise()
    analyzer.StartRecording("")
    GLib.timeout_add_seconds(90, loop.quit)
    loop.run()
    members = [m for m, _, _ in events]
    check("OnStatusReport" in members and members[-1] == "OnTraceCreated", "status reports then the trace: %s" % members)
    check(all(p == "/AnalyzerAdapter" for _, p, _ in events), "every event through the adapter")
    recorded = dbus.Interface(bus.get_object(service, events[-1][2][0]), "ZEDA.ITrace")
    check(recorded.GetPacketsCount() > 0, "the recorded trace has packets")
    adapter_if.Detach()

    # With its last client gone the adapter ends after its quiet interval.
    pid = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus").GetConnectionUnixProcessID(
        "ZEDA.AnalyzerAdapter", dbus_interface="org.freedesktop.DBus")
    bus.close()

    def running(pid):
        try:
            with open("/proc/%d/stat" % pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0] != "Z"
        except OSError:
            return False

    for _ in range(150):
        if not running(pid):
            break
        time.sleep(0.1)
    check(not running(pid), "the adapter ends after its last client")
    print("adapter client: all checks passed")
finally:
    daemon.terminate()
    daemon.wait()
    shutil.rmtree(work, ignore_errors=True)
