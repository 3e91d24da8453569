"""A handset screen for end-to-end tests: Xvfb at 240 x 320 with
matchbox-window-manager, prefpad started in it and driven by xdotool."""

import json
import os
import random
import re
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

BINARY = os.environ.get("PREFPAD_BINARY", "prefpad")
RECORDER = os.environ.get("ARGV_RECORDER", "argv_recorder")
LIST_EVENTS_SUITE = os.environ.get("LIST_EVENTS_SUITE", "tst_accessibilityevents")
ARTEFACTS = os.environ.get("E2E_ARTEFACTS", os.path.join(tempfile.gettempdir(), "prefpad-e2e"))
WIDTH, HEIGHT = 240, 320
SOFT_KEY_Y = HEIGHT - 12  # inside the soft-key bar along the bottom edge
# A loaded two-core machine running the ARM build under emulation is many times slower than
# the timeouts below were set for: no wait for an outcome gives up sooner than this.
PATIENCE = float(os.environ.get("E2E_PATIENCE", "60"))


def wait_until(predicate, timeout=10.0, step=0.05):
    deadline = time.monotonic() + max(timeout, PATIENCE)
    while time.monotonic() < deadline:
        result = predicate()
        if result:
            return result
        time.sleep(step)
    return predicate()


def processor_time(pid):
    """The nanoseconds the threads of a process have run so far, or None while one of them
    is running or waiting for a processor; 0 once it is gone."""
    spent = 0
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/stat" % (pid, task), "rb") as f:
                if f.read().rsplit(b")", 1)[1].split()[0] == b"R":
                    return None
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                spent += int(f.read().split()[0])
    except (FileNotFoundError, ProcessLookupError):
        pass  # gone, or a thread that ended in between: nothing left to wait for
    return spent


# Below this much processor time between two looks a process is idle: timers that tick
# now and then (a text cursor's blink, the X server's housekeeping) take microseconds.
IDLE_NANOSECONDS = 2_000_000


def wait_idle(pids):
    """Waits until none of the processes is runnable or has worked since the last look:
    each has handled what it was sent (a process woken by input is runnable at once)."""
    last = [{}]

    def idle():
        spent = {pid: processor_time(pid) for pid in pids}
        idle.busy = [pid for pid in pids if spent[pid] is None or last[0].get(pid) is None
                     or spent[pid] - last[0][pid] > IDLE_NANOSECONDS]
        last[0] = spent
        return not idle.busy
    if not wait_until(idle, step=0.05):
        names = []
        for pid in idle.busy:
            try:
                with open("/proc/%d/comm" % pid) as f:
                    names.append("%d (%s)" % (pid, f.read().strip()))
            except OSError:
                names.append(str(pid))
        raise AssertionError("never went idle: %s" % ", ".join(names))


def picker_tree(prefix):
    """A folder of the test's own under "/", where the picker starts, holding the folders alpha
    and beta and the file notes.txt; None when / is not writable."""
    try:
        tree = tempfile.mkdtemp(prefix=prefix, dir="/")
    except OSError:
        return None
    os.mkdir(os.path.join(tree, "alpha"))
    os.mkdir(os.path.join(tree, "beta"))
    with open(os.path.join(tree, "notes.txt"), "w") as f:
        f.write("notes\n")
    return tree


def free_port():
    """A TCP port that nothing on this machine listens on now. Drawn at random well below
    the ephemeral range, as other test runs on the same machine may be looking for one at
    the same moment and would take the same first free one."""
    for _ in range(200):
        port = random.randrange(7000, 32000)
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port
    raise RuntimeError("no free port found")


def listeners_of(port):
    """The pids of the processes that listen on a TCP port."""
    out = subprocess.run(["ss", "-ltnpH", "sport = :%d" % port], capture_output=True,
                         text=True, check=True).stdout
    return {int(pid) for pid in re.findall(r"pid=(\d+)", out)}


def listening(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


# pyatspi comes with Debian's own python3, which may not be the one running the tests.
SYSTEM_PYTHON = "/usr/bin/python3"
ATSPI_PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_tree.py")


class AccessibilityBus:
    """A D-Bus session bus of the tests' own, over which a screen reader reads prefpad's
    accessibility tree through AT-SPI, as Orca does."""

    def __init__(self):
        if not shutil.which("dbus-daemon") or not os.path.exists(SYSTEM_PYTHON):
            raise unittest.SkipTest("dbus-daemon or Debian's python3 with pyatspi is missing")
        # The AT-SPI bus it starts puts its socket in the runtime folder, or in ~/.cache
        # without one: a folder of this bus's own, so that suites side by side keep theirs.
        self.runtime = tempfile.mkdtemp(prefix="prefpad-bus-")
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1",
                              "--print-pid=1"], capture_output=True, text=True, check=True,
                             env=dict(os.environ, XDG_RUNTIME_DIR=self.runtime))
        self.address, self.pid = bus.stdout.split()[:2]

    def stop(self):
        subprocess.run(["kill", self.pid])
        shutil.rmtree(self.runtime, ignore_errors=True)

    def start_reader_bus(self):
        """Starts the AT-SPI bus as a screen reader's first call does: until it is there, the
        toolkit tells no one anything."""
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                        "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                       env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address),
                       capture_output=True, check=True, timeout=PATIENCE)

    def env(self):
        """What prefpad needs to be on this bus."""
        return {"DBUS_SESSION_BUS_ADDRESS": self.address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}

    def tree(self, screen):
        """prefpad's tree, as the probe prints it; the test fails when prefpad is not there."""
        out = subprocess.run([SYSTEM_PYTHON, ATSPI_PROBE, "prefpad"], env=screen.env(self.env()),
                             capture_output=True, text=True, timeout=60)
        if out.returncode != 0:
            raise AssertionError(out.stderr)
        apps = json.loads(out.stdout)
        if len(apps) != 1:
            raise AssertionError("prefpad is not on the accessibility bus")
        return apps[0]


def walk(tree):
    """Every node of an accessibility tree, parents before their children."""
    yield tree
    for child in tree["children"]:
        yield from walk(child)


class Image:
    """RGB pixels of a screen grab."""

    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def is_ink(self, x, y, darkest=110):
        return max(self.pixel(x, y)) < darkest

    def ink_bands(self, x0, x1, y0, y1, darkest=110):
        """The runs of lines between y0 and y1 that hold dark pixels between x0 and x1:
        one per line of text, as (top, bottom)."""
        bands, top = [], None
        for y in range(y0, y1):
            inked = any(self.is_ink(x, y, darkest) for x in range(x0, x1))
            if inked and top is None:
                top = y
            elif not inked and top is not None:
                bands.append((top, y - 1))
                top = None
        if top is not None:
            bands.append((top, y1 - 1))
        return bands


    def crop(self, left, top, width, height):
        row = self.width * 3
        return Image(width, height, b"".join(
            self.pixels[y * row + left * 3:y * row + (left + width) * 3] for y in range(top, top + height)))

    def ppm(self):
        return b"P6\n%d %d\n255\n" % (self.width, self.height) + bytes(self.pixels)

    def frames(self, colours, shortest=12):
        """The rectangles outlined in colours, as (left, top, right, bottom) of their outlines,
        outermost first where a thick outline repeats one: a line of at least shortest pixels
        at the top, another as wide at the bottom, and both sides between, rounded corners
        left aside. A widget that the screen's edge cuts has no such outline."""
        colours = {bytes(c) for c in colours}
        row = self.width * 3

        def outlined(x, y):
            return 0 <= x < self.width and self.pixels[y * row + x * 3:y * row + x * 3 + 3] in colours

        lines = []
        for y in range(self.height):
            start = None
            for x in range(self.width + 1):
                inside = x < self.width and outlined(x, y)
                if inside and start is None:
                    start = x
                elif not inside and start is not None:
                    if x - start >= shortest:
                        lines.append((y, start, x - 1))
                    start = None
        found = []
        for i, (top, left, right) in enumerate(lines):
            for bottom, other_left, other_right in lines[i + 1:]:
                if bottom < top + 6 or abs(other_left - left) > 1 or abs(other_right - right) > 1:
                    continue
                sides = [range(left - 3, left + 1), range(right, right + 4)]
                if all(any(outlined(x, y) for x in xs) for xs in sides for y in range(top + 4, bottom - 3)):
                    found.append((min(left, other_left), top, max(right, other_right), bottom))
                    break

        def within(inner, outer):
            return (inner != outer and outer[0] <= inner[0] <= outer[0] + 3 and outer[1] <= inner[1] <= outer[1] + 3
                    and outer[2] - 3 <= inner[2] <= outer[2] and outer[3] - 3 <= inner[3] <= outer[3])
        return [frame for frame in found if not any(within(frame, other) for other in found)]


def ppm_image(data):
    """An Image from the bytes of a binary PPM with 8 bits a channel."""
    magic, size, depth, pixels = data.split(b"\n", 3)
    assert magic == b"P6" and depth == b"255", (magic, depth)
    width, height = map(int, size.split())
    return Image(width, height, pixels)


def image_file(path):
    """An Image of a picture file (PNG, JPEG, ...), through ImageMagick."""
    data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                          capture_output=True, timeout=20).stdout
    return ppm_image(data)


class Screen:
    """One X server and window manager, shared by the tests of a module; without a window
    manager, as a handset's X screen is, when window_manager is false."""

    def __init__(self, width=WIDTH, height=HEIGHT, window_manager=True):
        self.display = None
        self.xauthority = None
        self.processes = []
        self.width, self.height, self.window_manager = width, height, window_manager

    def start(self):
        for number in range(140, 240):
            if self.taken(number):
                continue
            server = subprocess.Popen(
                # -noreset: with no window manager the server has no client between two
                # tests, and a server that resets then refuses the next one for a moment.
                ["Xvfb", ":%d" % number, "-screen", "0", "%dx%dx24" % (self.width, self.height),
                 "-nolisten", "tcp", "-noreset"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # Another suite may have taken the same number a moment earlier: the server is
            # ours when its lock file names it.
            if wait_until(lambda: os.path.exists("/tmp/.X11-unix/X%d" % number)
                          and self.locked_by(number, server), 5) and server.poll() is None:
                self.display = ":%d" % number
                self.processes.append(server)
                break
            server.kill()
        if not self.display:
            raise RuntimeError("could not start Xvfb")
        if not self.window_manager:
            return
        manager = subprocess.Popen(["matchbox-window-manager", "-use_titlebar", "no"], env=self.env(),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(manager)
        # The manager has taken the screen once it names its own window on the root.
        if not wait_until(lambda: "window id" in subprocess.run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env(), capture_output=True,
                text=True, timeout=20).stdout or manager.poll() is not None):
            raise RuntimeError("matchbox-window-manager did not take the screen")
        # And has done with its start, before the first window maps.
        self.settle()

    def settle(self, *pids):
        """Waits until the X server, the window manager and the processes have handled all
        they were sent, the drawing included."""
        wait_idle([process.pid for process in self.processes] + list(pids))

    @staticmethod
    def taken(number):
        """Whether the server named in the display's lock file runs: a lock left by one that
        was killed does not hold the number, and the next server there clears it."""
        try:
            with open("/tmp/.X%d-lock" % number) as lock:
                return os.path.isdir("/proc/%d" % int(lock.read().strip()))
        except FileNotFoundError:
            return os.path.exists("/tmp/.X11-unix/X%d" % number)
        except (OSError, ValueError):
            return True

    @staticmethod
    def locked_by(number, server):
        try:
            with open("/tmp/.X%d-lock" % number) as lock:
                return int(lock.read().strip()) == server.pid
        except (OSError, ValueError):
            return False

    def stop(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()

    def env(self, extra=None):
        env = dict(os.environ)
        env.pop("WAYLAND_DISPLAY", None)
        env["DISPLAY"] = self.display
        env["QT_QPA_PLATFORM"] = "xcb"
        env.setdefault("XDG_RUNTIME_DIR", tempfile.gettempdir())
        if self.xauthority:
            env["XAUTHORITY"] = self.xauthority
        # None takes a variable out.
        for name, value in (extra or {}).items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        return env

    def focus(self):
        """The window that has X's input focus, as xdotool names windows."""
        return self.xdotool("getwindowfocus", "-f").strip()

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env(),
                              capture_output=True, text=True, timeout=20).stdout

    def bind_keysym(self, keysym):
        """Gives the keysym a key of its own in the keymap for the rest of the session, so
        that a key press can name it without the keymap changing under the press."""
        bound = getattr(self, "bound_keysyms", None)
        if bound is None:
            bound = self.bound_keysyms = set()
            listing = subprocess.run(["xmodmap", "-pke"], env=self.env(), check=True,
                                     capture_output=True, text=True, timeout=20).stdout
            self.spare_keycodes = [int(line.split()[1]) for line in listing.splitlines()
                                   if line.startswith("keycode") and len(line.split()) == 3]
        if keysym in bound:
            return
        keycode = self.spare_keycodes.pop()
        subprocess.run(["xmodmap", "-e", "keycode %d = %s %s" % (keycode, keysym, keysym)],
                       env=self.env(), check=True, timeout=20)
        bound.add(keysym)

    def grab(self):
        """The screen as it is now, for finding where things are drawn."""
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env(),
                              check=True, capture_output=True, timeout=20).stdout
        return ppm_image(data)

    def window_rect(self, window):
        """Where a window stands on the screen, as (x, y, width, height)."""
        out = subprocess.run(["xwininfo", "-id", str(window)], env=self.env(), capture_output=True,
                             text=True, timeout=20).stdout
        fields = dict(line.strip().split(":", 1) for line in out.splitlines() if ":" in line)
        return tuple(int(fields[key]) for key in ("Absolute upper-left X", "Absolute upper-left Y",
                                                  "Width", "Height"))

    def screenshot(self, name):
        os.makedirs(ARTEFACTS, exist_ok=True)
        path = os.path.join(ARTEFACTS, name + ".png")
        subprocess.run(["import", "-window", "root", path], env=self.env(), check=True, timeout=20)
        return path


class Prefpad:
    """A running prefpad on a Screen."""

    def __init__(self, screen, args, env=None, settle=True, prefix=()):
        # prefix runs prefpad through another program that execs it, such as setpriv.
        self.screen = screen
        self.process = subprocess.Popen(list(prefix) + [os.fsencode(BINARY)]
                                        + [os.fsencode(a) if isinstance(a, str) else a for a in args],
                                        env=screen.env(env), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.window = wait_until(self.find_window, 15)
        if not self.window:
            self.process.kill()
            raise AssertionError("prefpad showed no window: %r" % (self.process.communicate()[1],))
        # The first paint and the window manager's full-screen placement; a caller that
        # waits for something on the screen itself can pass False.
        if settle:
            self.settle()

    def settle(self):
        self.screen.settle(self.process.pid)

    def find_window(self):
        # The main window is the first window prefpad makes, so it has the lowest id; a notice
        # that shows at once may come first in xdotool's list.
        found = self.screen.xdotool("search", "--onlyvisible", "--pid", self.process.pid).split()
        return min(found, key=int) if found else None

    def windows(self):
        return self.screen.xdotool("search", "--onlyvisible", "--pid", self.process.pid).split()

    def click(self, x, y, button=1, double=False):
        # No --sync: it waits for the pointer to move, forever when it is already there.
        self.screen.xdotool("mousemove", x, y)
        self.settle()
        if double:
            # Within the double-click interval, which a wait between the two could outlast.
            self.screen.xdotool("click", "--repeat", 2, "--delay", 80, button)
        else:
            self.screen.xdotool("click", button)
        self.settle()

    def others(self):
        """The visible windows of the process other than the main window: dialogs."""
        return [w for w in self.windows() if w != self.window]

    def double_click(self, x, y):
        self.click(x, y, double=True)

    def key(self, *keys):
        # One at a time, each handled before the next: a key may open the window the next
        # one is for.
        for key in keys:
            self.screen.xdotool("key", "--clearmodifiers", key)
            self.settle()

    def type(self, text):
        # xdotool types a character the keymap lacks by binding it to a spare key for one
        # press and unbinding it straight after; a client that reads the changed map late
        # gets the key unbound, or bound to the character before. Such characters get keys
        # of their own first, and the map change is handled before the press.
        for run in re.findall(r"[\x00-\x7f]+|[^\x00-\x7f]", text):
            if run.isascii():
                self.screen.xdotool("type", "--delay", 30, run)
            else:
                keysym = "U%04X" % ord(run)
                self.screen.bind_keysym(keysym)
                self.settle()
                self.screen.xdotool("key", keysym)
            self.settle()

    def soft_key(self, which):
        width = self.screen.width
        x = {"left": width // 6, "middle": width // 2, "right": width - width // 6}[which]
        self.click(x, self.screen.height - (HEIGHT - SOFT_KEY_Y))

    def wait_exit(self, timeout=10):
        try:
            return self.process.wait(max(timeout, PATIENCE))
        except subprocess.TimeoutExpired:
            return None

    def alive(self):
        return self.process.poll() is None

    def close(self):
        if self.alive():
            self.process.kill()
            self.process.wait(5)
        self.process.stdout.close()
        self.process.stderr.close()


class ScreenTestCase(unittest.TestCase):
    screen = None
    # The module's screen: its size, and whether a window manager runs on it.
    screen_size = (WIDTH, HEIGHT)
    window_manager = True

    @classmethod
    def setUpClass(cls):
        cls.screen = Screen(*cls.screen_size, window_manager=cls.window_manager)
        cls.screen.start()

    @classmethod
    def tearDownClass(cls):
        cls.screen.stop()

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="prefpad-e2e-")
        self.running = []

    def tearDown(self):
        for app in self.running:
            app.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, *args, env=None, settle=True, prefix=()):
        app = Prefpad(self.screen, list(args), env, settle, prefix)
        self.running.append(app)
        return app

    def write_settings(self, text, name="settings.cfg"):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(text.encode("gbk") if isinstance(text, str) else text)
        return path

    def read_file(self, path):
        with open(path, "rb") as f:
            return f.read()
