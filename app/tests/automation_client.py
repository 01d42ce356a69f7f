#!/usr/bin/python3
"""An automation client in Python on a bus of its own: registers the program,
lets the bus start it, reads a synthesised trace (counts, packets, error
lists) and records on the simulated unit, watching the events.

usage: automation_client.py PROGRAM TRACETOOL UNITTOOL
Exit 77 (skipped) when dbus-daemon or python3-dbus is missing."""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "testsupport"))
from bus_client import GLib, check, dbus, end_bus, private_folders, simulated_unit  # noqa: E402

program, tracetool, unittool = sys.argv[1:4]
work, env = private_folders("automation-client-")
unit = simulated_unit(work, env, unittool)

# A synthesised trace: 3 packets of a transaction, then a token with a bad CRC5.
with open(os.path.join(work, "t.txt"), "w") as f:
    f.write("IN 1 1\nDATA0 01 02\nACK\nIN 1 1 crc5=0x00\n")
trace_file = os.path.join(work, "t.usb")
subprocess.run([tracetool, "synth", os.path.join(work, "t.txt"), "-o", trace_file], check=True)

daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1", "--nopidfile"],
                          stdout=subprocess.PIPE, text=True)
try:
    address = daemon.stdout.readline().strip()
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    check(subprocess.run([program, "-Regserver"], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, timeout=60).returncode == 0, "-Regserver exits with 0")
    check(os.path.exists(os.path.join(env["XDG_DATA_HOME"], "dbus-1", "services", "ZEDA.USBVantix.service")),
          "the service file is written")

    if shutil.which("busctl") is not None:
        out = subprocess.run(["busctl", "--user", "call", "ZEDA.USBVantix", "/Analyzer", "ZEDA.IAnalyzer",
                              "GetVersion", "i", "0"], env=env, capture_output=True, text=True, timeout=60)
        check(out.stdout.strip() == "n 533", "busctl GetVersion: %r %r" % (out.stdout, out.stderr))

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    analyzer = dbus.Interface(bus.get_object("ZEDA.USBVantix", "/Analyzer"), "ZEDA.IAnalyzer")
    version = analyzer.GetVersion(0, timeout=60)
    check(version == 533 and isinstance(version, dbus.Int16), "GetVersion(0) is n 533, got %r" % version)

    trace = dbus.Interface(bus.get_object("ZEDA.USBVantix", analyzer.OpenFile(trace_file)), "ZEDA.ITrace")
    check(trace.GetPacketsCount() == 4, "four packets")
    data, bits = trace.GetPacket(0)
    check(len(data) > 0 and bits > 0, "GetPacket(0) gives bytes and bits")
    try:
        trace.GetPacket(4)
        check(False, "GetPacket(count) fails")
    except dbus.DBusException as e:
        check(e.get_dbus_name() == "ZEDA.Error.H80040208" and e.get_dbus_message() == "Invalid Packet number '4'",
              "GetPacket(count): %s %s" % (e.get_dbus_name(), e.get_dbus_message()))
    errors = dbus.Interface(bus.get_object("ZEDA.USBVantix", trace.GetErrors(2)), "ZEDA.ITraceErrorList")
    check(errors.Count() == 1 and errors.Item(0) == 3 and list(errors._NewEnum()) == [3], "the CRC5 error list")

    options = dbus.Interface(bus.get_object("ZEDA.USBVantix", analyzer.GetRecordingOptions()), "ZEDA.IRecOptions")
    options.SetTracePath(os.path.join(work, "rec.usb"))
    options.SetAutoMerge(0)

    events = []
    loop = GLib.MainLoop()

    def on_event(*args, **kw):
        events.append((kw["member"], args))
        if kw["member"] == "OnTraceCreated":
            loop.quit()

    bus.add_signal_receiver(on_event, dbus_interface="ZEDA._IAnalyzerEvents", member_keyword="member")
    points = dbus.Interface(bus.get_object("ZEDA.USBVantix", "/Analyzer"), "ZEDA.IConnectionPoint")
    points.Advise()
    analyzer.StartRecording("")
    GLib.timeout_add_seconds(60, loop.quit)
    loop.run()
    members = [m for m, _ in events]
    check("OnStatusReport" in members and members[-1] == "OnTraceCreated" and
          members.index("OnStatusReport") < members.index("OnTraceCreated"),
          "OnStatusReport then OnTraceCreated, got %s" % members)
    recorded = dbus.Interface(bus.get_object("ZEDA.USBVantix", events[-1][1][0]), "ZEDA.ITrace")
    check(recorded.GetName() == "rec_0.usb" and recorded.GetPacketsCount() > 0, "the recorded trace")
    print("automation client: all checks passed")
finally:
    end_bus(daemon, work)
