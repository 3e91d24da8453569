"""The same handset screen on every platform: the example on Qt's vnc platform, grabbed
with vncsnapshot, and under a headless Weston, grabbed with its screenshooter, against the
X screen's layout; soft-key labels inside their keys everywhere."""

import glob
import os
import shutil
import socket
import subprocess
import tempfile
import unittest

from harness import (ARTEFACTS, BINARY, HEIGHT, WIDTH, ScreenTestCase, image_file,
                     wait_until)

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "..", "examples", "demo.cfg")
TITLE_BAR, SOFT_KEY_BAR = 20, 28


def soft_key_ink(image, height=HEIGHT):
    """For each soft key, the columns its label's dark pixels span, as (left, right)."""
    spans = []
    for key in range(3):
        x0, x1 = key * WIDTH // 3, (key + 1) * WIDTH // 3
        columns = [x for x in range(x0, x1)
                   if any(image.is_ink(x, y) for y in range(height - SOFT_KEY_BAR + 3, height - 3))]
        spans.append((columns[0], columns[-1]) if columns else None)
    return spans


def list_rows(image):
    """The lines of text in the content area, as (top, bottom)."""
    return image.ink_bands(0, WIDTH, TITLE_BAR, HEIGHT - SOFT_KEY_BAR)


def free_port(first):
    for port in range(first, first + 100):
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port
    raise RuntimeError("no free port from %d on" % first)


def listening(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


class SameScreenEverywhere(ScreenTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.settings_dir = tempfile.mkdtemp(prefix="prefpad-e2e-")
        cls.settings = os.path.join(cls.settings_dir, "demo.cfg")
        shutil.copy(EXAMPLE, cls.settings)
        app = None
        try:
            # The X screen, as the other suites see it: the layout to match.
            from harness import Prefpad
            app = Prefpad(cls.screen, [cls.settings], settle=1.0)
            cls.x_image = cls.screen.grab()
            cls.screen.screenshot("x-screen")
        finally:
            if app:
                app.close()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.settings_dir, ignore_errors=True)
        super().tearDownClass()

    def headless_env(self, extra):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        env.update(extra)
        return env

    def run_headless(self, env):
        self.log = os.path.join(self.dir, "prefpad.log")
        with open(self.log, "wb") as log:
            app = subprocess.Popen([BINARY, self.settings], env=env, stdout=subprocess.DEVNULL,
                                   stderr=log)
        self.addCleanup(self.end, app)
        return app

    def assertRunning(self, app, what):
        if app.poll() is not None:
            with open(self.log, "rb") as log:
                self.fail("%s: prefpad ended with %r: %r" % (what, app.returncode, log.read()))

    def end(self, process):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(5)

    def assertSameLayout(self, image, platform, slack=1):
        self.assertEqual((image.width, image.height), (WIDTH, HEIGHT), platform)
        for key, span in enumerate(soft_key_ink(image)):
            x0, x1 = key * WIDTH // 3, (key + 1) * WIDTH // 3
            self.assertIsNotNone(span, "%s: soft key %d has no label" % (platform, key))
            self.assertTrue(x0 + 3 <= span[0] and span[1] <= x1 - 4,
                            "%s: soft key %d's label runs from %d to %d, its key from %d to %d"
                            % (platform, key, span[0], span[1], x0, x1 - 1))
        for theirs, ours in zip(soft_key_ink(self.x_image), soft_key_ink(image)):
            self.assertLessEqual(abs(theirs[0] - ours[0]) + abs(theirs[1] - ours[1]), 2,
                                 "%s: a label stands elsewhere than under X" % platform)
        x_rows, rows = list_rows(self.x_image), list_rows(image)
        # The heading and the example's eight entries.
        self.assertEqual(len(x_rows), 9, "the X screen shows other rows: %r" % x_rows)
        self.assertEqual(len(rows), len(x_rows), "%s: rows %r, under X %r" % (platform, rows, x_rows))
        for theirs, ours in zip(x_rows, rows):
            self.assertLessEqual(max(abs(theirs[0] - ours[0]), abs(theirs[1] - ours[1])), slack,
                                 "%s: rows %r, under X %r" % (platform, rows, x_rows))

    def test_x_screen_labels_fit_their_keys(self):
        for key, span in enumerate(soft_key_ink(self.x_image)):
            self.assertIsNotNone(span, "soft key %d has no label" % key)
            self.assertTrue(key * 80 + 3 <= span[0] and span[1] <= key * 80 + 76, span)

    def vnc_snapshot(self, width, height, name):
        """prefpad on a vnc screen of width x height pixels, grabbed once it has drawn."""
        port = free_port(5960)
        app = self.run_headless(self.headless_env(
            {"QT_QPA_PLATFORM": "vnc:size=%dx%d:port=%d" % (width, height, port)}))
        self.assertTrue(wait_until(lambda: listening(port) or app.poll() is not None, 15),
                        "no VNC server on port %d" % port)
        self.assertRunning(app, name)
        shot = os.path.join(self.dir, name + ".jpg")
        # -ignoreblank waits for the first update with something drawn in it.
        subprocess.run(["vncsnapshot", "-quiet", "-ignoreblank", "-quality", "100",
                        "localhost:%d" % (port - 5900), shot], check=True, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.makedirs(ARTEFACTS, exist_ok=True)
        # Qt's vnc server copies 32-bit pixels as they are, whatever channel order the client
        # asks for, and vncsnapshot asks for red in the low byte: the picture comes with red
        # and blue swapped. Swapped back, it shows what a viewer that takes the server's own
        # order sees. (Only dark pixels count below, and they are dark either way.)
        subprocess.run(["convert", shot, "-separate", "-swap", "0,2", "-combine",
                        os.path.join(ARTEFACTS, name + "-screen.png")], check=True, timeout=20)
        self.assertRunning(app, name + ", after the snapshot")
        return shot

    def test_vnc_screen_has_the_x_screens_layout(self):
        self.assertSameLayout(image_file(self.vnc_snapshot(WIDTH, HEIGHT, "vnc")), "vnc")

    def test_denser_vnc_screens_show_the_layout_scaled(self):
        # Each shrunk back to the layout's own pixels; a taller screen gives the list more rows.
        for width, height, factor in ((480, 640, 2), (720, 1440, 3)):
            with self.subTest(size="%dx%d" % (width, height)):
                name = "vnc-%dx%d" % (width, height)
                shot = self.vnc_snapshot(width, height, name)
                shrunk = os.path.join(self.dir, name + "-shrunk.png")
                subprocess.run(["convert", shot, "-filter", "box", "-resize",
                                "%dx%d!" % (width // factor, height // factor), shrunk],
                               check=True, timeout=20)
                image = image_file(shrunk)
                self.assertEqual((image.width, image.height), (WIDTH, height // factor))
                if height // factor == HEIGHT:
                    # Shrinking thins the larger glyphs' edges: a pixel more either way.
                    self.assertSameLayout(image, name, slack=2)
                    continue
                rows = image.ink_bands(0, WIDTH, TITLE_BAR, HEIGHT - SOFT_KEY_BAR)
                self.assertEqual(len(rows), len(list_rows(self.x_image)), name)
                keys = soft_key_ink(image, image.height)
                self.assertTrue(all(keys), "%s: soft keys %r" % (name, keys))

    def test_wayland_session_shows_the_example_full_screen(self):
        runtime = tempfile.mkdtemp(prefix="prefpad-e2e-wayland-")
        os.chmod(runtime, 0o700)
        self.addCleanup(shutil.rmtree, runtime, True)
        name = "prefpad-e2e-%d" % os.getpid()
        env = self.headless_env({"XDG_RUNTIME_DIR": runtime})
        # --debug lets weston-screenshooter take the picture.
        weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--use-pixman",
                                   "--width=%d" % WIDTH, "--height=%d" % HEIGHT,
                                   "--socket=" + name, "--idle-time=0", "--debug"],
                                  env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.end, weston)
        self.assertTrue(wait_until(lambda: os.path.exists(os.path.join(runtime, name)), 15),
                        "weston did not start")
        env["WAYLAND_DISPLAY"] = name
        # As a Wayland-only session has it: no DISPLAY and no platform named.
        app = self.run_headless(env)

        def screenshot():
            for old in glob.glob(os.path.join(runtime, "wayland-screenshot-*.png")):
                os.remove(old)
            subprocess.run(["weston-screenshooter"], env=env, cwd=runtime, timeout=20,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            shots = glob.glob(os.path.join(runtime, "wayland-screenshot-*.png"))
            return image_file(shots[0]) if shots else None

        def shows_the_list():
            if app.poll() is not None:
                return True
            image = screenshot()
            return image if image and len(list_rows(image)) == len(list_rows(self.x_image)) else None

        image = wait_until(shows_the_list, 20, step=0.5)
        self.assertRunning(app, "wayland")
        self.assertTrue(image, "prefpad's list never showed under weston")
        shots = glob.glob(os.path.join(runtime, "wayland-screenshot-*.png"))
        os.makedirs(ARTEFACTS, exist_ok=True)
        shutil.copy(shots[0], os.path.join(ARTEFACTS, "wayland-screen.png"))
        # Full screen: the title bar along the top edge, the soft keys along the bottom edge,
        # everything where X has it.
        self.assertSameLayout(image, "wayland")
        # And it stays up, showing the same, until it is ended.
        self.assertSameLayout(screenshot(), "wayland, later")
        self.assertRunning(app, "wayland, later")
        app.terminate()
        self.assertIsNotNone(wait_until(lambda: app.poll() is not None, 10))


if __name__ == "__main__":
    unittest.main()
