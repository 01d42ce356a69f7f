"""The programs a test started through a bus or another program: found by a
setting of their environment, so that the test can wait until they have
ended before it removes the folders they write into."""
import os
import time


def wait_for_programs(marker, tries=150):
    """Waits (up to tries x 0.1 s) until no process other than this one has
    the environment entry marker (bytes, "NAME=value")."""

    def running():
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if marker in f.read().split(b"\0"):
                        return True
            except OSError:
                pass
        return False

    for _ in range(tries):
        if not running():
            return
        time.sleep(0.1)
