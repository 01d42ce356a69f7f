#!/usr/bin/python3
"""Every automation method of the three programs and the adapter answers
with the types its object introspects, as a client that types its calls
from the introspection data meets it (GDBus checks each reply against the
expected type and refuses another). On a bus of its own, the client
introspects each object, calls each of its methods with arguments that make
it answer (an error reply passes, as a D-Bus error only) and follows the
objects the replies hand out; the analyzer's events heard meanwhile are
checked against their introspected signals too.

usage: automation_reply_types.py USBVANTIX USBQUORBEL USBDRAVO ADAPTER
                                 TRACETOOL DRAVOTOOL UNITTOOL
Exit 77 (skipped) when dbus-daemon, python3-dbus or python3-gi is missing."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testsupport"))
from bus_client import SKIP, GLib, end_bus, private_folders, simulated_unit  # noqa: E402

try:
    import gi
    gi.require_version("Gio", "2.0")
    from gi.repository import Gio
except (ImportError, ValueError) as e:
    print("skipped: python3-gi with Gio is needed (%s)" % e)
    sys.exit(SKIP)

vantix, quorbel, dravo, adapter, tracetool, dravotool, unittool = sys.argv[1:8]
work, env = private_folders("reply-types-")
unit = simulated_unit(work, env, unittool)
# Edition B records on the same simulated unit.
os.makedirs(os.path.join(env["XDG_CONFIG_HOME"], "ZEDA", "UsbQuorbel"))
with open(os.path.join(env["XDG_CONFIG_HOME"], "ZEDA", "UsbQuorbel", "UsbQuorbel.ini"), "w") as f:
    f.write("[Misc]\nSimulatedUnit=%s\n" % unit)

# The traces the methods open: one for the newer programs, one for the older.
with open(os.path.join(work, "t.txt"), "w") as f:
    f.write("SOF 1\nIN 1 1\nDATA0 01 02\nACK\nIN 1 1 crc5=0x00\nSOF 2\n")
usb_trace = os.path.join(work, "t.usb")
subprocess.run([tracetool, "synth", os.path.join(work, "t.txt"), "-o", usb_trace], check=True,
               stdout=subprocess.DEVNULL)
dravo_trace = os.path.join(work, "d.usb")
subprocess.run([dravotool, "synth", os.path.join(work, "t.txt"), "-o", dravo_trace], check=True,
               stdout=subprocess.DEVNULL)

failures = []


def out(*parts):
    return os.path.join(work, "out", *parts)


os.makedirs(out())

# Arguments that make a method answer, by interface and method; the rest get
# zero values of their types.
ARGS = {
    ("ZEDA.IAnalyzer", "OpenFile"): (usb_trace,),
    ("ZEDA.IAnalyzer", "StartGeneration"): (out("none.gen"), 0, 1),
    ("ZEDA.IAnalyzer", "LoadDisplayOptions"): (out("none.opt"),),
    ("ZEDA.ITrace", "ApplyDisplayOptions"): (out("none.opt"),),
    ("ZEDA.ITrace", "Save"): (out("saved.usb"), 0, 2),
    ("ZEDA.ITrace", "Export"): (out("exported.txt"), 0, 2),
    ("ZEDA.ITrace", "ReportFileInfo"): (out("info.txt"),),
    ("ZEDA.ITrace", "ReportErrorSummary"): (out("errors.txt"),),
    ("ZEDA.ITrace", "GetErrors"): (2,),
    ("ZEDA.IRecOptions", "Save"): (out("options.rec"),),
    ("ZEDA.IRecOptions", "Load"): (out("options.rec"),),
    ("ZEDA.IRecOptions", "SetTracePath"): (out("rec.usb"),),
    ("ZEDA.IRecOptions", "SetBufferSize"): (16,),
    ("ZEDA.IRecOptions", "SetTriggerPosition"): (50,),
    ("ZEDA.IProvideClassInfo", "GetGUID"): (1,),
    ("ZEDA.Dravo.Automation", "OpenFile"): (dravo_trace,),
    ("ZEDA.Dravo.Automation", "LoadDisplayOptions"): (out("none.opt"),),
    ("ZEDA.Dravo.Automation", "LoadRecordingOptions"): (out("none.rec"),),
    ("ZEDA.Dravo.Automation", "RenameCurrentView"): (out("renamed.usb"),),
    ("ZEDA.Dravo.Automation", "ReportFinfo"): (out("finfo.txt"),),
    ("ZEDA.Dravo.Automation", "ReportError"): (out("error.txt"),),
    ("ZEDA.Dravo.Automation", "ReportTrafficSummary"): (0, 0, out("summary.txt")),
    ("ZEDA.Dravo.Automation", "ExportUsbToUtg"): (0, 0, out("export.utg"), 1, 0, 0, 1),
    ("ZEDA.IAdapter", "CreateObject"): ("ZEDA.USBVantix", ""),
}
ZERO = {"s": "", "i": 0, "n": 0, "u": 0, "b": False, "o": "/", "x": 0, "y": 0, "q": 0, "t": 0, "d": 0.0}
# Methods called before the others (options saved are loaded back), and
# those that end the object or its window, after them.
FIRST = ("Save",)
LAST = ("Close", "CloseCurrentView", "Detach", "Release")
# Standard interfaces every object answers, with their reply types.
PEER = (("Ping", "()"), ("GetMachineId", "(s)"))

introspected_signals = {}  # (interface, name) -> signature
heard = []  # (sender, interface, name, signature)
state = {}  # values a later call needs (the cookie of Advise, the created object)
calls = {}  # service -> [methods called, error replies]


def signature(args):
    return "".join(a.signature for a in args)


def call(bus, service, path, interface, method, in_sig, out_sig, timeout=120000):
    """Calls with the expected reply type; a reply of another type, or no
    reply, is a failure; an error reply is None."""
    values = ARGS.get((interface, method))
    if interface == "ZEDA.IConnectionPoint" and method == "Unadvise":
        values = (state.get(("cookie", service, path), 0),)
    if interface == "ZEDA.IAdapter" and method in ("Attach", "IsValidObject") and "instance" in state:
        values = state["instance"]
    if values is None:
        values = tuple(ZERO[t] for t in in_sig)
    params = GLib.Variant("(" + in_sig + ")", values) if in_sig else None
    what = "%s %s %s.%s(%s) -> (%s)" % (service, path, interface, method, in_sig, out_sig)
    count = calls.setdefault(service, [0, 0])
    count[0] += 1
    try:
        reply = bus.call_sync(service, path, interface, method, params, GLib.VariantType("(" + out_sig + ")"),
                              Gio.DBusCallFlags.NONE, timeout, None)
    except GLib.Error as e:
        if Gio.DBusError.is_remote_error(e) and Gio.DBusError.get_remote_error(e) not in (
                "org.freedesktop.DBus.Error.NoReply", "org.freedesktop.DBus.Error.ServiceUnknown"):
            count[1] += 1
            if os.environ.get("REPLY_TYPES_VERBOSE"):
                print("error reply: %s: %s" % (what, e.message))
            return None
        failures.append("%s: %s" % (what, e.message))
        return None
    values = reply.unpack()
    if interface == "ZEDA.IConnectionPoint" and method == "Advise":
        state[("cookie", service, path)] = values[0]
    if interface == "ZEDA.IClassFactory" and service == "ZEDA.USBVantix":
        state["instance"] = (service, values[0])
    return values


def introspect(bus, service, path):
    reply = bus.call_sync(service, path, "org.freedesktop.DBus.Introspectable", "Introspect", None,
                          GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 120000, None)
    return Gio.DBusNodeInfo.new_for_xml(reply.unpack()[0])


def walk(bus, service, root, follow=True):
    """Calls every method of the object at root and of the objects of other
    kinds that its replies hand out (one object of each kind)."""
    queue = [root]
    kinds = set()
    while queue:
        path = queue.pop(0)
        node = introspect(bus, service, path)
        own = [i for i in node.interfaces if not i.name.startswith("org.freedesktop.DBus.")]
        kind = tuple(sorted(i.name for i in own))
        if kind in kinds:
            continue
        kinds.add(kind)
        if not own:
            failures.append("%s %s introspects no interface of its own" % (service, path))
        for method, reply_type in PEER:
            try:
                bus.call_sync(service, path, "org.freedesktop.DBus.Peer", method, None, GLib.VariantType(reply_type),
                              Gio.DBusCallFlags.NONE, 60000, None)
            except GLib.Error as e:
                failures.append("%s %s org.freedesktop.DBus.Peer.%s -> %s: %s" % (service, path, method, reply_type,
                                                                                   e.message))
        methods = []
        for interface in own:
            for s in interface.signals:
                introspected_signals[(interface.name, s.name)] = signature(s.args)
            for m in interface.methods:
                methods.append(((m.name not in FIRST) + (m.name in LAST), interface.name, m))
        for _, interface, m in sorted(methods, key=lambda t: t[0]):
            values = call(bus, service, path, interface, m.name, signature(m.in_args), signature(m.out_args))
            if not follow or values is None:
                continue
            for arg, value in zip(m.out_args, values):
                if arg.signature == "o" and value != "/" and value != path:
                    queue.append(value)


def on_signal(connection, sender, path, interface, name, parameters):
    heard.append((sender, interface, name, parameters.get_type_string()))


daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1", "--nopidfile"],
                          stdout=subprocess.PIPE, text=True)
try:
    address = daemon.stdout.readline().strip()
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    for program in (vantix, quorbel):
        if subprocess.run([program, "-Regserver"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=60).returncode != 0:
            failures.append("%s -Regserver fails" % program)
    subprocess.run([adapter], env=env, timeout=60, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    services = os.path.join(env["XDG_DATA_HOME"], "dbus-1", "services")
    with open(os.path.join(services, "ZEDA.USBDravo.service"), "w") as f:
        f.write("[D-BUS Service]\nName=ZEDA.USBDravo\nExec=%s -Automation\n" % dravo)

    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    bus.signal_subscribe(None, None, None, None, None, Gio.DBusSignalFlags.NONE, on_signal)

    # The events of a recording on the simulated unit come to this client.
    for service in ("ZEDA.USBVantix", "ZEDA.UsbQuorbel"):
        bus.call_sync(service, "/Analyzer", "ZEDA.IConnectionPoint", "Advise", None, GLib.VariantType("(u)"),
                      Gio.DBusCallFlags.NONE, 120000, None)
    walk(bus, "ZEDA.USBVantix", "/Analyzer")
    walk(bus, "ZEDA.UsbQuorbel", "/Analyzer")
    walk(bus, "ZEDA.USBDravo", "/Automation")
    # The adapter's objects are its own; the objects it hands out are the
    # analyzer's, walked above.
    walk(bus, "ZEDA.AnalyzerAdapter", "/AnalyzerAdapter", follow=False)
    walk(bus, "ZEDA.VSEngineAdapter", "/VSEngineAdapter", follow=False)

    # The events that came meanwhile, and those of a recording still under way.
    context = GLib.MainContext.default()
    deadline = time.monotonic() + 90
    while time.monotonic() < deadline and not any(h[2] == "OnTraceCreated" for h in heard):
        context.iteration(False) or time.sleep(0.05)
    while context.iteration(False):
        pass
    for name in ("OnStatusReport", "OnTraceCreated"):
        if not any(h[1] == "ZEDA._IAnalyzerEvents" and h[2] == name for h in heard):
            failures.append("no %s event was heard" % name)
    for sender, interface, name, got in heard:
        expected = introspected_signals.get((interface, name))
        if expected is not None and got != "(" + expected + ")":
            failures.append("signal %s.%s from %s has %s, introspected (%s)" % (interface, name, sender, got, expected))
    bus.close_sync(None)
finally:
    end_bus(daemon, work)

for service, (called, errors) in calls.items():
    print("%s: %d methods called, %d answered with an error" % (service, called, errors))
print("events heard: %s" % sorted({h[2] for h in heard}))
for f in failures:
    print("FAILED:", f)
if failures:
    sys.exit(1)
print("automation reply types: every reply has its introspected type")
