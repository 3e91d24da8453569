"""./run without a display: prefpad on a headless screen of its own that only this machine's
VNC viewers reach."""

import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import unittest

from harness import BINARY, Screen, free_port, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
RUN = os.path.join(HERE, "..", "..", "run")
EXAMPLE = os.path.join(HERE, "..", "..", "examples", "demo.cfg")


@unittest.skipUnless(shutil.which("Xvnc") and shutil.which("ss"), "Xvnc or ss is missing")
class HeadlessRun(unittest.TestCase):

    def test_serves_the_screen_on_loopback_only(self):
        port = free_port(5990)
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        env.update({"PREFPAD_BINARY": BINARY, "PREFPAD_VNC_PORT": str(port),
                    "XDG_RUNTIME_DIR": tempfile.gettempdir()})
        run = subprocess.Popen([RUN, EXAMPLE], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, start_new_session=True)
        self.addCleanup(self.end, run)
        said = run.stderr.readline().decode()
        found = re.search(r"X display (:\d+)", said)
        self.assertTrue(found, said)

        def listeners():
            out = subprocess.run(["ss", "-ltnH", "sport = :%d" % port], capture_output=True,
                                 text=True, check=True).stdout
            return [line.split()[3] for line in out.splitlines()]
        self.assertTrue(wait_until(listeners, 15), "nothing listens on port %d" % port)
        for address in listeners():
            self.assertRegex(address, r"^(127\.0\.0\.1|\[::1\]):%d$" % port)
        # A VNC server greets there.
        with socket.create_connection(("127.0.0.1", port), timeout=10) as viewer:
            self.assertTrue(viewer.recv(12).startswith(b"RFB 003."))

        # The example on that screen, as on any X screen.
        screen = Screen()
        screen.display = found.group(1)
        def rows():
            image = screen.grab()
            bands = image.ink_bands(0, image.width, 20, image.height - 28)
            return bands if len(bands) == 9 else None
        self.assertTrue(wait_until(rows, 15), "the example is not on the headless screen")

        # Ended, it takes its screen along.
        os.killpg(run.pid, signal.SIGTERM)
        self.assertTrue(wait_until(lambda: run.poll() is not None, 10))
        self.assertTrue(wait_until(lambda: not listeners(), 10), "the VNC server stayed")

    def end(self, process):
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait(5)
        process.stderr.close()


if __name__ == "__main__":
    unittest.main()
