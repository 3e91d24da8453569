"""The same handset screen on every platform: the example on Qt's vnc platform, grabbed
with vncsnapshot, and under a headless Weston, grabbed with its screenshooter, against the
X screen's layout; soft-key labels inside their keys everywhere; notices whole on the
screen under X and on vnc."""

import glob
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import unittest

from harness import (ARTEFACTS, BINARY, HEIGHT, WIDTH, ScreenTestCase, free_port, image_file,
                     listeners_of, listening, wait_until)

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "..", "examples", "demo.cfg")
TITLE_BAR, SOFT_KEY_BAR = 20, 28
# A follow-on program that is not there, under a path longer than a line of a notice.
MISSING_PROGRAM = "/usr/lib/some/long/folder/program-with-a-long-name"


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


def all_drawn(image, row_count):
    """The image once its list shows at least this many rows and every soft key its label,
    else None: the first update with anything in it may hold only part of the window on a
    loaded machine."""
    rows = image.ink_bands(0, WIDTH, TITLE_BAR, image.height - SOFT_KEY_BAR)
    return image if len(rows) >= row_count and all(soft_key_ink(image, image.height)) else None


def notice_frame(image):
    """The dark frame a notice draws round itself, as (left, top, right, bottom): the first
    and the last row that hold a dark line half the screen wide or more, and where the first
    one runs. None when no notice shows."""
    lines = []
    for y in range(image.height):
        start, best = None, None
        for x in range(image.width + 1):
            if x < image.width and image.is_ink(x, y):
                start = x if start is None else start
            elif start is not None:
                if best is None or x - start > best[1] - best[0] + 1:
                    best = (start, x - 1)
                start = None
        if best and best[1] - best[0] + 1 >= image.width // 2:
            lines.append((y, best))
    if len(lines) < 2:
        return None
    (top, (left, right)), (bottom, _) = lines[0], lines[-1]
    return left, top, right, bottom


def ink_against_frame(image, frame):
    """The dark pixels just inside a notice's frame, where no text may reach; a box still
    being drawn (under emulation, over X's black background) has them all round."""
    left, top, right, bottom = frame
    return [(x, y) for y in range(top + 1, bottom) for x in
            list(range(left + 1, left + 5)) + list(range(right - 4, right))
            if image.is_ink(x, y)]


def framed(image):
    """The image when it shows a notice's frame, drawn inside too, else None."""
    frame = notice_frame(image)
    return image if frame and not ink_against_frame(image, frame) else None


class VncKeys:
    """A VNC viewer that only presses keys: RFB 3.3 with no security, as Qt's vnc platform
    offers it."""

    KEYSYMS = {"Return": 0xff0d, "Escape": 0xff1b, "F1": 0xffbe, "F2": 0xffbf, "F3": 0xffc0}

    def __init__(self, port):
        self.connection = socket.create_connection(("127.0.0.1", port), timeout=10)
        version = self.read(12)
        assert version == b"RFB 003.003\n", version
        self.connection.sendall(version)
        security = struct.unpack("!I", self.read(4))[0]
        assert security == 1, "the server asks for security type %d" % security
        self.connection.sendall(b"\x01")  # shared: vncsnapshot looks on at the same time
        server_init = self.read(24)
        self.read(struct.unpack("!I", server_init[20:])[0])  # the desktop's name

    def read(self, size):
        data = b""
        while len(data) < size:
            more = self.connection.recv(size - len(data))
            if not more:
                raise ConnectionError("the VNC server closed the connection")
            data += more
        return data

    def key(self, name):
        for down in (1, 0):
            self.connection.sendall(struct.pack("!BBxxI", 4, down, self.KEYSYMS[name]))

    def close(self):
        self.connection.close()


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
            app = Prefpad(cls.screen, [cls.settings], )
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

    def run_headless(self, env, args=None):
        self.log = os.path.join(self.dir, "prefpad.log")
        with open(self.log, "wb") as log:
            app = subprocess.Popen([BINARY] + (args or [self.settings]), env=env,
                                   stdout=subprocess.DEVNULL, stderr=log)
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

    def assertNoticeWhole(self, image, what):
        """A notice's frame lies inside the screen, is drawn all round, and nothing in it
        touches it from inside: no line of text runs out of the box."""
        frame = notice_frame(image)
        self.assertIsNotNone(frame, "%s: no notice on the screen" % what)
        left, top, right, bottom = frame
        self.assertTrue(0 <= left < right < image.width and 0 <= top < bottom < image.height,
                        "%s: notice at %r" % (what, frame))
        self.assertLessEqual(right - left + 1, 240, what)
        for y in range(top, bottom + 1):
            self.assertTrue(image.is_ink(left, y) and image.is_ink(right, y),
                            "%s: the frame at %r is broken at y=%d" % (what, frame, y))
        self.assertEqual(ink_against_frame(image, frame), [],
                         "%s: ink against the frame at %r" % (what, frame))
        # Centred on the screen.
        self.assertLessEqual(abs((left + right) - (image.width - 1)), 1, "%s: %r" % (what, frame))
        self.assertLessEqual(abs((top + bottom) - (image.height - 1)), 1, "%s: %r" % (what, frame))
        return frame

    def vnc_app(self, args, size=(WIDTH, HEIGHT)):
        """prefpad on Qt's vnc platform, its port, a function that grabs its screen (into
        self.vnc_shot) and one that keeps the last grab as an artefact."""
        # Another run on the machine may take the port between the probe and prefpad's
        # listen, and Qt's server then goes on without one: only a listener that is
        # prefpad itself counts, else another port is tried.
        for _ in range(5):
            port = free_port()
            app = self.run_headless(self.headless_env(
                {"QT_QPA_PLATFORM": "vnc:size=%dx%d:port=%d" % (size + (port,))}), args)
            self.assertTrue(wait_until(lambda: listening(port) or app.poll() is not None, 15),
                            "no VNC server on port %d" % port)
            self.assertRunning(app, "vnc")
            if wait_until(lambda: app.pid in listeners_of(port), 15):
                break
            self.end(app)
        else:
            self.fail("vnc: another program listened on every port prefpad was given")
        shot = self.vnc_shot = os.path.join(self.dir, "vnc.jpg")

        def snapshot():
            # -ignoreblank waits for the first update with something drawn in it.
            return subprocess.run(["vncsnapshot", "-quiet", "-ignoreblank", "-quality", "100",
                                   "localhost::%d" % port, shot], timeout=60,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0

        def grab():
            # Under emulation a snapshot taken while the window redraws may fail: try again.
            self.assertTrue(wait_until(snapshot, 30, step=0.5), "vnc: no snapshot of port %d" % port)
            return image_file(shot)

        def keep(name):
            os.makedirs(ARTEFACTS, exist_ok=True)
            # Qt's vnc server copies 32-bit pixels as they are, whatever channel order the
            # client asks for, and vncsnapshot asks for red in the low byte: the picture comes
            # with red and blue swapped. Swapped back, it shows what a viewer that takes the
            # server's own order sees. (Only dark pixels count in the checks, and they are
            # dark either way.)
            subprocess.run(["convert", shot, "-separate", "-swap", "0,2", "-combine",
                            os.path.join(ARTEFACTS, name + ".png")], check=True, timeout=20)

        return app, port, grab, keep

    def test_x_notices_and_questions_lie_inside_the_screen(self):
        self.assertIsNone(notice_frame(self.x_image), "a notice found where none is")

        def shows_a_box(app, what):
            self.assertTrue(wait_until(lambda: len(app.others()) == 1, 10),
                            "%s: no box showed" % what)
            x, y, width, height = self.screen.window_rect(app.others()[0])
            self.assertTrue(0 <= x and x + width <= WIDTH and 0 <= y and y + height <= HEIGHT,
                            "%s: a box at %d,%d %d x %d" % (what, x, y, width, height))
            # Until the box has drawn itself, the screen may show anything (under emulation,
            # X's black background): wait for its frame where X placed it.
            placed = (x, y, x + width - 1, y + height - 1)
            def drawn():
                image = self.screen.grab()
                return framed(image) if notice_frame(image) == placed else None
            image = wait_until(drawn, 20, step=0.2) or self.screen.grab()
            frame = self.assertNoticeWhole(image, what)
            self.assertEqual(frame, placed, what)

        # A folder as the settings file: it cannot be read, and the user is told.
        folder = os.path.join(self.dir, "settings-folder.cfg")
        os.mkdir(folder)
        app = self.start(folder, MISSING_PROGRAM, settle=False)
        shows_a_box(app, "could not read")
        self.screen.screenshot("x-read-notice")
        app.key("Return")
        self.assertTrue(wait_until(lambda: not app.others(), 5), "Return left the notice up")
        # The exit key tries the follow-on program, which is not there.
        app.key("F3")
        shows_a_box(app, "could not start")
        self.screen.screenshot("x-start-notice")
        app.key("F3")
        self.assertTrue(wait_until(lambda: not app.others(), 5), "the right soft key left it up")
        self.assertTrue(app.alive())
        app.close()

        # The question a file changed on disk asks, under a long path.
        deep = os.path.join(self.dir, "home", "user", ".config", "some-long-folder-name")
        os.makedirs(deep)
        settings = self.write_settings("[setup]\nname=Mine\nS.a=1\n",
                                       os.path.join(deep, "settings.cfg"))
        app = self.start(settings)
        with open(settings, "ab") as f:
            f.write(b"S.theirs=1\n")
        app.key("F2")
        shows_a_box(app, "changed on disk")
        self.screen.screenshot("x-changed-question")
        app.key("Escape")
        self.assertTrue(wait_until(lambda: not app.others(), 5), "Escape left the question up")
        self.assertIn(b"S.theirs=1", self.read_file(settings))

    def test_vnc_notices_lie_inside_the_screen(self):
        folder = os.path.join(self.dir, "settings-folder.cfg")
        os.mkdir(folder)
        app, port, grab, keep = self.vnc_app([folder, MISSING_PROGRAM])
        image = wait_until(lambda: framed(grab()), 15, step=0.2)
        self.assertTrue(image, "vnc: no notice showed")
        keep("vnc-read-notice")
        self.assertNoticeWhole(image, "vnc, could not read")
        keys = VncKeys(port)
        self.addCleanup(keys.close)
        keys.key("Return")
        self.assertTrue(wait_until(lambda: not notice_frame(grab()), 10, step=0.2),
                        "vnc: Return left the notice up")
        # The exit key tries the follow-on program, which is not there.
        keys.key("F3")
        image = wait_until(lambda: framed(grab()), 10, step=0.2)
        self.assertTrue(image, "vnc: the exit key showed no notice")
        keep("vnc-start-notice")
        self.assertNoticeWhole(image, "vnc, could not start")
        self.assertRunning(app, "vnc, after the notices")

    def test_x_screen_labels_fit_their_keys(self):
        for key, span in enumerate(soft_key_ink(self.x_image)):
            self.assertIsNotNone(span, "soft key %d has no label" % key)
            self.assertTrue(key * 80 + 3 <= span[0] and span[1] <= key * 80 + 76, span)

    def test_vnc_screen_has_the_x_screens_layout(self):
        app, _, grab, keep = self.vnc_app([self.settings])
        rows = len(list_rows(self.x_image))
        image = wait_until(lambda: all_drawn(grab(), rows), 30, step=0.5) or grab()
        keep("vnc-screen")
        self.assertSameLayout(image, "vnc")
        self.assertRunning(app, "vnc, after the snapshot")

    def test_denser_vnc_screens_show_the_layout_scaled(self):
        # Each shrunk back to the layout's own pixels; a taller screen gives the list more rows.
        for width, height, factor in ((480, 640, 2), (720, 1440, 3)):
            with self.subTest(size="%dx%d" % (width, height)):
                name = "vnc-%dx%d" % (width, height)
                app, _, grab, keep = self.vnc_app([self.settings], (width, height))
                shrunk = os.path.join(self.dir, name + "-shrunk.png")

                def shrink():
                    grab()
                    subprocess.run(["convert", self.vnc_shot, "-filter", "box", "-resize",
                                    "%dx%d!" % (width // factor, height // factor), shrunk],
                                   check=True, timeout=20)
                    return image_file(shrunk)

                rows = len(list_rows(self.x_image))
                image = wait_until(lambda: all_drawn(shrink(), rows), 60, step=0.5) or shrink()
                keep(name + "-screen")
                self.end(app)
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
