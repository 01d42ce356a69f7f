#!/usr/bin/python3
"""A Python client of the adapter server on a bus of its own: the bus starts
the adapter and the analyzer program; the client has the adapter create an
analyzer object and attach it again, connects to the adapter's events,
records on the simulated unit and hears the analyzer's events through the
adapter.

usage: adapter_client.py ADAPTER PROGRAM UNITTOOL
Exit 77 (skipped) when dbus-daemon or python3-dbus is missing."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "testsupport"))
from bus_client import GLib, check, dbus, end_bus, private_folders, simulated_unit  # noqa: E402

adapter, program, unittool = sys.argv[1:4]
work, env = private_folders("adapter-client-")
unit = simulated_unit(work, env, unittool)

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
    # Attaching the object the adapter holds keeps it: it still answers, and
    # its events still come through the adapter (below).
    try:
        adapter_if.Attach(service, path, timeout=60)
    except dbus.DBusException as e:
        check(False, "attaching the created object: %s" % e.get_dbus_name())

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
    end_bus(daemon, work)
