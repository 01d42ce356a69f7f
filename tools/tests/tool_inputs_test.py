#!/usr/bin/python3
"""Every command of the developer tools given what it cannot take: a trace
of an earlier analyzer (a USBDravo trace for tracetool and unittool, one of
the oldest format for dravotool), a trace cut short, a text file and a
folder, each in the place of the file the command reads. The command asks
nothing and writes nothing (no file appears or changes anywhere: the input
folder, the working folder, the output folder, the settings, the data and
temporary folders), says what is wrong in the programs' words, naming the
file as it was typed, and exits with status 1. A place where the input is
one the command takes (a memory image is any bytes) is left out with its
reason. Every subcommand the tools' usage lists is in the table, or listed
with the reason it reads no file.

usage: tool_inputs_test.py TRACETOOL DRAVOTOOL UNITTOOL"""
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

tracetool, dravotool, unittool = (os.path.abspath(p) for p in sys.argv[1:4])
TOOLS = {"tracetool": tracetool, "dravotool": dravotool, "unittool": unittool}

work = tempfile.mkdtemp(prefix="tool-inputs-")
folders = {name: os.path.join(work, name) for name in ("in", "out", "home", "config", "data", "cache", "tmp")}
for folder in folders.values():
    os.makedirs(folder)
runtime = os.path.join(work, "runtime")
os.makedirs(runtime, mode=0o700)
IN, OUT = folders["in"], folders["out"]
env = {k: v for k, v in os.environ.items()
       if not k.startswith("XDG_") and k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
env.update({"HOME": folders["home"], "XDG_CONFIG_HOME": folders["config"], "XDG_DATA_HOME": folders["data"],
            "XDG_CACHE_HOME": folders["cache"], "XDG_RUNTIME_DIR": runtime, "TMPDIR": folders["tmp"],
            "QT_QPA_PLATFORM": "offscreen"})
failures = []


def fail(what):
    failures.append(what)
    print("FAILED:", what)


def run(tool, args, cwd=IN):
    return subprocess.run([TOOLS[tool]] + args, cwd=cwd, env=env, capture_output=True, stdin=subprocess.DEVNULL,
                          timeout=120)


def make(tool, *args):
    made = run(tool, list(args))
    if made.returncode != 0:
        sys.exit("cannot make the fixtures: %s %s: %s" % (tool, " ".join(args), made.stderr.decode(errors="replace")))


def write(name, data):
    with open(os.path.join(IN, name), "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)


def cut(source, target):
    with open(os.path.join(IN, source), "rb") as f:
        data = f.read()
    write(target, data[:len(data) // 2])


# The inputs, in the folder the commands run in and named relative to it.
# Two traces of one recording (channels 0 and 1) can be merged: a cut one
# meets the merge's reading, not its refusal of unrelated files.
write("a.txt", "SOF 1\nIN 1 1\nNAK\nSOF 2\nSETUP 0 0\nDATA0 80 06 00 01 00 00 40 00\nACK\nOUT 1 2\nDATA0 01 02\nACK\n")
write("b.txt", "channel 1\nSOF 1\nIN 1 1\nNAK\nSOF 2\n")
make("tracetool", "synth", "a.txt", "-o", "good.usb", "--recording-id", "7")
make("tracetool", "synth", "b.txt", "-o", "good1.usb", "--recording-id", "7")
make("dravotool", "synth", "a.txt", "-o", "older.usb")
cut("good.usb", "cut.usb")
cut("good1.usb", "cut1.usb")
cut("older.usb", "dcut.usb")
# A trace of the oldest analyzers (dravotool converts it): one SOF.
oldest = bytearray(b" " * 100)
oldest[0:20] = b"ZEDAUSBKQ1.25,0,001 "
oldest[50] = 0
oldest[46:50] = struct.pack("<I", 1)
write("oldest.usb", bytes(oldest) + bytes([0, 0, 5, 0, 0xFF, 0x01, 0xA5, 0x80, 0x1D, 0xFF]))
write("text.txt", "just some text\nnot a trace\n")
os.makedirs(os.path.join(IN, "folder"))
write("d.dec", 'Name(r) { return "OTHER"; }\nProcessData() { return [Name(6)]; }\n')
make("unittool", "sim-init", "unit", "--generator")
make("dravotool", "sim-init", "dunit")
make("unittool", "rec", "defaults", "-o", "good.rec")
# The programs' data folders, as their first start leaves them (looking up
# a data file makes them).
for program in ("USBVantix", "dravotool", "USBDravo"):
    os.makedirs(os.path.join(folders["data"], "ZEDA", program), exist_ok=True)

# What each kind of input is, per tool: the earlier analyzer's trace and
# the trace cut short are of the tool's own programs.
INPUTS = {
    "tracetool": {"older": "older.usb", "cut": "cut.usb", "text": "text.txt", "folder": "folder"},
    "dravotool": {"older": "oldest.usb", "cut": "dcut.usb", "text": "text.txt", "folder": "folder"},
    "unittool": {"older": "older.usb", "cut": "cut.usb", "text": "text.txt", "folder": "folder"},
}


class Re(str):
    """An expected text that is a regular expression."""


def E(err="", out="", rc=1):
    return (rc, out, err)


def Skip(reason):
    return reason


# The programs' words on a trace they cannot open, by kind of input.
TRACE = {
    "older": E("{p}\n\nis a trace of an earlier analyzer: tracetool convert {p} -o NEW.usb converts it.\n"),
    "cut": E(Re(r"Unable to open file {p} \(the file is shorter than its header says: \d+ of \d+ bytes\)\n")),
    "text": E("{p}\n\nis not a trace file of a known format.\n"),
    "folder": E("Unable to open file {p} (Is a directory)\n"),
}
DRAVO = {
    "older": E("This trace file was recorded using USB Quasivant or USB Scrutanel anayzer,\nthe earlier versions of "
               "ZEDA analyzers. This file format is not supported directly. ({p})\ndravotool convert {p} -o OUT.usb "
               "converts it.\nUnexpected file format. ({p})\n"),
    "cut": E(Re(r"Unable to open file {p} \(the file is shorter than its header says; it ends after \d+ bytes\)\n")),
    "text": E("Unexpected file format. ({p})\n"),
    "folder": E("Access to {p} was denied. (Is a directory)\n"),
}
# A plain input file (a text, a script, an image) that is a folder.
FOLDER_INPUT = E("Cannot open {p} (Is a directory)\n")
REC = "Unexpected file format (bad index or count in the archive): "


def merge_refusal(second):
    stop = "" if second else "."
    return {
        "older": E("Old File Format%s\n\n\nFile:\n\n     {p}\n\n is not an Quorbel trace file.\nThis trace file was "
                   "recorded using \nan earlier version of Varnel analyzer. \nCannot Merge.\n" % stop),
        "cut": TRACE["cut"],
        "text": E("File Not Found.\n\n\nFile:\n\n     {p}\n\nis not a .usb file. \nCannot Merge.\n"),
        "folder": E("File Not Found.\n\n\nFile:\n\n     {p}\n\nis not a .usb file. \nCannot Merge.\n"),
    }


def with_kinds(base, **changes):
    table = dict(base)
    table.update(changes)
    return table


def utg_refusal(p_why):
    return "Selected .utg cannot be opened. ({p}: %s)\n" % p_why


def generation(message):
    return E(out="message: %scode=10\nParsing error\n" % message)


VCD_REFUSAL = E("Did not find symbol definitions for DPlus and DMinus\nPlease check your .vcd file for the $var "
                "statements.\nNo packets found in source file.\nImport abandoned.\n")
# A script module in the place of the decoding script: the interpreter's
# errors (naming the file by the full path it opened), then the tool's line.
SCRIPT_MODULE = {
    "older": E(Re(r"Parse Error :\n\n(Error in file '{a}' at line \d+ : [^\n]*\n)+The script could not be parsed: {p}\n")),
    "cut": E("Parse Error :\n\nError in file '{a}' at line 1 : parse error, expecting `'(''\n"
             "The script could not be parsed: {p}\n"),
    "text": E("Parse Error :\n\nError in file '{a}' at line 1 : parse error, expecting `'(''\n"
              "The script could not be parsed: {p}\n"),
    "folder": E("Parse Error :\n\nError  : Unable to open input file: {p} (Is a directory)\n\n"
                "The script could not be parsed: {p}\n"),
}
# A unit folder that holds no unit: what the program says, then the folder
# and why.
NO_UNIT = {"older": "Not a directory", "cut": "Not a directory", "text": "Not a directory",
           "folder": "no simulated unit in it"}
UNITTOOL_REC = {kind: E("unittool: cannot read the recording options {p}\n") for kind in INPUTS["unittool"]}
NOT_A_UNIT_DRAVO = {kind: E("no simulated unit in {p}\n") for kind in INPUTS["dravotool"]}
ANY_BYTES = "a memory image is any bytes"

# One row per command and file place: the tool, its arguments ({IN} is the
# input, {OUT} a file of the output folder), and what it says per input.
ROWS = [
    ("tracetool", "header {IN}", TRACE),
    ("tracetool", "info {IN}", TRACE),
    ("tracetool", "info {IN} --html {OUT}/i.html", TRACE),
    ("tracetool", "records {IN}", TRACE),
    ("tracetool", "decode {IN} --dump 1", TRACE),
    ("tracetool", "errors {IN}", TRACE),
    ("tracetool", "save-range {IN} -o {OUT}/s.usb --all", TRACE),
    ("tracetool", "merge {IN} good1.usb -o {OUT}/m.usb", merge_refusal(False)),
    ("tracetool", "merge good.usb {IN} -o {OUT}/m.usb", dict(merge_refusal(True), cut=("cut1.usb", TRACE["cut"]))),
    ("tracetool", "markers {IN}", TRACE),
    ("tracetool", "search {IN} --level 0 --pid SOF", TRACE),
    ("tracetool", "hide {IN} --levels 0 --pid SOF", TRACE),
    ("tracetool", "graphs {IN}", TRACE),
    ("tracetool", "graphs {IN} --png {OUT}/g.png --size 200x100", TRACE),
    ("tracetool", "navigator {IN}", TRACE),
    ("tracetool", "busutil {IN} --from 0 --to 1", TRACE),
    # The script compiler names the file by the full path it opened.
    ("tracetool", "script check {IN}", {
        "older": E(out=Re(r"result=NULL\nerrors=\\nError in file '{a}' at line 1 : Illegal char: .*\nmessages=\n")),
        "cut": E(out="result=NULL\nerrors=\\nError in file '{a}' at line 1 : parse error, expecting `'(''\nmessages=\n"),
        "text": E(out="result=NULL\nerrors=\\nError in file '{a}' at line 1 : parse error, expecting `'(''\nmessages=\n"),
        "folder": E(out="result=NULL\nerrors=\\nError  : Unable to open input file: {p} (Is a directory)\\n\nmessages=\n"),
    }),
    ("tracetool", "script call {IN} Name", {
        "older": E(out=Re(r"result=NULL\nerrors=\\nError in file '{a}' at line 1 : Illegal char: .*\n"
                          r"messages=Call to undefined function: 'Name'\\n\n")),
        "cut": E(out="result=NULL\nerrors=\\nError in file '{a}' at line 1 : parse error, expecting `'(''\n"
                     "messages=Call to undefined function: 'Name'\\n\n"),
        "text": E(out="result=NULL\nerrors=\\nError in file '{a}' at line 1 : parse error, expecting `'(''\n"
                      "messages=Call to undefined function: 'Name'\\n\n"),
        "folder": E(out="result=NULL\nerrors=\\nError  : Unable to open input file: {p} (Is a directory)\\n\n"
                        "messages=Call to undefined function: 'Name'\\n\n"),
    }),
    ("tracetool", "script modules {IN}", {
        "older": E("Cannot open {p} (Not a directory)\n"),
        "cut": E("Cannot open {p} (Not a directory)\n"),
        "text": E("Cannot open {p} (Not a directory)\n"),
        "folder": Skip("a folder of scripts is what it reads"),
    }),
    ("tracetool", "script rows {IN} --script d.dec", TRACE),
    ("tracetool", "script request {IN} --script d.dec --packet 0", TRACE),
    ("tracetool", "script rows good.usb --script {IN}", SCRIPT_MODULE),
    ("tracetool", "script request good.usb --script {IN} --packet 0", SCRIPT_MODULE),
    ("tracetool", "utg-load {IN}", {
        "older": E(out=Re(r"file\t{a}\t0\t\d+\n(error\t{a}\t\d+\t[^\n]*\n)+")),
        "cut": E(out=Re(r"file\t{a}\t0\t\d+\n(error\t{a}\t\d+\t[^\n]*\n)+")),
        "text": E(out=Re(r"file\t{a}\t0\t\d+\n(error\t{a}\t\d+\t[^\n]*\n)+")),
        "folder": TRACE["folder"],
    }),
    ("tracetool", "utg-compile {IN}", {
        # The compiler skips what is no statement, as the program's does.
        "older": Skip("the generator compiler passes over what is no statement"),
        "cut": E("Error in .utg file near line: 16\n\nBad key string.\n\nPlease edit .utg file to fix this.\n"),
        "text": Skip("the generator compiler passes over what is no statement"),
        "folder": E(utg_refusal("Is a directory")),
    }),
    ("tracetool", "utg-export {IN} --from 0 --to 1 -o {OUT}/e.utg", TRACE),
    ("tracetool", "compare-endpoints {IN} --address 1 --out 2 --in 1", TRACE),
    ("tracetool", "requests {IN}", TRACE),
    ("tracetool", "rtstats {IN}", TRACE),
    ("tracetool", "graph-save {IN} -o {OUT}/g.svg", TRACE),
    ("tracetool", "import-vcd {IN}", with_kinds({k: VCD_REFUSAL for k in TRACE},
                                                folder=E("Cannot open .vcd file.\nImport Aborted.\n"))),
    ("tracetool", "csv {IN} -o {OUT}/c.csv", TRACE),
    ("tracetool", "export-text {IN} -o {OUT}/t.txt", TRACE),
    ("tracetool", "export-data {IN} --from 1:0 --to 1:1", TRACE),
    ("tracetool", "print {IN} --from 0 --to 1 -o {OUT}/p.pdf", TRACE),
    ("tracetool", "report {IN}", TRACE),
    ("tracetool", "report {IN} --html {OUT}/r.html", TRACE),
    ("tracetool", "error-report {IN} -o {OUT}/e.txt", TRACE),
    ("tracetool", "convert {IN} -o {OUT}/c.usb", {
        "older": ("good.usb", E("{p}\n\nis a trace of the current format: it needs no conversion.\n")),
        "cut": ("dcut.usb", E(Re(r"Unable to open file {p} \(the file is shorter than its header says; it ends after "
                                  r"\d+ bytes\)\n"))),
        "text": E("{p}\n\nis not a trace file of a known format.\n"),
        "folder": TRACE["folder"],
    }),
    ("tracetool", "synth {IN} -o {OUT}/s.usb", {
        "older": E(Re(r"line 1: unknown packet or command '[^\n]*ZEDAUSBDravoScrulFile'\n")),
        "cut": E("line 1: unknown packet or command 'ZEDA'\n"),
        "text": E("line 1: unknown packet or command 'just'\n"),
        "folder": FOLDER_INPUT,
    }),
    ("tracetool", "rawmem {IN} -o {OUT}/mem", with_kinds(TRACE, text=E("line 1: unknown packet or command 'just'\n"),
                                                          folder=FOLDER_INPUT)),

    ("dravotool", "header {IN}", DRAVO),
    ("dravotool", "info {IN}", DRAVO),
    ("dravotool", "records {IN}", DRAVO),
    ("dravotool", "report {IN} --transactions", DRAVO),
    ("dravotool", "report {IN} --errors", DRAVO),
    ("dravotool", "save-range {IN} -o {OUT}/s.usb --from 0 --to 1", DRAVO),
    ("dravotool", "export-data {IN} --address 1 -o {OUT}/d.txt", DRAVO),
    ("dravotool", "decode --dump 1 {IN}", DRAVO),
    ("dravotool", "request {IN} --packet 0", DRAVO),
    ("dravotool", "image {IN} -o {OUT}/i.bin", DRAVO),
    ("dravotool", "convert {IN} -o {OUT}/c.usb", with_kinds(DRAVO, older=("older.usb", E("Unexpected file format. ({p})\n")),
                                                              cut=E("Unexpected file format. ({p})\n"))),
    ("dravotool", "rows {IN}", DRAVO),
    ("dravotool", "print {IN} --from 0 --to 1 -o {OUT}/p.pdf", DRAVO),
    ("dravotool", "opt {IN} -o {OUT}/o.opt", with_kinds(
        {k: E(REC + "object reference where a new object was expected.\n") for k in DRAVO}, folder=DRAVO["folder"])),
    ("dravotool", "error-report {IN} -o {OUT}/e.txt", DRAVO),
    ("dravotool", "sim-init {OUT}/u --memory {IN}", with_kinds({k: Skip(ANY_BYTES) for k in DRAVO}, folder=FOLDER_INPUT)),
    ("dravotool", "record --memory {IN}", with_kinds({k: Skip(ANY_BYTES) for k in DRAVO}, folder=FOLDER_INPUT)),
    ("dravotool", "record --unit {IN}", NOT_A_UNIT_DRAVO),
    ("dravotool", "record --unit dunit --options {IN}", {
        "older": E(Re(REC.replace("(", r"\(").replace(")", r"\)") + r"object index \d+\.\n")),
        "cut": E(Re(REC.replace("(", r"\(").replace(")", r"\)") + r"object index \d+\.\n")),
        "text": E(Re(REC.replace("(", r"\(").replace(")", r"\)") + r"object index \d+\.\n")),
        "folder": DRAVO["folder"],
    }),
]
# The recording options commands read a ".rec" as the record command does.
for command in ("rec show {IN}", "rec describe {IN}", "rec sheet {IN}", "rec diagram {IN}"):
    ROWS.append(("dravotool", command, ROWS[-1][2]))
ROWS += [
    ("dravotool", "flash --unit dunit --firmware {IN}", with_kinds({k: E("FAILED !\n") for k in DRAVO},
                                                                  folder=FOLDER_INPUT)),
    ("dravotool", "flash --unit dunit --engine {IN}", with_kinds({k: Skip("an engine image is sent as it is")
                                                                 for k in DRAVO}, folder=FOLDER_INPUT)),
    ("dravotool", "flash --unit {IN} --engine oldest.usb", NOT_A_UNIT_DRAVO),
    ("dravotool", "generate --unit dunit {IN}", DRAVO),
    ("dravotool", "generate --unit {IN} older.usb", NOT_A_UNIT_DRAVO),
    ("dravotool", "export {IN} --text --from 0 --to 1 -o {OUT}/x.txt", DRAVO),
    ("dravotool", "export {IN} --generator --from 0 --to 1 -o {OUT}/x.utg", DRAVO),
    ("dravotool", "timing {IN} --from 0 --to 1", DRAVO),
    ("dravotool", "bustree {IN}", {k: E("{p}: not a tree file\n") for k in DRAVO}),
    ("dravotool", "bustree --unit {IN} --reset 1", NOT_A_UNIT_DRAVO),
    # A ROM listing is text of hexadecimal words: one without any is the
    # program's empty ROM.
    ("dravotool", "rom {IN}", with_kinds({k: Skip("a listing without words is an empty ROM") for k in DRAVO},
                                          folder=FOLDER_INPUT)),
    # A generator text passes over what is no statement, as the program's.
    ("dravotool", "gentext {IN}", with_kinds({k: Skip("generator text passes over what is no statement")
                                             for k in DRAVO}, folder=FOLDER_INPUT)),
    ("dravotool", "errors {IN}", DRAVO),
    ("dravotool", "synth {IN} -o {OUT}/s.usb", {
        "older": E("line 1: unknown packet or command 'ZEDAUSBKQ1.25,0,001'\n"),
        "cut": E(Re(r"line 1: unknown packet or command '[^\n]*ZEDAUSBDravoScrulFile'\n")),
        "text": E("line 1: unknown packet or command 'just'\n"),
        "folder": FOLDER_INPUT,
    }),

    ("unittool", "sim-init {OUT}/u --memory {IN}", with_kinds({k: Skip(ANY_BYTES) for k in INPUTS["unittool"]},
                                                               folder=E("unittool: Cannot open {p} (Is a directory)\n"))),
    ("unittool", "discover --unit {IN}", {k: E(out="connected=0\ncode=0\nNo device found\nUnit folder {p}: %s\n" % why)
                                          for k, why in NO_UNIT.items()}),
    ("unittool", "flash --unit {IN} --firmware good.usb", {
        k: E(out="box: Cannot Update.\n\nError while trying to update Firmware.\nUnit folder {p}: %s\n" % why)
        for k, why in NO_UNIT.items()}),
    ("unittool", "flash --unit unit --firmware {IN}", with_kinds(
        {k: E(out="box: Cannot Update.\n\nError while trying to update Firmware.\n") for k in INPUTS["unittool"]},
        folder=E(out="box: Cannot Update.\n\nCannot find or open Firmware file \n\n     {p}\n"))),
    ("unittool", "flash --unit unit --engine {IN}", with_kinds(
        {k: Skip("an engine image is sent as it is") for k in INPUTS["unittool"]},
        folder=E(out="box: Cannot Update.\n\nCannot find or open Kestralon file:\n\n     {p}\n"))),
    ("unittool", "generate --unit unit {IN}", with_kinds(
        {k: Skip("the generator compiler passes over what is no statement") for k in INPUTS["unittool"]},
        cut=generation("Error in .utg file near line: 16\n\nBad key string.\n\nPlease edit .utg file to fix this.\n"),
        folder=generation(utg_refusal("Is a directory")))),
    ("unittool", "rec diagram {IN}", UNITTOOL_REC),
    ("unittool", "record --unit unit --options {IN}", UNITTOOL_REC),
    ("unittool", "generate --unit {IN} good.usb", {k: E(out="code=3\nNo device present\nUnit folder {p}: %s\n" % why)
                                                    for k, why in NO_UNIT.items()}),
    ("unittool", "record --unit {IN}", {k: E("unittool: no unit (code 0)\nUnit folder {p}: %s\n" % why)
                                        for k, why in NO_UNIT.items()}),
]
# Commands that read no file of the user's.
NO_INPUT = {
    "dravotool rec defaults": "writes the default recording options only",
    "unittool rec defaults": "writes the default recording options only",
}


def listed_commands(tool):
    """The subcommands the tool's usage lists ("A | B" share the rest)."""
    usage = run(tool, ["--help"])
    names = []
    for line in usage.stdout.decode().splitlines():
        words = line.replace("usage:", "", 1).split()
        if len(words) < 2 or words[0] != tool:
            continue
        prefix = ""
        for n, segment in enumerate(" ".join(words[1:]).split(" | ")):
            segment = segment.split()
            if not segment:
                continue
            if n == 0 and segment[0] in ("script", "rec") and len(segment) > 1:
                prefix = segment[0] + " "
                segment = segment[1:]
            elif prefix and segment[0] == prefix.strip() and len(segment) > 1:
                segment = segment[1:]
            if n == 0 or re.fullmatch(r"[a-z][a-z-]*", segment[0]):
                names.append(prefix + segment[0])
    return names


def files():
    """Every file and folder under the work folder but the runtime one, with
    a digest of each file's bytes."""
    found = {}
    for root, dirs, names in os.walk(work):
        if root == runtime or root.startswith(runtime + os.sep):
            continue
        for d in dirs:
            found[os.path.join(root, d)] = "folder"
        for name in names:
            path = os.path.join(root, name)
            try:
                with open(path, "rb") as f:
                    found[path] = hashlib.sha1(f.read()).hexdigest()
            except OSError:
                found[path] = "unreadable"
    return found


def matches(expected, actual, name):
    """{p} is the input as typed, {a} its absolute path."""
    full = os.path.join(IN, name)
    if isinstance(expected, Re):
        pattern = expected.replace("{p}", re.escape(name)).replace("{a}", re.escape(full))
        return re.fullmatch(pattern, actual, re.S) is not None
    return expected.replace("{p}", name).replace("{a}", full) == actual


pristine = os.path.join(work + ".pristine")
shutil.copytree(work, pristine, ignore=lambda folder, names: ["runtime"] if folder == work else [])
before = files()
covered = set()
try:
    for tool, template, kinds in ROWS:
        covered.add(tool + " " + " ".join(w for w in template.split()[:2] if not w.startswith(("{", "-")))
                    .replace(" {IN}", ""))
        for kind, expected in kinds.items():
            name = INPUTS[tool][kind]
            if isinstance(expected, tuple) and isinstance(expected[0], str) and len(expected) == 2:
                name, expected = expected
            args = template.replace("{OUT}", OUT).split()
            args = [name if a == "{IN}" else a for a in args]
            cell = "%s %s [%s]" % (tool, " ".join(args), kind)
            if isinstance(expected, str):
                print("left out: %s: %s" % (cell, expected))
                continue
            try:
                done = run(tool, args)
            except subprocess.TimeoutExpired:
                fail("%s: no end within 120 s (waiting for an answer?)" % cell)
                continue
            out, err = done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")
            rc, want_out, want_err = expected
            if done.returncode != rc:
                fail("%s: exit status %d, expected %d\n  out: %r\n  err: %r" % (cell, done.returncode, rc, out, err))
            if not matches(want_err, err, name):
                fail("%s: says on the error output %r, expected %r" % (cell, err, want_err))
            if not matches(want_out, out, name):
                fail("%s: prints %r, expected %r" % (cell, out, want_out))
            after = files()
            changed = sorted(p for p in set(before) | set(after) if before.get(p) != after.get(p))
            if changed:
                fail("%s: wrote %s" % (cell, ", ".join(os.path.relpath(p, work) for p in changed)))
                # The next cell starts from the fixtures again.
                for name_ in os.listdir(work):
                    if name_ != "runtime":
                        shutil.rmtree(os.path.join(work, name_))
                for name_ in os.listdir(pristine):
                    shutil.copytree(os.path.join(pristine, name_), os.path.join(work, name_))
    # A text may come through a pipe, as any text does (none of the inputs
    # above): read from standard input, it makes what the file makes.
    with open(os.path.join(IN, "a.txt"), "rb") as f:
        text = f.read()
    for tool, command, made, show in (
            ("tracetool", "synth /dev/stdin -o {OUT}/p.usb", "p.usb", "records"),
            ("tracetool", "rawmem /dev/stdin -o {OUT}/p.dat", "p.dat", None),
            ("dravotool", "synth /dev/stdin -o {OUT}/p.usb", "p.usb", "records")):
        args = command.replace("{OUT}", OUT).split()
        piped = subprocess.run([TOOLS[tool]] + args, cwd=IN, env=env, capture_output=True, input=text, timeout=120)
        from_file = run(tool, [a.replace("/dev/stdin", "a.txt").replace(made, "f-" + made) for a in args])
        if piped.returncode != 0 or from_file.returncode != 0:
            fail("%s %s: exit status %d (from the file: %d): %r" % (tool, command, piped.returncode,
                                                                    from_file.returncode, piped.stderr))
            continue
        outputs = [os.path.join(OUT, name) for name in (made, "f-" + made)]
        if show:
            shown = [run(tool, [show, path]).stdout for path in outputs]
        else:
            shown = []
            for path in outputs:
                with open(path, "rb") as f:
                    shown.append(f.read())
        if shown[0] != shown[1]:
            fail("%s %s: what it makes from a pipe differs from what it makes from the file" % (tool, command))
    for tool in TOOLS:
        listed = listed_commands(tool)
        if not listed:
            fail("%s --help lists no subcommand" % tool)
        for command in listed:
            if tool + " " + command not in covered and tool + " " + command not in NO_INPUT:
                fail("%s %s: in no row of the table" % (tool, command))
finally:
    shutil.rmtree(work, ignore_errors=True)
    shutil.rmtree(pristine, ignore_errors=True)

sys.exit(1 if failures else 0)
