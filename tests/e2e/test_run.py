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

    def start_run(self, *args):
        """./run with no display, its process and its VNC port, and its X screen."""
        port = free_port(5990)
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        env.update({"PREFPAD_BINARY": BINARY, "PREFPAD_VNC_PORT": str(port),
                    "XDG_RUNTIME_DIR": tempfile.gettempdir()})
        run = subprocess.Popen([RUN] + list(args), env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, start_new_session=True)
        self.addCleanup(self.end, run)
        said = run.stderr.readline().decode()
        found = re.search(r"X display (:\d+)", said)
        self.assertTrue(found, said)
        screen = Screen()
        screen.display = found.group(1)
        return run, port, screen

    def test_serves_the_screen_on_loopback_only(self):
        run, port, screen = self.start_run(EXAMPLE)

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
        def rows():
            image = screen.grab()
            bands = image.ink_bands(0, image.width, 20, image.height - 28)
            return bands if len(bands) == 9 else None
        self.assertTrue(wait_until(rows, 15), "the example is not on the headless screen")

        # Ended, it takes its screen along.
        os.killpg(run.pid, signal.SIGTERM)
        self.assertTrue(wait_until(lambda: run.poll() is not None, 10))
        self.assertTrue(wait_until(lambda: not listeners(), 10), "the VNC server stayed")

    def test_keys_reach_the_window_after_the_picker_and_a_notice(self):
        # No window manager there: X's input focus comes back to the window from each dialog.
        folder = tempfile.mkdtemp(prefix="prefpad-e2e-")
        self.addCleanup(shutil.rmtree, folder, True)
        settings = os.path.join(folder, "demo.cfg")
        shutil.copy(EXAMPLE, settings)
        # A follow-on program that is not there: the exit key then shows a notice.
        run, _, screen = self.start_run(settings, os.path.join(folder, "missing-program"))
        def windows():
            found = screen.xdotool("search", "--onlyvisible", "--class", "prefpad").split()
            return sorted(found, key=int)
        self.assertTrue(wait_until(lambda: len(windows()) == 1, 15), "no window on ./run's screen")
        window = windows()[0]
        def focused(what):
            self.assertTrue(wait_until(lambda: screen.focus() == window, 10),
                            "%s: X's input focus is on %s, not on the window %s"
                            % (what, screen.focus(), window))
        def keys(*names):
            screen.xdotool("key", "--delay", 50, *names)
        focused("at start")
        keys("Down", "Down", "Down", "Down", "Return")
        self.assertTrue(wait_until(lambda: windows() and window not in windows(), 10), "no picker")
        keys("F1")
        self.assertTrue(wait_until(lambda: windows() == [window], 10), "the picker stayed up")
        focused("after the picker")
        keys("F3")
        self.assertTrue(wait_until(lambda: len(windows()) == 2, 10), "no notice")
        keys("Return")
        self.assertTrue(wait_until(lambda: windows() == [window], 10), "the notice stayed up")
        focused("after the notice")
        self.assertIsNone(run.poll())

    def end(self, process):
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait(5)
        process.stderr.close()


if __name__ == "__main__":
    unittest.main()
