#!/usr/bin/env python3
"""Writes a VCD dump of the USB data lines from known full-speed packets
(NRZI, bit stuffing, SYNC, EOP, a 10 ms reset), imports it with tracetool
import-vcd and reads the trace back through tracetool csv with Python's csv
module: the 34 captions, one row per record, the packets' PIDs, addresses
and endpoints in order, and one SE0 row of 10 ms.
Usage: vcd-csv-test.py TRACETOOL"""
import csv
import os
import subprocess
import sys
import tempfile

BIT_PS = 83333
J, K, SE0 = 2, 1, 0


class Dump:
    def __init__(self):
        self.t = 0
        self.lines = ["$date test $end", "$timescale 1 ps $end", "$scope module usb $end",
                      "$var wire 1 dp+ Dp $end", "$var wire 1 dm- Dn $end", "$upscope $end",
                      "$enddefinitions $end"]
        self.hold(J, 40)

    def hold(self, state, bits):
        self.lines += ["#%d" % self.t, "%ddp+" % ((state >> 1) & 1), "%ddm-" % (state & 1)]
        self.t += int(round(bits * BIT_PS))

    def packet(self, data):
        bits, ones = [0] * 7 + [1], 1
        for byte in data:
            for i in range(8):
                bit = (byte >> i) & 1
                bits.append(bit)
                ones = ones + 1 if bit else 0
                if ones == 6:
                    bits.append(0)
                    ones = 0
        state, run = J, 0
        for bit in bits:
            if bit == 0:
                if run:
                    self.hold(state, run)
                state, run = (K if state == J else J), 1
            else:
                run += 1
        self.hold(state, run)
        self.hold(SE0, 2)
        self.hold(J, 60)

    def text(self):
        return "\n".join(self.lines + ["#%d" % self.t]) + "\n"


def rev8(b):
    return int("{:08b}".format(b)[::-1], 2)


def main():
    tool = sys.argv[1]
    packets = [[0x2D, 0x00, 0x10], [0xC3, 0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x40, 0x00, 0xDD, 0x94],
               [0xD2], [0x69, 0x82, 0x18], [0x4B, 0xFF, 0xFF, 0x7F, 0x3F]]
    dump = Dump()
    dump.packet(packets[0])
    dump.hold(SE0, 10e9 / BIT_PS)  # a 10 ms reset
    dump.hold(J, 200)
    for p in packets[1:]:
        dump.packet(p)
    with tempfile.TemporaryDirectory() as folder:
        # A profile of its own: the tool writes the cells as the user's saved
        # display options say, and this user has none.
        env = dict(os.environ, XDG_DATA_HOME=folder, XDG_CONFIG_HOME=folder)
        vcd = os.path.join(folder, "probe.vcd")
        with open(vcd, "w") as f:
            f.write(dump.text())
        run = subprocess.run([tool, "import-vcd", vcd], capture_output=True, text=True, env=env)
        assert run.returncode == 0, run.stderr
        assert run.stdout.strip() == str(len(packets) + 1), run.stdout
        out = os.path.join(folder, "probe.csv")
        run = subprocess.run([tool, "csv", vcd + ".usb", "-o", out], capture_output=True, text=True, env=env)
        assert run.returncode == 0, run.stderr
        with open(out, newline="") as f:
            rows = list(csv.reader(f))
        with open(out, "rb") as f:
            assert f.read().count(b"\r\n") == len(packets) + 2  # CR LF line ends
        text = os.path.join(folder, "probe.txt")
        run = subprocess.run([tool, "export-text", vcd + ".usb", "-o", text], capture_output=True, text=True, env=env)
        assert run.returncode == 0, run.stderr
        with open(text, "rb") as f:
            lines = f.read().decode().split("\r\n")
        separator = "_______|" + "_" * 71
        assert lines[:5] == ["  File %s.usb." % vcd, "  From Packet #0 to Packet #5.", "", "Packet#", separator], lines[:5]
        assert lines.count(separator) == len(packets) + 2, lines
        # The token rows carry the cells the program's own text export
        # writes: direction, PID, address, endpoint and CRC5.
        assert lines[5].startswith("Packet(0) Dir(-->) ") and "SETUP(0xB4) ADDR(0) ENDP(0) CRC5(0x08)" in lines[5], lines
        assert any(l.startswith("Packet(4) Dir(-->) ") and "IN(0x96) ADDR(2) ENDP(1) CRC5(0x18)" in l for l in lines), lines
    captions = rows[0]
    assert len(captions) == 34 and captions[0] == "Packet" and captions[-1] == "Data", captions
    body = [dict(zip(captions, r)) for r in rows[1:]]
    assert all(len(r) == 34 for r in rows), rows
    assert len(body) == len(packets) + 1, body
    # The 10 ms SE0 is a reset, in the column the program's own CSV export
    # puts it in.
    se0 = [r for r in body if r["Reset"].strip()]
    assert len(se0) == 1 and se0[0]["Reset"].strip() == "10.000 ms", se0
    assert body.index(se0[0]) == 1, body
    assert not any(r["SE0"].strip() for r in body), body
    shown = [r for r in body if not r["Reset"].strip()]
    for r, p in zip(shown, packets):
        assert r["Pid"] == "0x%02X" % rev8(p[0]), (r, p)
    assert (shown[0]["Ad"], shown[0]["Ep"]) == ("0", "0"), shown[0]
    assert (shown[3]["Ad"], shown[3]["Ep"]) == ("2", "1"), shown[3]
    print("ok")


if __name__ == "__main__":
    main()
