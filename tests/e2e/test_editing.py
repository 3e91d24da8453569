"""Editing entries in the real binary, by pointer and by keys: text entries in the edit panel,
folder and file entries through the picker, Boolean entries by their check box."""

import os
import shutil
import unittest

from harness import RECORDER, ScreenTestCase, picker_tree, wait_until

TITLE = "Music Player"
ENTRIES = (("L", "shuffle", "1"), ("S", "owner", "Alice"), ("P", "library", "/tmp/"),
           ("F", "ringtone", "/etc/hostname"), ("S", "greeting", "Good morning"))
ROW = {name: row for row, (kind, name, value) in enumerate(ENTRIES)}

# The edit panel's widgets stand at fixed places in the main window.
AGREE, CLEAR, CANCEL = (50, 245), (120, 245), (190, 245)
FIELD = (40, 115, 160, 30)  # the value field, as (x, y, width, height)
NAME_X = 40  # inside column 0 on every row, right of a check box
LIST_TOP, LIST_BOTTOM = 20, 292  # between the title bar and the soft-key bar


def settings_text(**values):
    """The file as a save writes it, with some values changed."""
    lines = ["[setup]", "name=" + TITLE]
    lines += ["%s.%s=%s" % (kind, name, values.get(name, value)) for kind, name, value in ENTRIES]
    return "".join(line + "\n" for line in lines)


def is_highlight(pixel):
    red, green, blue = pixel
    return red < 90 and blue > 150 and 100 < green < 180


class EditingTestCase(ScreenTestCase):
    """An open settings file, with the rows of the list found on the screen."""

    tree = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # The picker always starts at "/": a folder there with a name of its own keeps what
        # the tests walk through predictable.
        cls.tree = picker_tree("prefpad-e2e-")

    @classmethod
    def tearDownClass(cls):
        if cls.tree:
            shutil.rmtree(cls.tree, ignore_errors=True)
        super().tearDownClass()

    def open(self, *extra, env=None):
        """A new prefpad on a new file; one a test opened before is closed."""
        if getattr(self, "app", None):
            self.app.close()
        self.settings = self.write_settings(settings_text())
        self.app = self.start(self.settings, *extra, env=env, settle=False)
        # Every step's outcome is waited for where it shows.
        # The header's text, then one line of text per row, once the list is painted.
        bands = wait_until(lambda: self.list_bands(len(ENTRIES)), 5)
        self.assertTrue(bands, self.list_bands(None))
        self.origin = self.screen.window_rect(self.app.window)[:2]
        image = self.screen.grab()
        self.header = bands[0]
        self.rows = [(top + bottom) // 2 for top, bottom in bands[1:]]
        self.check_box_x = self.find_check_box(image, bands[1 + ROW["shuffle"]])
        return self.app

    def list_bands(self, rows):
        bands = self.screen.grab().ink_bands(2, 86, LIST_TOP, LIST_BOTTOM)
        return bands if rows is None or len(bands) == 1 + rows else None

    def find_check_box(self, image, band):
        """The middle of the (checked) box: the first run of inked columns in the row."""
        top, bottom = band
        columns = [x for x in range(2, 60)
                   if any(image.is_ink(x, y) for y in range(top, bottom + 1))]
        run = [columns[0]]
        for x in columns[1:]:
            if x - run[-1] > 2:
                break
            run.append(x)
        return (run[0] + run[-1]) // 2

    def at(self, point):
        return self.origin[0] + point[0], self.origin[1] + point[1]

    def press(self, button):
        self.app.click(*self.at(button))

    def shown(self):
        """What the main window's content area shows: "list" or "panel"."""
        image = self.screen.grab()
        if image.ink_bands(2, 86, self.header[0], self.header[1] + 1):
            return "list"
        agree = self.at(AGREE)
        if image.ink_bands(agree[0] - 20, agree[0] + 20, agree[1] - 8, agree[1] + 8):
            return "panel"
        return None

    def assertShown(self, state):
        self.assertTrue(wait_until(lambda: self.shown() == state, 5), "%s not shown" % state)

    def perform(self, steps):
        """Text is typed, a tuple of names is pressed as keys, a point is clicked."""
        for step in steps:
            if isinstance(step, str):
                self.app.type(step)
            elif isinstance(step[0], str):
                self.app.key(*step)
            else:
                self.press(step)

    def double_click_row(self, name):
        self.app.double_click(self.origin[0] + NAME_X, self.origin[1] + self.rows[ROW[name]])

    def go_to_row(self, name):
        """From the first row, the one current at start."""
        self.app.key(*["Down"] * ROW[name])

    def saved(self, by_key=None):
        """Saves with the middle soft key, by pointer or by_key, and gives the file."""
        # A save puts a new file in the old one's place: another inode.
        def identity():
            st = os.stat(self.settings)
            return st.st_ino, st.st_mtime_ns
        before = identity()
        if by_key:
            self.app.key(by_key)
        else:
            self.app.soft_key("middle")
        self.assertTrue(wait_until(lambda: identity() != before, 5), "nothing saved")
        return self.read_file(self.settings)

    def assertSaved(self, **values):
        self.assertEqual(self.saved().decode("gbk"), settings_text(**values))

    # The picker

    def wait_picker(self):
        self.assertTrue(wait_until(lambda: self.app.others() and self.app.window not in
                                   self.app.windows(), 5), "no picker")
        # The root's listing, on the screen.
        self.app.settle()
        self.picker = self.screen.window_rect(self.app.others()[0])
        return self.picker

    def wait_picker_closed(self):
        self.assertTrue(wait_until(lambda: self.app.windows() == [self.app.window], 5),
                        "the picker did not close")
        self.assertShown("list")

    def picker_button(self, which):
        x, y, width, height = self.picker
        # OK and Cancel share the bottom edge, OK on the left.
        return x + width * (1 if which == "OK" else 3) // 4, y + height - 12

    def press_picker(self, which):
        self.app.click(*self.picker_button(which))

    def picker_current(self):
        """The highlighted line of the tree, the current item, as (top, bottom); or None."""
        x, y, width, height = self.picker
        image = self.screen.grab()
        lines = [line for line in range(y, y + height - 25)
                 if is_highlight(image.pixel(x + width * 2 // 3, line))]
        return (lines[0], lines[-1]) if lines else None

    def go_to_tree(self):
        """Type-ahead from the root to the tests' own folder."""
        if not self.tree:
            self.skipTest("/ is not writable, so the picker has no known folder to go to")
        self.app.type(os.path.basename(self.tree))


class TextEntries(EditingTestCase):

    def test_by_pointer(self):
        cases = (
            ("clear, type, agree", "owner", [CLEAR, "Bob Smith", AGREE], "Bob Smith"),
            ("clear, agree", "owner", [CLEAR, AGREE], ""),
            ("agree untouched", "owner", [AGREE], "Alice"),
            ("type, cancel", "owner", [" and Bob", CANCEL], "Alice"),
            ("another row", "greeting", [CLEAR, "Hi", AGREE], "Hi"),
        )
        for case, name, steps, value in cases:
            with self.subTest(case):
                self.open()
                self.double_click_row(name)
                self.assertShown("panel")
                self.perform(steps)
                self.assertShown("list")
                self.assertSaved(**{name: value})

    def test_reopening_after_cancel_shows_the_stored_value(self):
        self.open()
        self.screen.screenshot("editing-list")
        self.double_click_row("owner")
        self.assertShown("panel")
        self.screen.screenshot("editing-edit-panel")
        self.app.type(" and Bob")
        self.screen.screenshot("editing-edit-panel-typed")
        self.press(CANCEL)
        self.assertShown("list")
        self.double_click_row("owner")
        self.assertShown("panel")
        self.screen.screenshot("editing-edit-panel-reopened")
        # Agreeing at once stores what the panel shows.
        self.press(AGREE)
        self.assertShown("list")
        self.assertSaved()

    def test_saving_with_the_panel_open_writes_the_old_value(self):
        self.open()
        self.double_click_row("owner")
        self.assertShown("panel")
        self.press(CLEAR)
        self.app.type("draft")
        self.assertSaved()
        self.assertShown("panel")
        self.press(AGREE)
        self.assertShown("list")
        self.assertSaved(owner="draft")

    def test_by_keys(self):
        cases = (
            ("select all, type, return", ["Down"], [("ctrl+a",), "Carol", ("Return",)], "owner",
             "Carol"),
            ("erase, return", ["Down"], [("ctrl+a", "BackSpace", "Return")], "owner", ""),
            ("type, escape", ["Down"], [" and Bob", ("Escape",)], "owner", "Alice"),
            ("tab to agree, space", ["Down"], ["!", ("Tab", "space")], "owner", "Alice!"),
            # The left soft key's key, which opens no menu of the field's over the panel.
            ("menu key, return", ["Down"], ["!", ("Menu", "Return")], "owner", "Alice!"),
            ("down and up", ["Down"] * 4 + ["Up"] * 3, [("ctrl+a",), "Dave", ("Return",)], "owner",
             "Dave"),
            ("last row", ["Down"] * 4, [("End",), ", Bob", ("Return",)], "greeting",
             "Good morning, Bob"),
        )
        for case, moves, steps, name, value in cases:
            with self.subTest(case):
                self.open()
                self.app.key(*moves)
                self.app.key("Return")
                self.assertShown("panel")
                self.perform(steps)
                self.assertShown("list")
                self.assertSaved(**{name: value})

    def test_escape_then_return_reopens_with_the_stored_value(self):
        self.open()
        self.go_to_row("owner")
        self.app.key("Return")
        self.app.type("abandoned")
        self.app.key("Escape")
        self.assertShown("list")
        self.app.key("Return")
        self.assertShown("panel")
        self.app.key("Return")
        self.assertShown("list")
        self.assertSaved()

    def test_a_value_too_long_to_edit_says_so_and_agree_keeps_it(self):
        text = "[setup]\nname=t\nS.long=%s\n" % ("v" * 65537)
        self.settings = self.write_settings(text)
        self.app = self.start(self.settings)
        self.origin = self.screen.window_rect(self.app.window)[:2]
        self.app.key("Return")
        agree = self.at(AGREE)
        x, y = self.at(FIELD[:2])

        def words_in_field():
            image = self.screen.grab()
            if not image.ink_bands(agree[0] - 20, agree[0] + 20, agree[1] - 8, agree[1] + 8):
                return None  # the panel is not up yet
            # Inside the field's frame; the words are grey, the field stays empty.
            return image.ink_bands(x + 4, x + FIELD[2] - 4, y + 4, y + FIELD[3] - 4, darkest=200)
        self.assertTrue(wait_until(words_in_field, 5), "the panel does not say why it is empty")
        self.screen.screenshot("editing-edit-panel-too-long")
        # The centre key agrees, which keeps the value whole.
        self.app.key("Return")
        self.assertEqual(self.saved(), text.encode("gbk"))


class BooleanEntries(EditingTestCase):

    def test_check_box_by_pointer(self):
        self.open()
        box = (self.check_box_x, self.rows[ROW["shuffle"]])
        self.press(box)
        self.assertSaved(shuffle="0")
        self.press(box)
        self.assertSaved(shuffle="1")

    def test_space_and_return_toggle_on_either_cell_and_open_nothing(self):
        self.open()
        self.app.key("space")
        self.assertSaved(shuffle="0")
        self.app.key("Return")
        self.assertSaved(shuffle="1")
        self.app.key("Right", "space")
        self.assertSaved(shuffle="0")
        self.assertEqual(self.shown(), "list")
        self.assertEqual(self.app.others(), [])

    def test_double_click_on_the_check_box_changes_nothing(self):
        self.open()
        self.app.double_click(*self.at((self.check_box_x, self.rows[ROW["shuffle"]])))
        self.screen.screenshot("editing-double-clicked-check-box")
        self.assertSaved()

    def test_double_click_opens_nothing(self):
        self.open()
        self.double_click_row("shuffle")
        self.assertEqual(self.shown(), "list")
        self.assertEqual(self.app.others(), [])
        self.assertSaved()


class TypeAhead(EditingTestCase):

    def test_the_same_letter_again_steps_to_the_next_row_starting_with_it(self):
        names = ("sound", "speaker", "screen", "silent", "storage")
        lines = ["[setup]", "name=" + TITLE] + ["L.%s=1" % name for name in names]
        self.settings = self.write_settings("".join(line + "\n" for line in lines))
        self.app = self.start(self.settings)
        self.assertTrue(wait_until(lambda: self.list_bands(len(names)), 5), "no list")
        # From sound, each s goes one row on among those starting with it: silent.
        self.app.type("sss")
        self.app.key("space")
        self.screen.screenshot("editing-type-ahead")
        saved = self.saved().decode("gbk")
        self.assertEqual(saved, "".join(line + "\n" for line in lines).replace("silent=1", "silent=0"))


class PathEntries(EditingTestCase):

    def check_picks(self, cases, start):
        """Each case picks for one entry, the picker started by start(name)."""
        for case, name, steps, value in cases:
            with self.subTest(case):
                self.open()
                start(name)
                self.wait_picker()
                for step in steps:
                    step()
                self.wait_picker_closed()
                self.assertSaved(**{name: value()})

    def test_by_pointer(self):
        press = self.press_picker

        def current():
            line = self.picker_current()
            self.assertTrue(line, "no current item in the picker")
            return line

        def click_item_above():
            top, bottom = current()
            self.app.click(self.picker[0] + self.picker[2] // 2, top - (bottom - top + 1) // 2)
            # The click made that item current.
            self.assertTrue(wait_until(lambda: (self.picker_current() or (top, top))[1] < top, 5))

        def open_current_by_double_click():
            top, bottom = current()
            self.app.double_click(self.picker[0] + self.picker[2] // 2, (top + bottom) // 2)

        tree = lambda: self.tree
        cases = (
            ("folder: OK at once", "library", [lambda: press("OK")], lambda: "//"),
            ("folder: cancel", "library", [self.go_to_tree, lambda: press("Cancel")],
             lambda: "/tmp/"),
            ("folder: a clicked item", "library",
             [self.go_to_tree, open_current_by_double_click, lambda: self.app.key("Down", "Down"),
              click_item_above, lambda: press("OK")],
             lambda: tree() + "/alpha/"),
            ("file: a file", "ringtone",
             [self.go_to_tree, open_current_by_double_click,
              lambda: self.app.key("Down", "Down", "Down"), lambda: press("OK")],
             lambda: tree() + "/notes.txt"),
            ("file: OK at once", "ringtone", [lambda: press("OK")], lambda: "/"),
        )
        self.check_picks(cases, self.double_click_row)

    def test_by_keys(self):
        keys = lambda *k: lambda: self.app.key(*k)
        tree = lambda: self.tree
        cases = (
            ("folder: open, down, tab to OK, return", "library",
             [self.go_to_tree, keys("Right", "Down", "Tab", "Return")], lambda: tree() + "/alpha/"),
            ("folder: back up with left, space on OK", "library",
             [self.go_to_tree, keys("Right", "Down", "Down", "Left", "Tab", "space")],
             lambda: tree() + "/"),
            ("folder: return in the tree keeps the picker open", "library",
             [self.go_to_tree, keys("Return"), lambda: self.assertTrue(self.app.others()),
              keys("Tab", "Return")],
             lambda: tree() + "/"),
            ("folder: the root", "library", [keys("Tab", "Return")], lambda: "//"),
            ("folder: tab to cancel", "library", [self.go_to_tree, keys("Tab", "Tab", "Return")],
             lambda: "/tmp/"),
            ("folder: escape", "library", [self.go_to_tree, keys("Escape")], lambda: "/tmp/"),
            ("file: a file", "ringtone",
             [self.go_to_tree, keys("Right", "Down", "Down", "Down", "Tab", "Return")],
             lambda: tree() + "/notes.txt"),
            ("file: a folder", "ringtone", [self.go_to_tree, keys("Right", "Down", "Tab", "Return")],
             lambda: tree() + "/alpha"),
        )
        self.check_picks(cases, lambda name: (self.go_to_row(name), self.app.key("Return")))

    def test_screenshots(self):
        self.open()
        self.double_click_row("library")
        self.wait_picker()
        self.screen.screenshot("editing-picker")
        self.go_to_tree()
        self.app.key("Right", "Down", "Down")
        self.screen.screenshot("editing-picker-opened")
        self.press_picker("OK")
        self.wait_picker_closed()
        self.screen.screenshot("editing-list-after-picker")
        self.assertSaved(library=self.tree + "/beta/")
        # The keys reach the list again, from the row just edited.
        self.app.key("Up", "Return")
        self.assertShown("panel")
        self.app.key("Escape")
        self.assertShown("list")


class NothingLeftBehind(EditingTestCase):

    def test_sixty_pickers_and_chinese_typed_then_a_clean_exit(self):
        # Under the sanitizers the exit's leak check covers what every picker took, and what
        # the first Chinese character took (the font looked up for it).
        self.open()
        self.go_to_row("library")
        for _ in range(60):
            self.app.key("Return")
            self.wait_picker()
            self.app.key("Escape")
            self.wait_picker_closed()
        self.app.key(*["Up"] * (ROW["library"] - ROW["owner"]), "Return")
        self.assertShown("panel")
        self.app.type("\u4e2d\u6587")
        self.app.key("Return")
        self.assertShown("list")
        self.assertEqual(self.saved().decode("gbk"), settings_text(owner="Alice\u4e2d\u6587"))
        # The exit key from the panel, with the Chinese value still in its field.
        self.app.key("Return")
        self.assertShown("panel")
        self.app.soft_key("right")
        self.assertEqual(self.app.wait_exit(), 0, self.app.process.stderr.read()[-3000:])


class WholeSession(EditingTestCase):

    def test_every_kind_edited_saved_then_the_exit_key_ends_with_status_0(self):
        # Every editor is built and torn down once before a clean exit, so under the
        # sanitizers the exit's leak check covers them all.
        self.open()
        self.app.key("space")
        self.app.key("Down", "Return")
        self.assertShown("panel")
        self.perform([("ctrl+a",), "Bob", ("Return",)])
        self.assertShown("list")
        for name, moves, value in (("library", ["Right", "Down"], "/alpha/"),
                                   ("ringtone", ["Right", "Down", "Down", "Down"], "/notes.txt")):
            self.app.key("Down", "Return")
            self.wait_picker()
            self.go_to_tree()
            self.app.key(*moves, "Tab", "Return")
            self.wait_picker_closed()
        self.assertSaved(shuffle="0", owner="Bob", library=self.tree + "/alpha/",
                         ringtone=self.tree + "/notes.txt")
        self.app.soft_key("right")
        self.assertEqual(self.app.wait_exit(), 0)



class KeypadAlone(EditingTestCase):
    """Every action with the keys a handset has: no Tab and no pointer."""

    def test_toggle_edit_pick_save_and_exit(self):
        log = os.path.join(self.dir, "argv.log")
        self.open(RECORDER, env={"ARGV_RECORDER_LOG": log})
        # The check box from the value's cell.
        self.app.key("Right", "space")
        # The owner: cleared through the panel's buttons, reached by the arrows.
        self.app.key("Down", "Return")
        self.assertShown("panel")
        self.app.key("Down", "Right", "Return")
        self.app.type("Bob")
        self.app.key("Down", "Return")
        self.assertShown("list")
        # The library: a folder picked with the left soft key's key.
        self.app.key("Down", "Return")
        self.wait_picker()
        self.go_to_tree()
        self.app.key("Right", "Down", "F1")
        self.wait_picker_closed()
        self.screen.screenshot("keypad-before-save")
        # Saved with the middle soft key's key (Qt's X client gives the Select keysym no key).
        library = self.tree + "/alpha/"
        self.assertEqual(self.saved(by_key="F2").decode("gbk"),
                         settings_text(shuffle="0", owner="Bob", library=library))
        # The handset's Back key is the exit key: the follow-on program starts.
        self.app.key("XF86Back")
        self.assertTrue(wait_until(lambda: os.path.exists(log) and os.path.getsize(log) > 0, 10),
                        "the follow-on program did not run")
        self.assertEqual(self.read_file(log).split(b"\0")[:-1], [os.fsencode(RECORDER)])


if __name__ == "__main__":
    unittest.main()
