"""prefpad on the software stack of a handset: Debian's ARM kernel under full-system
emulation, Qt's linuxfb on the kernel's framebuffer, Qt's own evdev input from a uinput
keypad, no window manager. One boot for the module; prefpad is started anew for each case.
Run by scripts/handset-test, which fetches the kernel and busybox and names them here."""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from guest import HEIGHT, LARGE_HEIGHT, LARGE_WIDTH, WIDTH, Handset, wait_for  # noqa: E402
from harness import image_file, picker_tree, ppm_image  # noqa: E402
from test_editing import AGREE, ENTRIES, LIST_BOTTOM, LIST_TOP, ROW, is_highlight, settings_text  # noqa: E402
from test_platforms import list_rows, soft_key_ink  # noqa: E402
from test_screens import SETTINGS as SIZES_SETTINGS, SIZES  # noqa: E402

TARGET = os.environ.get("HANDSET_TARGET", "armhf")
BINARY = os.environ.get("PREFPAD_BINARY", "")
RECORDER = os.environ.get("ARGV_RECORDER", "")
CACHE = os.environ.get("HANDSET_CACHE", "")
ARTEFACTS = os.path.join(CACHE, "screenshots")
# The X screen of the end-to-end run of the same build, where there is one.
X_SCREEN = os.environ.get("HANDSET_X_SCREEN", "")
# The folder of that run's screenshots, among them those of bare X screens of other sizes.
X_SCREENS = os.environ.get("HANDSET_X_SCREENS", "")
EXAMPLE = os.path.join(HERE, "..", "..", "examples", "demo.cfg")
# TCG is slow, and slower still on a busy machine: every wait is for an outcome, long.
PATIENCE = int(os.environ.get("HANDSET_PATIENCE", "240"))
BUSYBOX = os.path.join(CACHE, "busybox", "bin", "busybox")

handset = None


def setUpModule():
    global handset
    run_dir = os.path.join(CACHE, "run")
    for folder in (run_dir, ARTEFACTS):
        shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(run_dir)
    handset = Handset(TARGET, os.path.join(CACHE, "kernel"), BUSYBOX,
                      os.environ["HANDSET_KEYS"], run_dir, ARTEFACTS)
    try:
        handset.start()
    except BaseException:
        handset.stop()
        raise
    print("\nhandset: %s booted in %.0f s" % (TARGET, handset.guest.boot_seconds), file=sys.stderr)


def tearDownModule():
    if handset:
        handset.stop()


def is_folder_icon(pixel):
    red, green, blue = pixel
    return red > 200 and green > 200 and blue < 80


BOX = (239, 239, 239)  # a message box's background


class HandsetCase(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="case-", dir=handset.run_dir)
        self.run = None

    def tearDown(self):
        if self.run:
            self.run.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def write_settings(self, text, name="settings.cfg"):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(text.encode("gbk") if isinstance(text, str) else text)
        return path

    def start(self, *args, env=None, **redirections):
        if self.run:
            self.run.close()
        env = dict(env or {})
        if os.environ.get("HANDSET_QT_LOGGING_RULES"):
            env["QT_LOGGING_RULES"] = os.environ["HANDSET_QT_LOGGING_RULES"]
        self.run = handset.start_prefpad(BINARY, args, env, **redirections)
        self.assertTrue(self.run.pid(PATIENCE), "prefpad did not start: %s" % self.run.log())
        return self.run

    def grab(self):
        return ppm_image(handset.grab())

    def screenshot(self, name):
        handset.screenshot(name)

    def wait_screen(self, predicate, what):
        """The first screen grab that predicate accepts; fails after PATIENCE seconds."""
        def check():
            image = self.grab()
            return image if predicate(image) else None
        image = wait_for(check, PATIENCE, step=0.3)
        if not image:
            self.screenshot("failed-%s" % self.id().split(".")[-1])
            self.fail("%s never showed (prefpad %s): %s"
                      % (what, "running" if self.run.alive() else "ended", self.run.log()[-2000:]))
        return image

    # What the screen shows

    @staticmethod
    def list_bands(image):
        return image.ink_bands(2, 86, LIST_TOP, LIST_BOTTOM)

    def wait_list(self, rows):
        """The list with its heading and rows as a new window draws it, no row highlighted yet
        (text on the highlight is light); the bands of its rows."""
        image = self.wait_screen(lambda i: len(self.list_bands(i)) == 1 + rows and self.list_shown(i),
                                 "the list of %d rows" % rows)
        return image, self.list_bands(image)[1:]

    def list_shown(self, image):
        # The title bar too: the picker stands on black, which counts as ink.
        return (self.title_bar(image) and bool(image.ink_bands(2, 86, LIST_TOP, 40))
                and not self.box(image) and not self.picker_shown(image))

    @staticmethod
    def title_bar(image):
        red, green, blue = image.pixel(10, 2)
        return blue > 150 and red < 100

    def wait_list_back(self):
        self.wait_screen(self.list_shown, "the list")

    @staticmethod
    def current_row(image, bands):
        """The index of the highlighted row, or None."""
        for index, (top, bottom) in enumerate(bands):
            if is_highlight(image.pixel(WIDTH - 20, (top + bottom) // 2)):
                return index
        return None

    @staticmethod
    def panel_shown(image):
        x, y = AGREE
        # Agree's label, and no list heading under the title bar.
        return bool(image.ink_bands(x - 20, x + 20, y - 8, y + 8)) and not image.ink_bands(2, 86, LIST_TOP, 40)

    @staticmethod
    def picker_shown(image):
        return any(is_folder_icon(image.pixel(x, y)) for x in range(16, 44, 2) for y in range(2, 280, 2))

    @staticmethod
    def box(image):
        """Where a message box shows, as (left, top, right, bottom) of its background, or None."""
        # Above the soft keys, whose buttons have shades of their own; a box may cover the title.
        rows = [y for y in range(0, LIST_BOTTOM)
                if sum(image.pixel(x, y) == BOX for x in range(0, WIDTH, 4)) > 10]
        # The longest run of such lines: the list's heading has a line of that grey too.
        runs = []
        for y in rows:
            if runs and y == runs[-1][1] + 1:
                runs[-1][1] = y
            else:
                runs.append([y, y])
        top, bottom = max(runs, key=lambda run: run[1] - run[0], default=(0, -1))
        if bottom - top < 20:
            return None
        sampled = rows[::4]
        columns = [x for x in range(WIDTH)
                   if sum(image.pixel(x, y) == BOX for y in sampled) > len(sampled) // 2]
        return (columns[0], top, columns[-1], bottom) if columns else None

    def wait_stable(self):
        """The screen once two grabs in a row are the same: for screens without a text cursor."""
        last = [None]

        def same():
            data = handset.grab()
            settled, last[0] = data == last[0], data
            return settled
        self.assertTrue(wait_for(same, PATIENCE, step=0.3), "the screen kept changing")
        return ppm_image(last[0])

    def saved(self, key, path):
        """Presses a save key; the file's bytes once a new file stands at path."""
        def identity():
            st = os.stat(path)
            return st.st_ino, st.st_mtime_ns
        before = identity()
        handset.key(key)
        self.assertTrue(wait_for(lambda: identity() != before, PATIENCE), "%s saved nothing" % key)
        with open(path, "rb") as f:
            return f.read()

    def exit_by_key(self):
        handset.key("KEY_F3")
        self.assertEqual(self.run.wait_exit(PATIENCE), 0, self.run.log())

    def recorded(self, stdin, descriptors="", env=None):
        """The recorder's report of what it got, started as prefpad is started."""
        report = os.path.join(self.dir, "given.%d" % handset.runs)
        run = handset.start_prefpad(RECORDER, [], dict(env or {}, FOLLOW_ON_REPORT=report),
                                    stdin=stdin, descriptors=descriptors)
        self.assertEqual(run.wait_exit(PATIENCE), 0, run.log())
        return self.report(report)

    @staticmethod
    def report(path):
        with open(path) as f:
            return dict(line.split(" ", 1) for line in f.read().splitlines())


class TheExample(HandsetCase):
    """Also the smoke run for each processor: start, the screen, the exit key."""

    def test_example_fills_the_screen_as_under_x(self):
        settings = os.path.join(self.dir, "demo.cfg")
        shutil.copy(EXAMPLE, settings)
        self.start(settings)
        # The heading and the example's eight entries, across the width: the Chinese names
        # draw in more than one band within the name column.
        self.wait_screen(lambda i: len(list_rows(i)) == 9 and self.list_shown(i), "the example's list")
        # Nothing moves on the list screen: what two grabs agree on is the whole first paint.
        image = self.wait_stable()
        handset.screenshot("handset-%s-example" % TARGET)
        self.assertEqual((image.width, image.height), (WIDTH, HEIGHT))
        # Full screen, with no window manager to place it: the title bar's blue along the top
        # edge, the soft-key labels each inside its key along the bottom edge.
        for x in (0, 10, WIDTH - 10, WIDTH - 1):
            red, green, blue = image.pixel(x, 2)
            self.assertTrue(blue > 150 and red < 100, "no title bar at (%d, 2): %r" % (x, image.pixel(x, 2)))
        for key, span in enumerate(soft_key_ink(image)):
            x0, x1 = key * WIDTH // 3, (key + 1) * WIDTH // 3
            self.assertIsNotNone(span, "soft key %d has no label" % key)
            self.assertTrue(x0 + 3 <= span[0] and span[1] <= x1 - 4, (key, span))
        if X_SCREEN and os.path.exists(X_SCREEN):
            x_image = image_file(X_SCREEN)
            for theirs, ours in zip(soft_key_ink(x_image), soft_key_ink(image)):
                self.assertLessEqual(abs(theirs[0] - ours[0]) + abs(theirs[1] - ours[1]), 2,
                                     "a label stands elsewhere than under X")
            differ = sum(x_image.pixel(x, y) != image.pixel(x, y) for x in range(WIDTH) for y in range(HEIGHT))
            print("\nhandset: %d pixels differ from the X screen" % differ, file=sys.stderr)
            x_rows, rows = list_rows(x_image), list_rows(image)
            self.assertEqual(len(rows), len(x_rows), (rows, x_rows))
            for theirs, ours in zip(x_rows, rows):
                self.assertLessEqual(max(abs(theirs[0] - ours[0]), abs(theirs[1] - ours[1])), 1,
                                     (rows, x_rows))
        else:
            print("\nhandset: no X screen of this build to compare with", file=sys.stderr)
        self.exit_by_key()


class Keys(HandsetCase):
    """The list, the edit panel and the soft keys by the handset's keys alone."""

    def open(self):
        self.settings = self.write_settings(settings_text())
        self.start(self.settings)
        return self.wait_list(len(ENTRIES))

    def test_move_toggle_and_save(self):
        # The middle soft key's keys: F2, and a phone's call key (KEY_SEND).
        cases = (
            ("space on the first row, F2", [], "KEY_SPACE", "KEY_F2", {"shuffle": "0"}),
            ("down, up, space, Send", ["KEY_DOWN", "KEY_DOWN", "KEY_UP", "KEY_UP"], "KEY_SPACE",
             "KEY_SEND", {"shuffle": "0"}),
            ("space twice", [], "KEY_SPACE KEY_SPACE", "KEY_F2", {}),
        )
        for case, moves, toggle, save, values in cases:
            with self.subTest(case):
                image, bands = self.open()
                if moves:
                    handset.key(*moves)
                    row = max(0, moves.count("KEY_DOWN") - moves.count("KEY_UP"))
                    self.wait_screen(lambda i: self.current_row(i, bands) == row,
                                     "the highlight on row %d" % row)
                    handset.screenshot("handset-%s-moved" % TARGET)
                handset.key(*toggle.split())
                self.assertEqual(self.saved(save, self.settings), settings_text(**values).encode("gbk"))
                self.exit_by_key()

    @staticmethod
    def value_left(image):
        """Where the edit panel's value begins: its text stands centred in the line, and the
        text cursor, at its end, leaves this side alone as it blinks."""
        columns = [x for x in range(42, WIDTH - 42) if any(image.is_ink(x, y) for y in range(120, 141))]
        return columns[0] if columns else None

    def test_edit_text_entry(self):
        cases = (
            ("select all, type, return", [("key", "ctrl+KEY_A"), ("type", "Carol Smith!"),
                                          ("key", "KEY_ENTER")], "Carol Smith!"),
            ("type, escape", [("type", " and Bob"), ("key", "KEY_ESC")], "Alice"),
            ("end, type, return", [("key", "KEY_END"), ("type", ", 2nd"), ("key", "KEY_ENTER")],
             "Alice, 2nd"),
        )
        for case, steps, value in cases:
            with self.subTest(case):
                image, bands = self.open()
                handset.key("KEY_DOWN")
                self.wait_screen(lambda i: self.current_row(i, bands) == ROW["owner"], "the owner row")
                handset.key("KEY_ENTER")
                before = self.value_left(self.wait_screen(self.panel_shown, "the edit panel"))
                for kind, what in steps[:-1]:
                    getattr(handset, kind)(what)
                # The value, centred in its line, shows what was typed before the last key
                # takes it or drops it.
                self.wait_screen(lambda i: self.value_left(i) != before, "the typed value")
                seen = []
                self.wait_screen(lambda i: seen.append(self.value_left(i)) or seen[-3:] == [seen[-1]] * 3,
                                 "the typed value, whole")
                if case.startswith("select all"):
                    handset.screenshot("handset-%s-edit-panel" % TARGET)
                getattr(handset, steps[-1][0])(steps[-1][1])
                self.wait_list_back()
                self.assertEqual(self.saved("KEY_F2", self.settings),
                                 settings_text(owner=value).encode("gbk"))
                self.exit_by_key()


class Keypads(HandsetCase):
    """Three common keypads, by Linux code, through every action of the list, the edit panel,
    the picker and a question, with prefpad's own keymap: one start of prefpad each."""

    KEYPADS = (
        # name, left and right soft keys, centre, save, how a value is typed (keys, text)
        ("F1-F3 soft keys, KEY_ENTER centre", "KEY_F1", "KEY_F3", "KEY_ENTER", "KEY_F2",
         (None, "Bob")),
        ("Menu/Back soft keys, KEY_OK centre, digits", "KEY_MENU", "KEY_BACK", "KEY_OK",
         "KEY_NUMERIC_POUND", (["KEY_NUMERIC_4", "KEY_NUMERIC_2", "KEY_NUMERIC_STAR"], "42*")),
        ("Menu/Back soft keys, KEY_SELECT centre", "KEY_MENU", "KEY_BACK", "KEY_SELECT", "KEY_SEND",
         (None, "Carol")),
    )

    def contents(self):
        with open(self.settings, "rb") as f:
            return f.read()

    def step(self, keys, predicate, what):
        """Presses keys once the screen has settled; the first screen that predicate accepts."""
        before = self.wait_stable()
        handset.key(*keys)
        return self.wait_screen(lambda i: i.pixels != before.pixels and predicate(i), what)

    def test_every_action_on_three_keypads(self):
        for case, left, right, centre, save, (typed_keys, typed) in self.KEYPADS:
            with self.subTest(case):
                self.settings = self.write_settings(settings_text())
                self.start(self.settings)
                image, bands = self.wait_list(len(ENTRIES))
                on_row = lambda row: lambda i: self.list_shown(i) and self.current_row(i, bands) == row  # noqa: E731

                # The list: the centre key toggles a Boolean row; Down and Up move.
                self.step([centre], lambda i: self.list_shown(i), "the toggled row")
                self.step(["KEY_DOWN"], on_row(ROW["owner"]), "the owner row")

                # The edit panel: the centre key opens it; Down, Right and the centre key
                # press "Clear "; typing and the centre key agree.
                self.step([centre], self.panel_shown, "the edit panel")
                handset.key("KEY_DOWN", "KEY_RIGHT")
                self.step([centre], self.panel_shown, "the value cleared")
                if typed_keys:
                    handset.key(*typed_keys)
                else:
                    handset.type(typed)
                self.wait_screen(self.panel_shown, "the typed value")
                self.step([centre], on_row(ROW["owner"]), "the list after Agree")
                # Typed, then "Cancel" by the arrows and the centre key: nothing changes.
                self.step([centre], self.panel_shown, "the edit panel again")
                handset.key("KEY_END", "KEY_9", "KEY_DOWN", "KEY_RIGHT", "KEY_RIGHT")
                self.step([centre], on_row(ROW["owner"]), "the list after Cancel")

                # The picker: the centre key opens it; the arrows walk the tree and close and
                # open the root; the left soft key is "OK" (the root, "/" and the folder's "/"),
                # the right one "Cancel".
                self.step(["KEY_DOWN"], on_row(ROW["library"]), "the library row")
                self.step([centre], self.picker_shown, "the folder picker")
                for move in ("KEY_DOWN", "KEY_UP", "KEY_LEFT", "KEY_RIGHT"):
                    # The closed root alone shows no yellow folder: its icon is highlighted.
                    shown = self.picker_shown if move != "KEY_LEFT" else lambda i: not self.list_shown(i)
                    self.step([move], shown, "the picker after %s" % move)
                # The centre key does not end the picker.
                handset.key(centre)
                self.step([left], on_row(ROW["library"]), "the list after OK")
                self.step(["KEY_DOWN"], on_row(ROW["ringtone"]), "the ringtone row")
                self.step([centre], self.picker_shown, "the file picker")
                self.step([right], on_row(ROW["ringtone"]), "the list after Cancel")

                expected = settings_text(shuffle="0", owner=typed, library="//").encode("gbk")
                self.assertEqual(self.saved(save, self.settings), expected)

                # A question: the file changed behind prefpad's back. Left walks to "Save" and
                # the centre key presses it; the right soft key cancels, the left one saves.
                for answer, writes in (("KEY_LEFT " + centre, True), (right, False), (left, True)):
                    with open(self.settings, "ab") as f:
                        f.write(b"S.extra=1\n")
                    changed = self.contents()
                    self.step([save], self.box, "the question")
                    handset.key(*answer.split())
                    self.wait_screen(lambda i: not self.box(i), "the list after the question")
                    if writes:
                        self.assertTrue(wait_for(lambda: self.contents() == expected, PATIENCE),
                                        "%s did not save" % answer)
                    else:
                        self.wait_stable()
                        self.assertEqual(self.contents(), changed)

                handset.key(right)
                self.assertEqual(self.run.wait_exit(PATIENCE), 0, self.run.log())


class Picker(HandsetCase):
    """Folder and file entries through the picker, by keys; its OK and Cancel on the soft keys."""

    @classmethod
    def setUpClass(cls):
        # The picker starts at the root, the host's own (the guest's root is the host's):
        # a folder there with a name of its own keeps the walk predictable.
        cls.tree = picker_tree("prefpad-handset-")
        if not cls.tree:
            raise unittest.SkipTest("/ is not writable, so the picker has no known folder to go to")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tree, ignore_errors=True)

    def test_pick_by_keys(self):
        tree = self.tree
        cases = (
            ("folder: open, down, OK", "library", ["KEY_RIGHT", "KEY_DOWN"], "KEY_F1", tree + "/alpha/"),
            ("folder: the tree's own folder, OK", "library", [], "KEY_F1", tree + "/"),
            ("folder: cancel", "library", ["KEY_RIGHT", "KEY_DOWN"], "KEY_F3", "/tmp/"),
            ("file: open, down to the file, OK", "ringtone", ["KEY_RIGHT"] + ["KEY_DOWN"] * 3, "KEY_F1",
             tree + "/notes.txt"),
        )
        for case, name, moves, answer, value in cases:
            with self.subTest(case):
                settings = self.write_settings(settings_text())
                self.start(settings)
                image, bands = self.wait_list(len(ENTRIES))
                handset.key(*["KEY_DOWN"] * ROW[name])
                self.wait_screen(lambda i: self.current_row(i, bands) == ROW[name], "the %s row" % name)
                handset.key("KEY_ENTER")
                self.wait_screen(self.picker_shown, "the picker")
                before = self.wait_stable()
                # Type-ahead from the root to the tests' folder, then each step once the
                # tree has drawn the last.
                handset.type(os.path.basename(tree))
                self.wait_screen(lambda i: i.pixels != before.pixels, "the type-ahead")
                for move in moves:
                    before = self.wait_stable()
                    handset.key(move)
                    self.wait_screen(lambda i: i.pixels != before.pixels, "the picker after %s" % move)
                self.wait_stable()
                if case.startswith("file"):
                    handset.screenshot("handset-%s-picker" % TARGET)
                handset.key(answer)
                self.wait_list_back()
                self.assertEqual(self.saved("KEY_F2", settings),
                                 settings_text(**{name: value}).encode("gbk"))
                self.exit_by_key()


class Notices(HandsetCase):

    def framed(self, image):
        """The box's frame, as the lines just outside its background on each side, when all of
        them stand on the screen and are dark; else None."""
        found = self.box(image)
        if not found:
            return None
        left, top, right, bottom = found
        if left < 1 or top < 1 or right > WIDTH - 2 or bottom > HEIGHT - 2:
            return None
        frame = {"left": [(left - 1, y) for y in range(top, bottom + 1)],
                 "right": [(right + 1, y) for y in range(top, bottom + 1)],
                 "top": [(x, top - 1) for x in range(left, right + 1)],
                 "bottom": [(x, bottom + 1) for x in range(left, right + 1)]}
        dark = all(sum(image.is_ink(*p) for p in line) > len(line) * 9 // 10 for line in frame.values())
        return found if dark else None

    def test_notice_box_lies_within_the_screen(self):
        # A folder for the settings file: "Could not read ..." over an empty list.
        self.start(self.dir)
        self.wait_screen(self.box, "the notice box")
        image = self.wait_stable()
        handset.screenshot("handset-%s-notice" % TARGET)
        # The whole box shows: its frame on all four sides, inside the screen, and no text or
        # button crosses the edges of its background.
        self.assertTrue(self.framed(image), "the box %r shows no whole frame" % (self.box(image),))
        left, top, right, bottom = self.box(image)
        edges = {"left": [(left, y) for y in range(top, bottom + 1)],
                 "right": [(right, y) for y in range(top, bottom + 1)],
                 "top": [(x, top) for x in range(left, right + 1)],
                 "bottom": [(x, bottom) for x in range(left, right + 1)]}
        for edge, points in edges.items():
            cut = [p for p in points if image.pixel(*p) != BOX]
            self.assertFalse(cut, "the box's %s edge cuts through its contents at %r" % (edge, cut[:3]))
        self.assertTrue(image.ink_bands(left, right, top, bottom), "the box holds no text")
        # Return answers the box's OK; then the exit key ends prefpad.
        handset.key("KEY_ENTER")
        self.wait_screen(lambda i: not self.box(i), "the list without the box")
        self.exit_by_key()


class Screens(HandsetCase):
    """The edit panel and the picker on screens of the handsets' sizes, each made by linuxfb's
    size= in the middle of the large framebuffer, and worked by keys: every widget lies whole
    on the screen, laid out as on a bare X screen of that size (tests/e2e/test_screens.py)."""

    # Fusion's outlines: a button's, the focused widget's, a tree view's.
    OUTLINES = ((171, 171, 171), (38, 112, 158), (184, 184, 184))

    def origin(self):
        """Where the screen's top left corner lies on the large framebuffer: linuxfb centres
        a screen smaller than its device."""
        width, height = self.size
        return (LARGE_WIDTH - width) // 2, (LARGE_HEIGHT - height) // 2

    def grab(self):
        return ppm_image(handset.grab("large")).crop(*self.origin(), *self.size)

    def screenshot(self, name):
        os.makedirs(ARTEFACTS, exist_ok=True)
        ppm = os.path.join(self.dir, "screen.ppm")
        with open(ppm, "wb") as f:
            f.write(self.grab().ppm())
        subprocess.run(["convert", ppm, os.path.join(ARTEFACTS, name + ".png")], check=True, timeout=60)

    @staticmethod
    def labelled(image, frame):
        left, top, right, bottom = frame
        return bool(image.ink_bands(left + 2, right - 1, top + 2, bottom - 1))

    def panel(self, image):
        """The edit panel's widgets by name, as their outlines, when all of them and the soft
        keys show whole on the screen, each with its text; else None."""
        # From the top: the value, the panel's three buttons in a row, the soft keys.
        frames = image.frames(self.OUTLINES)
        if len(frames) != 7:
            return None
        value, buttons, soft_keys = frames[0], frames[1:4], frames[4:]
        in_a_row = all(abs(f[1] - row[0][1]) <= 1 and abs(f[3] - row[0][3]) <= 1
                       for row in (buttons, soft_keys) for f in row)
        if not (in_a_row and value[3] < buttons[0][1] and buttons[0][3] < soft_keys[0][1]
                and soft_keys[0][3] >= image.height - 4 and all(self.labelled(image, f) for f in frames)):
            return None
        return dict(zip(("value", "Agree ", "Clear ", "Cancel", "Menu", "Save Files  ", "Exit"), frames))

    def picker(self, image):
        """The picker's tree and its "OK" and "Cancel", when all show whole; else None."""
        frames = image.frames(self.OUTLINES)
        if len(frames) != 3:
            return None
        tree, ok, cancel = frames
        if not (tree[3] < ok[1] and ok[1] == cancel[1] and ok[2] < cancel[0]):
            return None
        folder = any(is_folder_icon(image.pixel(x, y)) for x in range(tree[0], tree[2], 2)
                     for y in range(tree[1], tree[3], 2))
        if not folder or not all(self.labelled(image, f) for f in frames):
            return None
        return {"tree": tree, "OK": ok, "Cancel": cancel}

    def list_shown(self, image):
        blue = [image.pixel(x, 2) for x in (2, image.width - 3)]
        return (all(b > 150 and r < 100 for r, g, b in blue) and not self.panel(image)
                and not self.picker(image))

    def settled(self, find, what):
        """find's widgets once two grabs in a row agree on them, and the grab."""
        seen = []

        def same(image):
            seen.append(find(image))
            return seen[-1] is not None and seen[-2:] == [seen[-1]] * 2
        image = self.wait_screen(same, what)
        return seen[-1], image

    def test_panel_and_picker_whole_at_every_size(self):
        settings = self.write_settings(SIZES_SETTINGS)
        for width, height in SIZES:
            size = "%dx%d" % (width, height)
            with self.subTest(size=size):
                self.size = (width, height)
                device = handset.large_framebuffer
                self.start(settings, env={"QT_QPA_PLATFORM": "linuxfb:fb=%s:size=%s" % (device, size)},
                           framebuffer=device)
                self.wait_screen(self.list_shown, "%s: the list" % size)
                # The first entry is the text entry: the centre key opens the panel.
                handset.key("KEY_ENTER")
                panel, image = self.settled(self.panel, "%s: the whole edit panel" % size)
                self.screenshot("handset-%s-screens-%s-panel" % (TARGET, size))
                self.assertNothingOutside(size)
                self.assertLikeX(image, panel, size, "panel")
                handset.key("KEY_ESC")
                self.wait_screen(self.list_shown, "%s: the list after the panel" % size)
                # The second is the folder entry: the picker, left by the right soft key.
                handset.key("KEY_DOWN", "KEY_ENTER")
                picker, image = self.settled(self.picker, "%s: the whole picker" % size)
                self.screenshot("handset-%s-screens-%s-picker" % (TARGET, size))
                self.assertLikeX(image, picker, size, "picker")
                handset.key("KEY_F3")
                self.wait_screen(self.list_shown, "%s: the list after the picker" % size)
                self.exit_by_key()

    def assertNothingOutside(self, size):
        """The rest of the large framebuffer stays as cleared: black."""
        width, height = self.size
        full = ppm_image(handset.grab("large"))
        left, top = self.origin()
        row = LARGE_WIDTH * 3
        outside = [full.pixels[:top * row], full.pixels[(top + height) * row:]]
        for y in range(top, top + height):
            outside += [full.pixels[y * row:y * row + left * 3],
                        full.pixels[y * row + (left + width) * 3:(y + 1) * row]]
        self.assertFalse(any(part.strip(b"\0") for part in outside), "%s: drawn outside the screen" % size)

    def assertLikeX(self, image, widgets, size, what):
        """The widgets where a bare X screen of that size shows them, to 2 pixels, and their
        labels too (the value's text from its left: the text cursor blinks at its end)."""
        path = os.path.join(X_SCREENS, "screens-%s-bare-%s.png" % (size, what))
        if not (X_SCREENS and os.path.exists(path) and os.path.getmtime(path) >= os.path.getmtime(BINARY)):
            print("\nhandset: no %s X screen of this build to compare with" % size, file=sys.stderr)
            return
        x_image = image_file(path)
        self.assertEqual((x_image.width, x_image.height), (image.width, image.height))
        x_widgets = self.panel(x_image) if what == "panel" else self.picker(x_image)
        self.assertTrue(x_widgets, "%s: the X screen's %s is not whole" % (size, what))
        for name, ours in widgets.items():
            theirs = x_widgets[name]
            self.assertLessEqual(max(abs(a - b) for a, b in zip(ours, theirs)), 2,
                                 "%s: %s at %r, under X at %r" % (size, name, ours, theirs))
            if name == "tree":
                continue  # what the folders hold differs
            ink = [self.ink_columns(i, w) for i, w in ((image, ours), (x_image, theirs))]
            if name == "value":
                ink = [columns[:1] for columns in ink]
            self.assertLessEqual(max(abs(a - b) for a, b in zip(*ink)), 2,
                                 "%s: %s's label at %r, under X at %r" % (size, name, ink[0], ink[1]))
        differ = sum(x_image.pixel(x, y) != image.pixel(x, y) for x in range(image.width) for y in range(image.height))
        print("\nhandset: %s %s: %d of %d pixels differ from the X screen"
              % (size, what, differ, image.width * image.height), file=sys.stderr)

    @staticmethod
    def ink_columns(image, frame):
        """The first and last columns of a widget's text."""
        left, top, right, bottom = frame
        columns = [x for x in range(left + 2, right - 1) if any(image.is_ink(x, y) for y in range(top + 2, bottom - 1))]
        return (columns[0], columns[-1])


class StartFaults(HandsetCase):

    def test_no_framebuffer_it_may_open_is_said_in_a_line(self):
        settings = self.write_settings(settings_text())
        # A device that is not there, and a user who may not open /dev/fb0 (root's alone here).
        cases = (("a wrong fb=", [BINARY, settings], {"QT_QPA_PLATFORM": "linuxfb:fb=/dev/fb7"},
                  "/dev/fb7: No such file or directory"),
                 # busybox's su, the one ARM program at hand that changes user, runs prefpad as
                 # nobody's shell ("-c unused" its arguments); it ends before reading any file.
                 ("another user", [BUSYBOX, "su", "-p", "-s", BINARY, "nobody", "-c", "unused"], {},
                  "/dev/fb0: Permission denied"))
        for case, command, env, reason in cases:
            with self.subTest(case):
                self.assertEqual(self.said_at_start(command, env),
                                 ["prefpad: no screen to show the window on: " + reason])

    def test_no_input_device_it_may_open_is_said_in_a_line(self):
        # The framebuffer open to every user, the keypad and touch screen root's alone.
        handset.guest.sh("chmod 666 /dev/fb0")
        try:
            said = self.said_at_start([BUSYBOX, "su", "-p", "-s", BINARY, "nobody", "-c", "unused"], {})
        finally:
            handset.guest.sh("chmod 600 /dev/fb0")
        self.assertEqual(said, ["prefpad: no keys or touch to work the window with: %s: Permission denied"
                                % handset.keyboard])

    def said_at_start(self, command, env):
        """What prefpad said of itself when it ended with 1 at start."""
        self.run = handset.start_prefpad(command[0], command[1:], env)
        self.assertEqual(self.run.wait_exit(PATIENCE), 1, self.run.log())
        return [line for line in self.run.log().splitlines() if line.startswith("prefpad:")]


class Touch(HandsetCase):

    def test_tapping_the_exit_key_ends_prefpad(self):
        self.start(self.write_settings(settings_text()))
        self.wait_list(len(ENTRIES))
        # The right soft key, through Qt's evdev touch handler on the injector's touch screen.
        handset.tap(WIDTH - WIDTH // 6, HEIGHT - 12)
        self.assertEqual(self.run.wait_exit(PATIENCE), 0, self.run.log())


class FollowOn(HandsetCase):
    """The hand-over as a boot would start prefpad: on the console's terminal (tty1), here
    with one more descriptor, and with SIGINT and SIGQUIT ignored as a shell's background
    job has them; the platform on the command line alone."""

    CONSOLE = "/dev/tty1"
    DESCRIPTORS = "7</dev/zero"
    ENV = {"QT_QPA_PLATFORM": None}

    def given(self):
        """What a program started as prefpad is started gets."""
        return self.recorded(self.CONSOLE, self.DESCRIPTORS, self.ENV)

    @staticmethod
    def console_text(image):
        pixels = [image.pixel(x, y) for x in range(WIDTH) for y in range(HEIGHT)]
        black = sum(pixel == (0, 0, 0) for pixel in pixels)
        light = sum(min(pixel) > 150 for pixel in pixels)
        return black > len(pixels) * 8 // 10 and light > 20

    def start_on_console(self, settings, program, env=None):
        self.start("-platform", "linuxfb", settings, program, env=dict(self.ENV, **(env or {})),
                   stdin=self.CONSOLE, descriptors=self.DESCRIPTORS)

    def test_console_follow_on_finds_the_console_as_prefpad_did(self):
        given = self.given()
        self.assertEqual(given["console"], "text")
        log, report = os.path.join(self.dir, "argv.log"), os.path.join(self.dir, "report")
        # A shell script on the console, as the busybox in the guest runs it.
        script = os.path.join(self.dir, "follow-on")
        with open(script, "w") as f:
            f.write("#!%s sh\n[ $# -eq 0 ] || exit 9\necho 'handset: the follow-on program' > /dev/tty0\n"
                    "exec %s\n" % (os.path.join(CACHE, "busybox", "bin", "busybox"), RECORDER))
        os.chmod(script, 0o755)
        self.start_on_console(self.write_settings(settings_text()), script,
                              env={"ARGV_RECORDER_LOG": log, "FOLLOW_ON_REPORT": report})
        self.wait_list(len(ENTRIES))
        handset.key("KEY_F3")
        # The recorder's status is the process's: prefpad became the program.
        self.assertEqual(self.run.wait_exit(PATIENCE), 0, self.run.log())
        with open(log, "rb") as f:
            self.assertEqual(f.read().split(b"\0")[:-1], [os.fsencode(RECORDER)])
        found = self.report(report)
        # The console in text mode with its keyboard as it was, nothing typed left on it, the
        # signals and descriptors as prefpad got them, and the platform passed on.
        self.assertEqual({k: v for k, v in found.items() if k != "platform"},
                         {k: v for k, v in given.items() if k != "platform"})
        self.assertEqual((given["platform"], found["platform"]), ("(unset)", "linuxfb"))
        # The console shows its text again: light characters on black, not prefpad's last frame.
        self.wait_screen(self.console_text, "the console's text")
        handset.screenshot("handset-%s-console-follow-on" % TARGET)

    def test_qt_follow_on_finds_the_screen(self):
        given = self.given()
        # prefpad itself, started with no settings file: an empty list on the same framebuffer.
        self.start_on_console(self.write_settings(settings_text()), BINARY)
        self.wait_list(len(ENTRIES))
        handset.key("KEY_F3")
        # Its title bar over the heading of an empty list; not the console's black between.
        self.wait_screen(lambda i: self.title_bar(i) and len(self.list_bands(i)) == 1 and self.list_shown(i),
                         "the empty list of the prefpad started in the first one's place")
        handset.screenshot("handset-%s-qt-follow-on" % TARGET)
        self.exit_by_key()
        after = self.given()
        self.assertEqual((after["console"], after["keyboard"]), ("text", given["keyboard"]))


class ConsoleKeys(HandsetCase):
    """Qt's libinput path, as on a system with udev: libinput does not grab the keypad, and
    its keys reach the console's terminal too unless prefpad turns the console's keyboard
    off while it runs; it gives it back when it ends."""

    CONSOLE = "/dev/tty1"
    LIBINPUT = {"QT_QPA_FB_NO_LIBINPUT": None, "QT_QPA_EVDEV_KEYBOARD_PARAMETERS": None,
                "QT_QPA_EVDEV_TOUCHSCREEN_PARAMETERS": None}

    def setUp(self):
        super().setUp()
        # udev's records of the keypad and the touch screen, which libinput takes devices by,
        # on a /run of their own.
        handset.guest.sh("mount -t tmpfs run /host/run && mkdir -p /host/run/udev/data")
        self.addCleanup(handset.guest.sh, "umount /host/run")
        for node, kinds in ((handset.keyboard, ("KEY", "KEYBOARD")), (handset.touch, ("TOUCHSCREEN",))):
            record = "I:1\nE:ID_INPUT=1\n" + "".join("E:ID_INPUT_%s=1\n" % kind for kind in kinds)
            handset.guest.sh("printf %s > /host/run/udev/data/c$(cat /sys/class/input/%s/dev)"
                             % (shlex.quote(record), os.path.basename(node)))
        # A reader on the console's terminal, as a shell there would be.
        self.typed = os.path.join(self.dir, "typed")
        self.reader = handset.guest.sh("cat < %s > /host%s & echo $!" % (self.CONSOLE, self.typed)).split()[-1]
        self.addCleanup(handset.guest.sh, "kill %s 2>/dev/null; true" % self.reader)
        # The shell answers before the reader has opened anything; the console goes first.
        self.assertTrue(wait_for(lambda: os.path.exists(self.typed), PATIENCE), "the reader did not start")
        self.assertTrue(self.reading(), "the reader did not open the console")

    def reading(self):
        """Whether the reader is still there with the console open."""
        return handset.guest.sh("readlink /proc/%s/fd/0; true" % self.reader).strip() == self.CONSOLE

    def test_keys_typed_in_prefpad_reach_no_reader_on_the_console(self):
        keyboard = self.recorded(self.CONSOLE)["keyboard"]
        settings = self.write_settings(settings_text())
        self.start(settings, env=self.LIBINPUT)
        self.wait_list(len(ENTRIES))
        # Space and the centre key toggle the first row twice, which ends a line on the
        # console; the save shows that prefpad had them.
        handset.key("KEY_SPACE", "KEY_ENTER")
        self.assertEqual(self.saved("KEY_F2", settings), settings_text().encode("gbk"))
        self.exit_by_key()
        self.assertTrue(self.reading(), "the reader on the console ended")
        with open(self.typed, "rb") as f:
            self.assertEqual(f.read(), b"")
        self.assertEqual(self.recorded(self.CONSOLE)["keyboard"], keyboard)


class SaidAtOnce(unittest.TextTestResult):
    """Prints a case's traceback as it fails, not only in the summary at the end: a run
    killed or timed out part way still says why."""

    def addError(self, test, err):
        super().addError(test, err)
        self.say("ERROR", test, err)

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self.say("FAIL", test, err)

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is not None:
            self.say("FAIL" if issubclass(err[0], test.failureException) else "ERROR", subtest, err)

    def say(self, kind, test, err):
        self.stream.writeln("\n".join((self.separator1, "%s: %s" % (kind, self.getDescription(test)),
                                        self.separator2, self._exc_info_to_string(err, test))))
        self.stream.flush()


class SaidAtOnceRunner(unittest.TextTestRunner):
    resultclass = SaidAtOnce


if __name__ == "__main__":
    # Cases are named as test_handset.Class.case, from the module as any import sees it.
    unittest.main(module=None, testRunner=SaidAtOnceRunner)
