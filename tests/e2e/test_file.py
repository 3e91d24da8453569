"""The settings file through the real binary: load, save, and saves that must fail loudly."""

import os
import subprocess

from harness import ScreenTestCase, wait_until

WORKED_EXAMPLE = (b"[general]\ntitle=Demo\nL.sound=1\nl.vibrate=yes\nS.greeting=Hello=World\n"
                  b"; comment\n\nP.music=/home/user/music/\nF.ring=/home/user/ring.mp3\n"
                  b"Sound=on\n  L.indented=1\nS.noequals\n")
SAVED = (b"[setup]\nname=Demo\nL.sound=1\nL.vibrate=0\nS.greeting=Hello=World\n"
         b"P.music=/home/user/music/\nF.ring=/home/user/ring.mp3\nS.und=on\n"
         b"S.noequals=S.noequals\n")


class SettingsFileThroughTheBinary(ScreenTestCase):

    def as_nobody(self):
        """The prefix that runs prefpad as an unprivileged user, or a skip."""
        nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        if subprocess.run(nobody + ["true"]).returncode != 0:
            self.skipTest("setpriv cannot switch to an unprivileged user here")
        return nobody

    def save_and_read(self, app, path):
        before = os.stat(path).st_mtime_ns if os.path.exists(path) else None
        app.soft_key("middle")
        self.assertTrue(wait_until(lambda: os.path.exists(path)
                                   and os.stat(path).st_mtime_ns != before, 5), "nothing was saved")
        return self.read_file(path)

    def test_worked_example_saves_nine_lines_twice(self):
        path = self.write_settings(WORKED_EXAMPLE)
        app = self.start(path)
        self.screen.screenshot("worked-example")
        self.assertEqual(self.save_and_read(app, path), SAVED)
        # The second save is told from the first by its time: once the file system's clock
        # has moved on.
        probe = os.path.join(self.dir, "clock")

        def clock_moved():
            with open(probe, "w"):
                pass
            return os.stat(probe).st_mtime_ns > os.stat(path).st_mtime_ns
        self.assertTrue(wait_until(clock_moved, step=0.005))
        self.assertEqual(self.save_and_read(app, path), SAVED)
        app.soft_key("right")
        self.assertEqual(app.wait_exit(), 0)
        # Loaded again, the saved file gives itself back.
        app = self.start(path)
        self.assertEqual(self.save_and_read(app, path), SAVED)

    def test_chinese_names_and_values_round_trip_byte_for_byte(self):
        text = "[setup]\nname=设置\nL.声音=1\nS.问候=你好，世界\nP.音乐=/home/用户/音乐/\nF.铃声=/铃声.mp3\n"
        # The file's own name is Chinese too, in the system's UTF-8.
        path = self.write_settings(text, name="设置.cfg")
        app = self.start(path)
        self.assertEqual(self.save_and_read(app, path), text.encode("gbk"))

    def test_missing_file_is_created_with_header_and_name_line(self):
        path = os.path.join(self.dir, "new.cfg")
        app = self.start(path)
        self.assertEqual(self.save_and_read(app, path), b"[setup]\nname=\n")

    def test_failed_save_is_reported_and_loses_nothing(self):
        # CI runs as root, which may write anything: save as an unprivileged user instead.
        nobody = self.as_nobody()
        os.chmod(self.dir, 0o755)
        path = self.write_settings(b"[setup]\nname=Kept\nS.a=1\n")
        os.chmod(path, 0o444)
        app = self.start(path, prefix=nobody, env={"HOME": self.dir})
        app.soft_key("middle")
        self.assertTrue(wait_until(lambda: app.others(), 5), "no notice was shown")
        self.screen.screenshot("save-refused")
        self.assertEqual(self.read_file(path), b"[setup]\nname=Kept\nS.a=1\n")
        self.assertEqual(os.listdir(self.dir), ["settings.cfg"])
        self.assertTrue(app.alive())

    def test_file_size_limit_fails_the_save_with_a_notice(self):
        # With ulimit -f below the file's size the kernel sends SIGXFSZ at the save; prefpad
        # ignores it, so the save fails with EFBIG, says so, and the old file stays whole.
        lines = "".join("S.line%d=%s\n" % (i, "v" * 40) for i in range(200))
        path = self.write_settings("[setup]\nname=Big\n" + lines)
        old = self.read_file(path)
        app = self.start(path, prefix=["sh", "-c", "ulimit -f 4; exec \"$@\"", "sh"])
        app.soft_key("middle")
        self.assertTrue(wait_until(lambda: app.others(), 5), "no notice was shown")
        self.assertTrue(app.alive(), "the file size limit killed prefpad")
        self.assertEqual(self.read_file(path), old)
        self.assertEqual(os.listdir(self.dir), ["settings.cfg"])

    def test_fifo_as_settings_path_shows_the_window_and_a_notice(self):
        path = os.path.join(self.dir, "pipe.cfg")
        os.mkfifo(path)
        app = self.start(path)  # fails unless a window appears: the FIFO must not block
        self.assertTrue(wait_until(lambda: app.others(), 5), "no notice was shown")
        self.assertTrue(app.alive())

    def test_carriage_return_before_the_line_end_saves_unasked_and_unchanged(self):
        text = b"[setup]\nname=cr\r\r\nS.a=b\r\r\nL.c=1\n"
        path = self.write_settings(text)
        app = self.start(path)
        self.assertEqual(self.save_and_read(app, path), text)
        self.assertFalse(app.others(), "a question or notice was shown")

    def test_kernel_files_show_the_window_and_a_notice(self):
        # /proc/kmsg, read by root, waits for the kernel's next message: the start must not.
        paths = ["/sys/kernel/uevent_seqnum"] + (["/proc/kmsg"] if os.geteuid() == 0 else [])
        for path in paths:
            if not os.path.exists(path):
                continue
            with self.subTest(path=path):
                app = self.start(path)  # fails unless a window appears
                self.assertTrue(wait_until(lambda: app.others(), 5), "no notice was shown")
                self.screen.screenshot("kernel-file-notice")
                self.assertTrue(app.alive())
                app.key("Return")
                self.assertTrue(wait_until(lambda: not app.others(), 5), "the notice stayed")
                app.soft_key("right")
                self.assertEqual(app.wait_exit(), 0)

    def test_file_changed_by_another_program_is_kept_unless_the_user_agrees(self):
        path = self.write_settings(b"[setup]\nname=Mine\nS.a=1\n")
        app = self.start(path)
        theirs = b"[setup]\nname=Theirs\nS.b=2\n"
        with open(path, "wb") as f:
            f.write(theirs)
        app.soft_key("middle")
        self.assertTrue(wait_until(lambda: app.others(), 5), "no question was asked")
        self.screen.screenshot("changed-on-disk-question")
        self.assertEqual(self.read_file(path), theirs)
        # Return takes the default answer, which keeps their file.
        app.key("Return")
        self.assertTrue(wait_until(lambda: not app.others(), 5), "the question stayed")
        self.assertEqual(self.read_file(path), theirs)
        self.assertEqual(os.listdir(self.dir), ["settings.cfg"])

    def test_file_its_user_may_write_but_not_read_is_not_replaced_unasked(self):
        nobody = self.as_nobody()
        os.chmod(self.dir, 0o777)
        path = self.write_settings(b"[setup]\nname=Secret\nS.a=1\n")
        os.chown(path, 65534, 65534)
        os.chmod(path, 0o220)
        app = self.start(path, prefix=nobody, env={"HOME": self.dir})
        self.assertTrue(wait_until(lambda: app.others(), 5), "no notice was shown")
        app.key("Return")
        self.assertTrue(wait_until(lambda: not app.others(), 5), "the notice stayed")
        app.soft_key("middle")
        self.assertTrue(wait_until(lambda: app.others(), 5), "no question was asked")
        self.assertEqual(self.read_file(path), b"[setup]\nname=Secret\nS.a=1\n")
        app.key("Return")
        self.assertTrue(wait_until(lambda: not app.others(), 5), "the question stayed")
        self.assertEqual(self.read_file(path), b"[setup]\nname=Secret\nS.a=1\n")

    def test_name_that_is_not_utf8_is_read_and_saved(self):
        path = os.path.join(os.fsencode(self.dir), b"caf\xe9\xff.cfg")
        with open(path, "wb") as f:
            f.write(b"[setup]\nname=Latin\nS.a=1\nl.b=1\n")
        app = self.start(path)
        self.assertEqual(app.others(), [])
        self.assertEqual(self.save_and_read(app, path), b"[setup]\nname=Latin\nS.a=1\nL.b=1\n")

    def test_value_too_long_to_edit_says_so_whole(self):
        # Past the panel's 65,536 characters: said over the field, whole, wherever the focus is.
        app = self.start(self.write_settings("[setup]\nname=t\nS.long=" + "v" * 70000 + "\n"))
        app.key("Return")
        for focus, keys in (("field", ()), ("agree", ("Down",))):
            with self.subTest(focus=focus):
                app.key(*keys)
                self.screen.screenshot("edit-panel-too-long-%s" % focus)
                image = self.screen.grab()
                # Inside the field (x 41 to 198 within its frame), the text stands clear of
                # both sides: whole, not cut short.
                ink = [x for x in range(41, 199) for y in range(120, 140)
                       if image.is_ink(x, y, darkest=160)]
                self.assertTrue(ink, "nothing said in the field")
                self.assertGreater(min(ink), 48)
                self.assertLess(max(ink), 191)
