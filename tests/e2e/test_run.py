"""./run without a display: prefpad on a headless screen of its own that only this user
reaches, over a UNIX socket or, with a password, on loopback."""

import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import unittest

from harness import BINARY, Screen, free_port, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
RUN = os.path.join(HERE, "..", "..", "run")
EXAMPLE = os.path.join(HERE, "..", "..", "examples", "demo.cfg")
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


@unittest.skipUnless(shutil.which("Xvnc") and shutil.which("ss"), "Xvnc or ss is missing")
class HeadlessRun(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="prefpad-run-test-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def env(self, **extra):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "PREFPAD_VNC_PORT",
                     "PREFPAD_VNC_PASSWORD_FILE", "XAUTHORITY"):
            env.pop(name, None)
        env.update({"PREFPAD_BINARY": BINARY, "XDG_RUNTIME_DIR": tempfile.gettempdir()})
        env.update(extra)
        return env

    def start(self, *args, **extra):
        """./run (on the example, without args); what it said, and the X display it names."""
        run = subprocess.Popen([RUN] + list(args or [EXAMPLE]), env=self.env(**extra),
                               stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, start_new_session=True)
        self.addCleanup(self.end, run)
        said = run.stderr.readline().decode()
        found = re.search(r"X display (:\d+)", said)
        self.assertTrue(found, said)
        return run, said, found.group(1)

    def password_file(self):
        # Xvnc reads it only when a viewer answers its challenge.
        path = os.path.join(self.dir, "passwd")
        with open(path, "wb") as f:
            f.write(bytes(8))
        os.chmod(path, 0o600)
        return path

    def as_nobody(self, *command, env=None):
        if subprocess.run(NOBODY + ["true"]).returncode != 0:
            self.skipTest("setpriv cannot switch to an unprivileged user here")
        return subprocess.run(NOBODY + list(command), env=env, capture_output=True, timeout=60)

    @staticmethod
    def screen_of(said, display):
        """The X screen ./run named, reached with its cookie, and the cookie's file."""
        folder = os.path.dirname(re.search(r"UNIX socket (\S+)", said).group(1))
        screen = Screen()
        screen.display, screen.xauthority = display, os.path.join(folder, "Xauthority")
        return screen

    def assertShowsTheExample(self, screen):

        def rows():
            image = screen.grab()
            bands = image.ink_bands(0, image.width, 20, image.height - 28)
            return bands if len(bands) == 9 else None
        self.assertTrue(wait_until(rows, 15), "the example is not on the headless screen")
        return screen

    def test_serves_the_screen_to_this_user_alone(self):
        run, said, display = self.start()
        socket_path = re.search(r"UNIX socket (\S+)", said).group(1)
        screen = self.screen_of(said, display)
        xauthority = screen.xauthority
        # The VNC server on a socket only its owner may open, and on no TCP port.
        self.assertTrue(wait_until(lambda: os.path.exists(socket_path), 15), said)
        self.assertEqual(stat.S_IMODE(os.stat(socket_path).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(xauthority).st_mode), 0o600)
        with socket.socket(socket.AF_UNIX) as viewer:
            viewer.settimeout(10)
            viewer.connect(socket_path)
            self.assertTrue(viewer.recv(12).startswith(b"RFB 003."))
        server = subprocess.run(["pgrep", "-P", str(run.pid), "-x", "Xvnc"], capture_output=True,
                                text=True).stdout.split()
        self.assertEqual(len(server), 1)
        tcp = subprocess.run(["ss", "-ltnpH"], capture_output=True, text=True, check=True).stdout
        self.assertNotIn("pid=%s," % server[0], tcp)
        self.assertShowsTheExample(screen)

        # Another user can neither reach the X display nor press a key there, with or
        # without the cookie's path, nor open the VNC socket.
        for env in ({"DISPLAY": display}, {"DISPLAY": display, "XAUTHORITY": xauthority}):
            with self.subTest(env=env):
                pressed = self.as_nobody("xdotool", "key", "F3", env=env)
                self.assertNotEqual(pressed.returncode, 0, pressed.stderr)
                self.assertIn(b"Can't open display", pressed.stderr)
        opened = self.as_nobody(shutil.which("python3"), "-c",
                                "import socket, sys; socket.socket(socket.AF_UNIX).connect(sys.argv[1])",
                                socket_path)
        self.assertIn(b"PermissionError", opened.stderr)
        self.assertIsNone(run.poll(), "prefpad ended")

        # Its own user can: the exit key ends prefpad, and the screen goes with it.
        screen.xdotool("key", "F3")
        self.assertTrue(wait_until(lambda: run.poll() is not None, 30), "F3 did not end prefpad")
        self.assertEqual(run.returncode, 0)
        self.assertFalse(os.path.exists(os.path.dirname(socket_path)), "the screen's folder stayed")

    def test_with_a_password_serves_the_screen_on_loopback_only(self):
        port = free_port()
        run, said, display = self.start(PREFPAD_VNC_PORT=str(port),
                                        PREFPAD_VNC_PASSWORD_FILE=self.password_file())
        self.assertIn("localhost::%d" % port, said)

        def listeners():
            out = subprocess.run(["ss", "-ltnH", "sport = :%d" % port], capture_output=True,
                                 text=True, check=True).stdout
            return [line.split()[3] for line in out.splitlines()]
        self.assertTrue(wait_until(listeners, 15), "nothing listens on port %d" % port)
        for address in listeners():
            self.assertRegex(address, r"^(127\.0\.0\.1|\[::1\]):%d$" % port)
        # A VNC server greets there, and asks for the password (VncAuth, type 2).
        with socket.create_connection(("127.0.0.1", port), timeout=10) as viewer:
            greeting = viewer.recv(12)
            self.assertTrue(greeting.startswith(b"RFB 003."))
            viewer.sendall(greeting)
            types = viewer.recv(64)
            self.assertEqual(types[1:], b"\x02", types)

        # Ended, it takes its screen along.
        os.killpg(run.pid, signal.SIGTERM)
        self.assertTrue(wait_until(lambda: run.poll() is not None, 10))
        self.assertTrue(wait_until(lambda: not listeners(), 10), "the VNC server stayed")

    def test_a_display_taken_while_it_starts_is_passed_over(self):
        # As two ./run started at once both find the same number free: an Xvnc that answers
        # as the real one does when another server got there first, on the first number.
        shims = os.path.join(self.dir, "bin")
        os.mkdir(shims)
        refused = os.path.join(self.dir, "refused")
        with open(os.path.join(shims, "Xvnc"), "w") as f:
            f.write("""#!/bin/sh
if [ ! -e %(refused)s ]; then
  echo "$1" > %(refused)s
  printf '(EE) \\nFatal server error:\\n(EE) Server is already active for display %%s\\n' "${1#:}" >&2
  printf '\\tIf this server is no longer running, remove /tmp/.X%%s-lock\\n\\tand start again.\\n' "${1#:}" >&2
  exit 1
fi
exec %(real)s "$@"
""" % {"refused": refused, "real": shutil.which("Xvnc")})
        os.chmod(os.path.join(shims, "Xvnc"), 0o755)
        run, said, display = self.start(PATH=shims + os.pathsep + os.environ["PATH"])
        with open(refused) as f:
            self.assertNotEqual(f.read().strip(), display, said)
        self.assertShowsTheExample(self.screen_of(said, display))

    def test_refuses_to_start_and_says_why(self):
        port = free_port()
        busy = socket.socket()
        busy.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        busy.bind(("127.0.0.1", port))
        busy.listen()
        self.addCleanup(busy.close)
        missing = os.path.join(self.dir, "no-such-file")
        for extra, reason in (
                ({"PREFPAD_VNC_PASSWORD_FILE": missing}, missing + ", which does not exist"),
                ({"PREFPAD_VNC_PASSWORD_FILE": self.dir}, "not a vncpasswd file you can read"),
                ({"PREFPAD_VNC_PORT": str(port)}, "set PREFPAD_VNC_PASSWORD_FILE"),
                ({"PREFPAD_VNC_PORT": str(port), "PREFPAD_VNC_PASSWORD_FILE": self.password_file()},
                 "Address already in use")):
            with self.subTest(extra=extra):
                result = subprocess.run([RUN, EXAMPLE], env=self.env(**extra), capture_output=True,
                                        timeout=120)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(reason.encode(), result.stderr)
                self.assertNotIn(b"runs on X display", result.stderr)

    def test_help_starts_no_screen(self):
        result = subprocess.run([RUN, "--help"], env=self.env(), capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"Usage: ./run SETTINGS_FILE", result.stdout)
        self.assertIn(b"Usage: prefpad SETTINGS_FILE", result.stdout)
        self.assertNotIn(b"X display", result.stderr)

    def test_keys_reach_the_window_after_the_picker_and_a_notice(self):
        # No window manager there: X's input focus comes back to the window from each dialog.
        folder = tempfile.mkdtemp(prefix="prefpad-e2e-")
        self.addCleanup(shutil.rmtree, folder, True)
        settings = os.path.join(folder, "demo.cfg")
        shutil.copy(EXAMPLE, settings)
        # A follow-on program that is not there: the exit key then shows a notice.
        run, said, display = self.start(settings, os.path.join(folder, "missing-program"))
        screen = self.screen_of(said, display)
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
