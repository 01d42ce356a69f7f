#!/usr/bin/python3
"""Runs the commands of the README exactly as written there: every line of
its indented code blocks, one after the other with sh, in a folder of their
own where "build" is the build folder, with a home folder of their own, a
session bus of their own (for the program's automation lines) and the
program on the path as an installed one is. A comment after a command
("    # text") is what the command prints first. The lines that are not run
are listed below with their reasons; the apt-get line is checked against
scripts/install-deps instead.

usage: readme_commands.py SOURCE_DIR BUILD_DIR"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from started_programs import wait_for_programs

source, build = (os.path.abspath(p) for p in sys.argv[1:3])

# Lines not run, by their beginning, and why.
NOT_RUN = {
    "sh scripts/run-analyzer": "installs packages, builds the suite and starts the program: this test runs in that build",
    "sh scripts/run-tests": "installs packages, builds the suite and runs every test, this one among them",
    "sh scripts/dialog-gallery": "builds the gallery and tours every program: the layout tests take the same tours",
    "apt-get install": "installs system packages as root: checked against scripts/install-deps instead",
    "busctl --user --host=": "needs an SSH login to another machine",
}
TRAILING_COMMENT = re.compile(r"\s{2,}#\s*(.*)$")

failures = []


def fail(what):
    failures.append(what)
    print("FAILED:", what)


def code_lines(readme):
    """The lines of the indented code blocks (four blanks in, after a blank
    line), a line ending in a backslash joined with the next."""
    lines, pending = [], ""
    in_block, previous_blank = False, True
    for raw in readme.splitlines():
        if not raw.strip():
            previous_blank = True
            continue
        if raw.startswith("    ") and (in_block or previous_blank):
            in_block = True
            text = pending + raw.strip()
            if text.endswith("\\"):
                pending = text[:-1].rstrip() + " "
            else:
                lines.append(text)
                pending = ""
        else:
            in_block = False
        previous_blank = False
    return lines


with open(os.path.join(source, "README.md")) as f:
    commands = code_lines(f.read())
with open(os.path.join(source, "scripts", "install-deps")) as f:
    deps = re.search(r'^PACKAGES="([^"]*)"', f.read(), re.M).group(1).split()

work = tempfile.mkdtemp(prefix="readme-commands-")
home = os.path.join(work, "home")
os.makedirs(home)
os.symlink(build, os.path.join(work, "build"))
env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and k != "DBUS_SESSION_BUS_ADDRESS"}
# The XDG folders are spelled out: the bus daemon takes the home folder
# from the password database, not from HOME. The settings folder is not
# the home folder's default, so that a command that writes a profile where
# the programs do not read it is found out.
env.update({"HOME": home, "PATH": os.path.join(build, "app") + os.pathsep + os.environ.get("PATH", ""),
            "QT_QPA_PLATFORM": "offscreen", "XDG_RUNTIME_DIR": os.path.join(work, "runtime"),
            "XDG_CONFIG_HOME": os.path.join(home, "settings"), "XDG_DATA_HOME": os.path.join(home, ".local", "share")})
os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1", "--nopidfile"],
                          stdout=subprocess.PIPE, text=True, env=env)
env["DBUS_SESSION_BUS_ADDRESS"] = daemon.stdout.readline().strip()

ran = []
try:
    for line in commands:
        if line.startswith("#"):
            continue
        reason = next((why for start, why in NOT_RUN.items() if line.startswith(start)), None)
        if reason is not None:
            print("not run (%s): %s" % (reason, line))
            if line.startswith("apt-get install") and sorted(line.split()[2:]) != sorted(deps):
                fail("the README's apt-get line does not name the packages of scripts/install-deps: %s" %
                     sorted(set(line.split()[2:]) ^ set(deps)))
            continue
        comment = TRAILING_COMMENT.search(line)
        command = line[:comment.start()] if comment else line
        print("$", line)
        run = subprocess.run(["sh", "-c", command], cwd=work, env=env, capture_output=True, text=True, timeout=120)
        sys.stdout.write(run.stdout)
        ran.append(command)
        if run.returncode != 0:
            fail("%s exits with %d: %s" % (command, run.returncode, run.stderr.strip()))
        elif comment and not run.stdout.startswith(comment.group(1)):
            fail("%s prints %r, the README says %r" % (command, run.stdout, comment.group(1)))
    for tool in ("tracetool", "unittool", "USBVantix"):
        if not any(tool in command for command in ran):
            fail("no README line of %s ran" % tool)
    # The setting the README writes points the program at its unit: found
    # without being named.
    found = subprocess.run([os.path.join(build, "tools", "unittool", "unittool"), "discover"], cwd=work, env=env,
                           capture_output=True, text=True, timeout=120)
    if not found.stdout.startswith("connected=1"):
        fail("the program does not find the README's unit: %r" % found.stdout)
finally:
    daemon.terminate()
    daemon.wait()
    # The programs the bus started save their settings as they end.
    wait_for_programs(("HOME=" + home).encode())
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)
