"""What a screen reader hears: the real binary's accessibility tree, read over AT-SPI as
Orca reads it, on a session bus of the test's own."""

import os
import shutil
import subprocess
import unittest

from harness import (LIST_EVENTS_SUITE, PATIENCE, AccessibilityBus, ScreenTestCase, picker_tree,
                     wait_until, walk)


class WhatAScreenReaderHears(ScreenTestCase):

    @classmethod
    def setUpClass(cls):
        cls.bus = AccessibilityBus()
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        cls.bus.stop()
        super().tearDownClass()

    def env(self):
        return self.bus.env()

    def tree(self):
        return self.bus.tree(self.screen)

    def find(self, tree, role=None, name=None):
        return [n for n in walk(tree) if (role is None or n["role"] == role)
                and (name is None or n["name"] == name)]

    def open(self, text, *extra):
        self.app = self.start(self.write_settings(text), *extra, env=self.env())
        return self.app

    def test_window_list_and_check_boxes(self):
        self.open("[setup]\nname=Music Player\nL.shuffle=1\nL.repeat=0\nS.owner=Alice\n")
        tree = self.tree()
        self.assertTrue(self.find(tree, name="Music Player"), "the window has no name")
        lists = self.find(tree, role="tree", name="Settings")
        self.assertEqual(len(lists), 1, [n["role"] for n in walk(tree)])
        boxes = {n["name"]: "checked" in n["states"] for n in self.find(lists[0], "check box")}
        self.assertEqual(boxes, {"shuffle": True, "repeat": False})
        owner = self.find(lists[0], "table cell", "owner")
        self.assertEqual(len(owner), 1)
        # Space on the second row: the box is heard as on.
        self.app.key("Down", "space")
        self.assertTrue(wait_until(lambda: "checked" in self.find(self.tree(), "check box",
                                                                  "repeat")[0]["states"], 10))

    def test_list_tells_when_its_rows_change(self):
        # What the list tells of a value set, a toggle and a load, caught inside the process by
        # a QtTest suite: here because the toolkit tells it only once a reader listens.
        self.bus.start_reader_bus()
        out = subprocess.run([LIST_EVENTS_SUITE], env=self.screen.env(self.env()),
                             capture_output=True, text=True, timeout=5 * PATIENCE)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)

    def test_value_field_is_labelled_by_the_entry_name(self):
        self.open("[setup]\nname=t\nS.owner=Alice\n")
        self.app.key("Return")
        def field():
            fields = [n for n in self.find(self.tree(), "text") if "showing" in n["states"]]
            return fields[0] if fields else None
        found = wait_until(field, 10)
        self.assertTrue(found, "the edit panel's field is not shown")
        self.assertEqual(found["relations"].get("labelled by"), ["owner"])

    def test_picker_is_named(self):
        self.open("[setup]\nname=t\nP.music=/tmp/\n")
        self.app.key("Return")
        def picker():
            named = self.find(self.tree(), name="Choose a folder")
            return named[0] if named else None
        dialog = wait_until(picker, 15)
        self.assertTrue(dialog, "the picker has no name")
        self.assertTrue(self.find(dialog, name="Directory"), "the picker's tree has no name")

    def test_picker_tells_folders_files_and_links_apart(self):
        tree = self.picker_tree()
        self.open("[setup]\nname=t\nF.ring=/tmp/\n")
        self.app.key("Return")
        self.assertTrue(wait_until(lambda: self.find(self.tree(), name="Choose a file"), 15),
                        "the picker did not show")
        self.app.type(os.path.basename(tree))
        self.app.key("Right")
        def described():
            found = {n["name"]: n["description"] for n in walk(self.tree())
                     if n["name"] in ("alpha", "notes.txt", "link")}
            return found if len(found) == 3 else None
        self.assertEqual(wait_until(described, 15),
                         {"alpha": "Directory", "notes.txt": "File", "link": "Symbolic Link"})

    def picker_tree(self):
        """The picker's test folder under "/", with a symbolic link beside its file."""
        tree = picker_tree("prefpad-a11y-")
        if not tree:
            self.skipTest("/ is not writable")
        self.addCleanup(shutil.rmtree, tree, True)
        os.symlink("notes.txt", os.path.join(tree, "link"))
        return tree

    def test_notice_text_is_heard(self):
        folder = os.path.join(self.dir, "folder.cfg")
        os.mkdir(folder)
        self.app = self.start(folder, env=self.env())
        def notice():
            found = [n for n in walk(self.tree()) if n["description"].startswith("Could not read")]
            return found[0] if found else None
        box = wait_until(notice, 15)
        self.assertTrue(box, "no notice with its text as description")
        self.assertEqual(box["name"], "prefpad")
        self.assertIn("it is not a regular file", box["description"])
        # The text itself is a label in it too, for reading line by line.
        self.assertTrue([n for n in walk(box) if n["role"] == "label"
                         and n["name"] == box["description"]])


if __name__ == "__main__":
    unittest.main()
