"""A screen with no window manager, as ./run's own and an X handset's are: the window fills
the screen, dialogs stand centred on it, and after every dialog the keys reach the window
again (X's input focus is on it), without a tap."""

import os
import shutil
import unittest

from harness import ScreenTestCase, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "..", "examples", "demo.cfg")


class BareScreen(ScreenTestCase):
    screen_size = (480, 640)
    window_manager = False

    def start_filling_the_screen(self, *args):
        app = self.start(*args, settle=0)
        app.key_pause = 0.05
        full = (0, 0) + self.screen_size
        self.assertTrue(wait_until(lambda: self.screen.window_rect(app.window) == full, 10),
                        "the window is at %r" % (self.screen.window_rect(app.window),))
        return app

    def assertKeysReachTheWindow(self, app, what):
        self.assertTrue(wait_until(lambda: self.screen.focus() == app.window, 10),
                        "%s: X's input focus is on %s, not on the window %s"
                        % (what, self.screen.focus(), app.window))

    def assertExitKeyEnds(self, app, what):
        app.key("F3")
        self.assertEqual(app.wait_exit(15), 0, "%s: the exit key did not end prefpad" % what)

    def wait_dialog(self, app, what):
        self.assertTrue(wait_until(lambda: len(app.others()) == 1, 10), "%s: no dialog" % what)
        return app.others()[0]

    def test_keys_reach_the_window_after_the_picker(self):
        settings = os.path.join(self.dir, "demo.cfg")
        shutil.copy(EXAMPLE, settings)
        app = self.start_filling_the_screen(settings)
        self.assertKeysReachTheWindow(app, "at start")
        # The fifth row is the folder entry "music": the picker, confirmed by the left soft key.
        app.key("Down", "Down", "Down", "Down", "Return")
        picker = self.wait_dialog(app, "Return on the folder entry")
        self.assertTrue(wait_until(lambda: app.window not in app.windows(), 5),
                        "the window stayed up under the picker")
        x, y, width, height = self.screen.window_rect(picker)
        self.assertEqual((x + width // 2, y + height // 2), (240, 320), "the picker is off centre")
        self.screen.screenshot("bare-picker")
        app.key("F1")
        self.assertTrue(wait_until(lambda: app.windows() == [app.window], 10),
                        "the left soft key left the picker up")
        self.assertKeysReachTheWindow(app, "after the picker")
        self.screen.screenshot("bare-after-picker")
        self.assertExitKeyEnds(app, "after the picker")

    def test_keys_reach_the_window_after_a_notice_and_a_question(self):
        # A folder as the settings file: a notice at start says it cannot be read.
        folder = os.path.join(self.dir, "settings-folder.cfg")
        os.mkdir(folder)
        app = self.start_filling_the_screen(folder)
        box = self.wait_dialog(app, "a folder as the settings file")
        x, y, width, height = self.screen.window_rect(box)
        self.assertLessEqual(abs(2 * x + width - 480), 1, "the notice is off centre")
        self.assertLessEqual(abs(2 * y + height - 640), 1, "the notice is off centre")
        self.screen.screenshot("bare-notice")
        app.key("Return")
        self.assertTrue(wait_until(lambda: not app.others(), 10), "Return left the notice up")
        self.assertKeysReachTheWindow(app, "after the notice")
        # The save asks whether to replace what could not be read; Escape answers no.
        app.key("F2")
        self.wait_dialog(app, "the save")
        self.screen.screenshot("bare-question")
        app.key("Escape")
        self.assertTrue(wait_until(lambda: not app.others(), 10), "Escape left the question up")
        self.assertKeysReachTheWindow(app, "after the question")
        self.assertTrue(os.path.isdir(folder))
        self.assertExitKeyEnds(app, "after the notice and the question")


if __name__ == "__main__":
    unittest.main()
