"""Start-up, exit and hand-over of the real binary, driven with real input."""

import itertools
import json
import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from harness import BINARY, RECORDER, ScreenTestCase, wait_until

# Starts prefpad (its arguments after this one) as a caller would: with the signals,
# descriptor and QT_QPA_PLATFORM of the dictionary in its first argument.
CALLER = """
import json, os, signal, sys
caller = json.loads(sys.argv[1])
# Python itself ignores these.
for number in (signal.SIGPIPE, signal.SIGXFSZ):
    signal.signal(number, signal.SIG_DFL)
for number in caller.get("ignore", []):
    signal.signal(number, signal.SIG_IGN)
signal.pthread_sigmask(signal.SIG_BLOCK, caller.get("block", []))
if "fd" in caller:
    os.dup2(os.open(os.devnull, os.O_RDONLY), caller["fd"])
if "platform" in caller:
    os.environ.pop("QT_QPA_PLATFORM", None)
    if caller["platform"]:
        os.environ["QT_QPA_PLATFORM"] = caller["platform"]
os.execvp(sys.argv[2], sys.argv[2:])
"""


class StartupAndExit(ScreenTestCase):

    def recorder_env(self):
        self.log = os.path.join(self.dir, "argv.log")
        return {"ARGV_RECORDER_LOG": self.log}

    def recorded_argv(self):
        if not wait_until(lambda: os.path.exists(self.log) and os.path.getsize(self.log) > 0, 10):
            self.fail("the follow-on program did not run")
        return self.read_file(self.log).split(b"\0")[:-1]

    def test_exit_key_ends_with_status_0(self):
        app = self.start(self.write_settings("[setup]\nname=Demo\nS.a=b\n"))
        self.screen.screenshot("startup")
        app.soft_key("right")
        self.assertEqual(app.wait_exit(), 0)

    def test_x_display_named_on_the_command_line(self):
        # Qt's -display (its default platform's) stands in for DISPLAY, with one dash or two.
        for option in ("-display", "--display"):
            with self.subTest(option=option):
                # Nor a platform in the environment: the display alone is the screen.
                app = self.start(option, self.screen.display, self.write_settings("S.a=b\n"),
                                 env={"DISPLAY": None, "QT_QPA_PLATFORM": None})
                app.soft_key("right")
                self.assertEqual(app.wait_exit(), 0)

    def test_start_without_a_runtime_folder_is_quiet(self):
        app = self.start(self.write_settings("S.a=b\n"), env={"XDG_RUNTIME_DIR": None})
        app.soft_key("right")
        self.assertEqual(app.wait_exit(), 0)
        self.assertEqual(app.process.stderr.read(), b"")

    def test_no_argument_and_empty_program_exit_with_status_0(self):
        for args in ([], [self.write_settings("S.a=b\n"), ""]):
            with self.subTest(args=args):
                app = self.start(*args)
                app.soft_key("right")
                self.assertEqual(app.wait_exit(), 0)

    def test_left_key_does_nothing(self):
        app = self.start(self.write_settings("S.a=b\n"))
        app.soft_key("left")
        self.assertTrue(app.alive())
        self.assertEqual(len(app.windows()), 1)

    def test_follow_on_program_gets_only_its_own_path(self):
        program = os.path.join(self.dir, "follow-on")
        shutil.copy(RECORDER, program)
        settings = self.write_settings("S.a=b\n")
        for extra in ([], ["more", "arguments"]):
            with self.subTest(extra=extra):
                app = self.start(settings, program, *extra, env=self.recorder_env())
                app.soft_key("right")
                self.assertEqual(app.wait_exit(), 0)
                self.assertEqual(self.recorded_argv(), [os.fsencode(program)])
                os.remove(self.log)

    def report(self, path):
        if not wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0, 10):
            self.fail("the follow-on program did not run")
        with open(path) as f:
            return dict(line.split(" ", 1) for line in f.read().splitlines())

    def test_follow_on_program_gets_what_prefpad_was_given(self):
        # Bits of /proc/PID/status's signal sets.
        hup, pipe, usr1 = (1 << (s - 1) for s in (signal.SIGHUP, signal.SIGPIPE, signal.SIGUSR1))
        # The caller: "ignore" signals as nohup and trap "" do, "block" a mask, "fd" an extra
        # descriptor, "platform" its own QT_QPA_PLATFORM (None: unset); then the arguments
        # before the settings file, and what the follow-on program must find.
        cases = (
            # prefpad's own SIGXFSZ and handlers stay behind.
            ("plain", {}, [], {"SigIgn": 0, "SigBlk": 0, "descriptors": "0 1 2",
                               "platform": "xcb"}),
            ("nohup, trap, a mask, a descriptor",
             {"ignore": [signal.SIGHUP, signal.SIGPIPE], "block": [signal.SIGUSR1], "fd": 5}, [],
             {"SigIgn": hup | pipe, "SigBlk": usr1, "descriptors": "0 1 2 5", "platform": "xcb"}),
            ("-platform", {"platform": None}, ["-platform", "xcb"], {"platform": "xcb"}),
            ("the last of -platform and --platform", {"platform": None},
             ["-platform", "offscreen", "--platform", "xcb"], {"platform": "xcb"}),
            ("the caller's variable", {"platform": "offscreen"}, ["-platform", "xcb"],
             {"platform": "offscreen"}),
        )
        program = os.path.join(self.dir, "follow-on")
        shutil.copy(RECORDER, program)
        settings = self.write_settings("S.a=b\n")
        for case, caller, options, expected in cases:
            with self.subTest(case):
                report = os.path.join(self.dir, "report")
                start_with = ["python3", "-c", CALLER, json.dumps(caller)]
                app = self.start(*options, settings, program, prefix=start_with,
                                 env={"FOLLOW_ON_REPORT": report})
                app.soft_key("right")
                self.assertEqual(app.wait_exit(), 0)
                found = self.report(report)
                for name, value in expected.items():
                    seen = int(found[name], 16) if name.startswith("Sig") else found[name]
                    self.assertEqual(seen, value, name)
                os.remove(report)

    def test_name_without_slash_is_looked_up_along_path(self):
        bindir = os.path.join(self.dir, "bin")
        os.mkdir(bindir)
        shutil.copy(RECORDER, os.path.join(bindir, "recorder-on-path"))
        env = self.recorder_env()
        env["PATH"] = bindir + os.pathsep + os.environ.get("PATH", "")
        app = self.start(self.write_settings("S.a=b\n"), "recorder-on-path", env=env)
        app.soft_key("right")
        self.assertEqual(app.wait_exit(), 0)
        self.assertEqual(self.recorded_argv(), [b"recorder-on-path"])

    def test_bytes_outside_ascii_reach_execvp_unchanged(self):
        program = os.path.join(os.fsencode(self.dir), b"r\xe9cord\xff\xc3\xa4")
        shutil.copy(RECORDER, program)
        app = self.start(self.write_settings("S.a=b\n"), program, env=self.recorder_env())
        app.soft_key("right")
        self.assertEqual(app.wait_exit(), 0)
        self.assertEqual(self.recorded_argv(), [program])

    def test_toolkit_options_are_not_counted(self):
        program = os.path.join(self.dir, "follow-on")
        shutil.copy(RECORDER, program)
        settings = self.write_settings("[x]\nname=Options\ns.a=b\n")
        app = self.start("-style", "fusion", settings, "-name", "handset", program,
                         env=self.recorder_env())
        # Argument 1 is still the settings file: saving writes it, in the writer's own form.
        app.soft_key("middle")
        saved = b"[setup]\nname=Options\nS.a=b\n"
        self.assertTrue(wait_until(lambda: self.read_file(settings) == saved, 5))
        app.soft_key("right")
        self.assertEqual(app.wait_exit(), 0)
        self.assertEqual(self.recorded_argv(), [os.fsencode(program)])

    def test_missing_follow_on_program_leaves_the_window_and_tries_again(self):
        program = os.path.join(self.dir, "not-yet-there")
        app = self.start(self.write_settings("[setup]\nname=Hand-over\nS.a=b\n"), program,
                         env=self.recorder_env())
        app.soft_key("right")
        self.assertTrue(app.alive())
        # A notice says why; the window is still there behind it.
        self.assertTrue(wait_until(lambda: len(app.windows()) >= 2, 5))
        self.screen.screenshot("follow-on-missing")
        app.key("Return")
        self.assertTrue(wait_until(lambda: len(app.windows()) == 1, 5))
        self.assertTrue(app.alive())
        # Once the program exists, the exit key starts it.
        shutil.copy(RECORDER, program)
        app.soft_key("right")
        self.assertEqual(app.wait_exit(), 0)
        self.assertEqual(self.recorded_argv(), [os.fsencode(program)])


class CommandLine(unittest.TestCase):

    def headless_env(self):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        return env

    def test_help_and_version(self):
        usage, version = b"Usage: prefpad SETTINGS_FILE [PROGRAM]", b"prefpad "
        # Wherever Qt's own options stand, and with no screen to show anything on.
        for args, expected in ((["--help"], usage), (["--version"], version),
                               (["--help", "-platform", "offscreen"], usage),
                               (["-style", "Fusion", "--version"], version),
                               (["--platform", "vnc", "--help", "-reverse"], usage),
                               (["-style=Fusion", "--version"], version)):
            with self.subTest(args=args):
                result = subprocess.run([BINARY] + args, env=self.headless_env(),
                                        capture_output=True, timeout=20)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(result.stdout.startswith(expected), result.stdout)

    def test_no_screen_says_how_to_get_one(self):
        # A -platform or -display with no name leaves Qt to the environment, which has none.
        for args in (["my.cfg"], ["my.cfg", "-platform"], ["-display", "", "my.cfg"],
                     ["--platform", "", "my.cfg"]):
            with self.subTest(args=args):
                result = subprocess.run([BINARY] + args, env=self.headless_env(),
                                        capture_output=True, timeout=20)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"-platform linuxfb", result.stderr)
                self.assertIn(b"-display", result.stderr)

    def test_framebuffer_that_cannot_be_opened_is_said_in_a_line(self):
        folder = tempfile.mkdtemp(prefix="prefpad-fb-")
        self.addCleanup(shutil.rmtree, folder, True)
        missing = os.path.join(folder, "no-fb")
        not_fb = os.path.join(folder, "plain-file")
        with open(not_fb, "w") as f:
            f.write("not a device\n")
        # The platform named in each way Qt takes one, the option with one dash or two and the
        # variable: each gets past the check for a screen, to the framebuffer's own reason.
        for (device, reason), form in itertools.product(
                ((missing, b"No such file or directory"), (not_fb, b"not a framebuffer")),
                ("-platform", "--platform", "QT_QPA_PLATFORM")):
            with self.subTest(device=device, form=form):
                env = self.headless_env()
                spec = "linuxfb:fb=" + device
                options = [form, spec] if form.startswith("-") else []
                if not options:
                    env[form] = spec
                # A keymap named but missing is said too, and prefpad's own stands in for it.
                env["QT_QPA_EVDEV_KEYBOARD_PARAMETERS"] = "keymap=" + os.path.join(folder, "no.qmap")
                result = subprocess.run([BINARY, "my.cfg"] + options, env=env, capture_output=True,
                                        timeout=60)
                self.assertEqual(result.returncode, 1, result.stderr)
                lines = result.stderr.decode(errors="replace").splitlines()
                said = [line for line in lines if line.startswith("prefpad: no screen")]
                self.assertEqual(len(said), 1, lines)
                self.assertTrue(said[0].startswith("prefpad: no screen to show the window on: %s: %s"
                                                   % (device, reason.decode())), said)
                keymap = [line for line in lines if "no.qmap" in line]
                self.assertEqual(len(keymap), 1, lines)
                self.assertIn("prefpad's own keymap", keymap[0])


if __name__ == "__main__":
    unittest.main()
