"""Every screen whole: on X screens of the handsets' sizes the window fills the screen, and
every button of the edit panel and of the picker lies inside it, the panel's above the soft
keys; where a screen reader finds them, a tap presses them. Also on screens without a window
manager at the scale prefpad takes on a framebuffer of that size, as an X handset shows it:
their screenshots are what the emulated handset compares its own framebuffer's with."""

import os
import shutil
import tempfile
import unittest

from harness import AccessibilityBus, Prefpad, Screen, wait_until, walk

SIZES = ((176, 208), (240, 320), (320, 240), (480, 640), (720, 1440))
SOFT_KEYS = ("Menu", "Save Files", "Exit")
PANEL = ("Agree", "Clear", "Cancel")
# The scale prefpad takes by itself on a framebuffer of each size (the README's Scale);
# under X it is the handset maker's QT_SCALE_FACTOR.
FRAMEBUFFER_SCALES = {(480, 640): 2, (720, 1440): 3}
# A text entry first, a folder entry second.
SETTINGS = "[setup]\nname=Sizes\nS.owner=Alice\nP.music=/tmp/\n"


def showing(tree, role, names):
    """The extents of the nodes of that role and those names (blanks aside) on the screen, by
    name; None unless every one of them shows."""
    found = {n["name"].strip(): n["extents"] for n in walk(tree)
             if n["role"] == role and "showing" in n["states"] and n["extents"]}
    found = {name: extents for name, extents in found.items() if name in names}
    return found if len(found) == len(names) else None


class EveryScreenWhole(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.bus = AccessibilityBus()

    @classmethod
    def tearDownClass(cls):
        cls.bus.stop()

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="prefpad-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.settings = os.path.join(self.dir, "settings.cfg")
        with open(self.settings, "w") as f:
            f.write(SETTINGS)

    def test_panel_and_picker_lie_inside_the_screen(self):
        for width, height in SIZES:
            with self.subTest(size="%dx%d" % (width, height)):
                self.on_screen(Screen(width, height), {}, 1, "")

    def test_panel_and_picker_lie_inside_a_bare_screen_at_the_framebuffers_scale(self):
        for width, height in SIZES:
            with self.subTest(size="%dx%d" % (width, height)):
                scale = FRAMEBUFFER_SCALES.get((width, height), 1)
                self.on_screen(Screen(width, height, window_manager=False),
                               {"QT_SCALE_FACTOR": str(scale)}, scale, "bare-")

    def on_screen(self, screen, env, scale, prefix):
        # Each size ends before the next: one prefpad on the bus at a time.
        screen.start()
        app = None
        try:
            app = Prefpad(screen, [self.settings], env=dict(self.bus.env(), **env), settle=False)
            self.check_screen(screen, app, scale, prefix)
        finally:
            if app:
                app.close()
            screen.stop()

    def assertShownInside(self, screen, parts, bottom, what, scale):
        """Waits until every (role, names) of parts shows, checks that each lies inside the
        screen's width and above bottom, and gives their extents by name in the screen's
        pixels (Qt gives a screen reader the scaled layout's)."""
        def found():
            tree = self.bus.tree(screen)
            each = [showing(tree, role, names) for role, names in parts]
            return {name: [side * scale for side in box] for one in each for name, box in one.items()} \
                if all(each) else None
        shown = wait_until(found, 20)
        self.assertTrue(shown, "%s do not show" % what)
        for name, (x, y, width, height) in shown.items():
            self.assertTrue(width > 0 and height > 0 and x >= 0 and y >= 0
                            and x + width <= screen.width and y + height <= bottom,
                            "%s: %s at %r, not inside %d x %d"
                            % (what, name, shown[name], screen.width, bottom))
        return shown

    def tap(self, app, extents):
        x, y, width, height = extents
        app.click(x + width // 2, y + height // 2)

    def check_screen(self, screen, app, scale, prefix):
        width, height = screen.width, screen.height
        size = "%dx%d" % (width, height)
        self.assertTrue(wait_until(lambda: screen.window_rect(app.window) == (0, 0, width, height),
                                   10), "%s: the window is at %r" % (size, screen.window_rect(app.window)))
        keys = self.assertShownInside(screen, [("push button", SOFT_KEYS)], height,
                                      "%s: the soft keys" % size, scale)
        soft_top = min(y for _, y, _, _ in keys.values())
        self.assertGreater(soft_top, height // 2, "%s: soft keys at %r" % (size, keys))

        # The first row is the text entry: the panel, above the soft keys.
        app.key("Return")
        panel = self.assertShownInside(screen, [("push button", PANEL), ("text", ("owner",))],
                                       soft_top, "%s: the panel" % size, scale)
        screen.screenshot("screens-%s-%spanel" % (size, prefix))
        self.tap(app, panel["Cancel"])
        self.assertTrue(wait_until(lambda: not showing(self.bus.tree(screen), "push button",
                                                       ("Agree",)), 10),
                        "%s: a tap on Cancel left the panel open" % size)

        # The second is the folder entry: the picker, with the window hidden.
        app.key("Down", "Return")
        picker = self.assertShownInside(
            screen, [("push button", ("OK", "Cancel")), ("tree", ("Directory",))], height,
            "%s: the picker" % size, scale)
        screen.screenshot("screens-%s-%spicker" % (size, prefix))
        self.tap(app, picker["Cancel"])
        self.assertTrue(wait_until(lambda: app.windows() == [app.window], 10),
                        "%s: a tap on Cancel left the picker open" % size)

if __name__ == "__main__":
    unittest.main()
