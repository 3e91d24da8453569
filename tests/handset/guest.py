"""An emulated ARM handset: Debian's own kernel under qemu-system-* with a framebuffer
(virtio-gpu), a busybox initramfs, and the host's root shared read-only over 9p, into which
the guest chroots to run the ARM prefpad with the host's multiarch Qt and fonts. The host
drives it through a shell on the serial line, takes screenshots over QMP, and sees the
guest's files in a writable share that the guest mounts at the same path as the host."""

import ctypes
import json
import os
import re
import shlex
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import threading
import time

WIDTH, HEIGHT = 240, 320
# A second framebuffer as large as the largest screen the tests try, on which linuxfb's
# size= option makes a screen of any smaller size, centred in it.
LARGE_WIDTH, LARGE_HEIGHT = 720, 1440
TARGETS = {
    # the emulator, its machine and its processor
    "armhf": ("qemu-system-arm", "virt", "cortex-a15"),
    "arm64": ("qemu-system-aarch64", "virt", "cortex-a57"),
}
# In the order they load: each after what it needs.
MODULES = ("virtio_mmio", "virtio_gpu", "virtio_input", "evdev", "uinput", "9pnet_virtio", "9p")
READY = "handset: ready"


def end_with_parent():
    """In the child before exec: the kernel ends the emulator when the tests' process ends,
    however it ends."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def module_files(kernel_root, release):
    """The .ko files of MODULES and what they need, in an order they can be loaded in,
    from modules.dep as depmod -b wrote it."""
    files = []
    for module in MODULES:
        out = subprocess.run(["modprobe", "-d", kernel_root, "-S", release, "--show-depends", module],
                             check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            words = line.split()
            # "builtin NAME" for what the kernel has built in.
            if words and words[0] == "insmod" and words[1] not in files:
                files.append(words[1])
    return files


class Cpio:
    """A cpio archive in the kernel's "newc" format, written without root: device nodes
    and owners are only numbers in the headers."""

    def __init__(self):
        self.data = bytearray()
        self.inode = 300000

    def add(self, name, mode, body=b"", rdev=(0, 0)):
        self.inode += 1
        fields = (self.inode, mode, 0, 0, 1, 0, len(body), 0, 0, rdev[0], rdev[1],
                  len(name) + 1, 0)
        self.data += b"070701" + b"".join(b"%08X" % f for f in fields) + name.encode() + b"\0"
        self.pad()
        self.data += body
        self.pad()

    def folder(self, name):
        self.add(name, stat.S_IFDIR | 0o755)

    def file(self, name, body, mode=0o644):
        self.add(name, stat.S_IFREG | mode, body)

    def pad(self):
        self.data += b"\0" * (-len(self.data) % 4)

    def finish(self):
        self.add("TRAILER!!!", 0)
        return bytes(self.data)


# Folders of the host's root that the guest may hide under a scratch tmpfs of its own.
SCRATCH_CANDIDATES = ("/tmp", "/var/tmp", "/mnt", "/srv", "/media", "/opt")


def scratch_dir(keep_visible):
    """The first scratch candidate that the host has and that holds none of the paths the guest
    must still see (the checkout, its build, the writable share): a clone under /tmp would
    otherwise vanish under the guest's own /tmp."""
    for folder in SCRATCH_CANDIDATES:
        inside = [p for p in keep_visible
                  if os.path.realpath(p) == folder or os.path.realpath(p).startswith(folder + "/")]
        if os.path.isdir(folder) and not os.path.islink(folder) and not inside:
            return folder
    raise RuntimeError("no folder of %r can serve the guest as scratch space" % (SCRATCH_CANDIDATES,))


def init_script(module_names, run_dir, scratch):
    """The guest's /init: mounts, the modules, the host's root with the guest's own /proc,
    /sys, /dev and scratch tmpfs over its folders, the writable share at its host path; then
    a shell on the serial line, echo off, started again should it end."""
    return f"""#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in {' '.join(module_names)}; do insmod /lib/modules/$m || echo "handset: $m did not load"; done
mkdir -p /host
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144 host /host
mount -t proc proc /host/proc
mount -t sysfs sys /host/sys
mount -t devtmpfs dev /host/dev
mount -t tmpfs tmp /host{scratch}
mkdir -p /host{scratch}/home /host{scratch}/runtime
chmod 700 /host{scratch}/runtime
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 run /host{run_dir}
echo 1 > /proc/sys/kernel/printk
stty -echo -onlcr
echo "{READY}"
# Read as a script, the console gives a shell without prompts or line editing, which an
# interactive ash would leave at the first background job that ends while it waits.
while :; do sh /dev/console; echo "handset: the shell ended with $?"; done
"""


class Guest:
    """One boot of the handset. Commands go to its serial shell; screenshots come over QMP."""

    def __init__(self, target, kernel_root, busybox, run_dir, log_path):
        self.target = target
        self.kernel_root = kernel_root
        self.busybox = busybox
        self.run_dir = run_dir
        self.log_path = log_path
        self.process = None
        self.output = ""
        self.lock = threading.Condition()
        self.count = 0
        self.qmp_socket = None
        # The checkout (with the build the guest runs) and the share must stay in sight.
        self.scratch = scratch_dir([run_dir, os.path.dirname(os.path.abspath(__file__))])

    # Booting

    def release(self):
        return os.listdir(os.path.join(self.kernel_root, "lib", "modules"))[0]

    def kernel(self):
        boot = os.path.join(self.kernel_root, "boot")
        return os.path.join(boot, next(n for n in sorted(os.listdir(boot)) if n.startswith("vmlinuz-")))

    def initramfs(self):
        archive = Cpio()
        for folder in ("bin", "dev", "proc", "sys", "tmp", "lib", "lib/modules"):
            archive.folder(folder)
        archive.add("dev/console", stat.S_IFCHR | 0o600, rdev=(5, 1))
        with open(self.busybox, "rb") as f:
            archive.file("bin/busybox", f.read(), 0o755)
        names = []
        for path in module_files(self.kernel_root, self.release()):
            name = os.path.basename(path)
            with open(path, "rb") as f:
                archive.file("lib/modules/" + name, f.read())
            names.append(name)
        archive.file("init", init_script(names, self.run_dir, self.scratch).encode(), 0o755)
        path = os.path.join(os.path.dirname(self.log_path), "initramfs-%s.cpio" % self.target)
        with open(path, "wb") as f:
            f.write(archive.finish())
        return path

    def boot(self, timeout=300):
        program, machine, cpu = TARGETS[self.target]
        # A socket's path has room for about 100 bytes: a short folder of its own.
        self.qmp_folder = tempfile.mkdtemp(prefix="prefpad-handset-")
        self.qmp_path = os.path.join(self.qmp_folder, "qmp")
        command = [
            program, "-M", machine, "-cpu", cpu, "-smp", "2", "-m", "1024",
            "-kernel", self.kernel(), "-initrd", self.initramfs(),
            "-append", "console=ttyAMA0 quiet vt.global_cursor_default=0",
            "-display", "none", "-monitor", "none", "-nic", "none",
            "-chardev", "stdio,id=serial,signal=off", "-serial", "chardev:serial",
            "-qmp", "unix:%s,server=on,wait=off" % self.qmp_path,
            # virtio-gpu binds only to a modern (non-legacy) virtio-mmio transport.
            "-global", "virtio-mmio.force-legacy=false",
            # The later device takes the lower address, which the kernel probes first: the
            # handset's own screen is its fb0, the large one fb1.
            "-device", "virtio-gpu-device,id=large,xres=%d,yres=%d" % (LARGE_WIDTH, LARGE_HEIGHT),
            "-device", "virtio-gpu-device,id=screen,xres=%d,yres=%d" % (WIDTH, HEIGHT),
            "-fsdev", "local,id=host,path=/,security_model=none,readonly=on,multidevs=remap",
            "-device", "virtio-9p-device,fsdev=host,mount_tag=host",
            "-fsdev", "local,id=run,path=%s,security_model=none" % self.run_dir,
            "-device", "virtio-9p-device,fsdev=run,mount_tag=run",
        ]
        self.log = open(self.log_path, "w", encoding="utf-8", errors="replace")
        self.log.write(" ".join(command) + "\n")
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, preexec_fn=end_with_parent)
        threading.Thread(target=self.read_serial, daemon=True).start()
        if not self.wait_output(READY, timeout):
            raise RuntimeError("the %s handset did not boot in %d s; see %s"
                               % (self.target, timeout, self.log_path))
        self.boot_seconds = time.monotonic() - self.started

    def read_serial(self):
        while True:
            data = self.process.stdout.read1(4096)
            if not data:
                break
            text = data.decode("utf-8", errors="replace").replace("\r", "")
            self.log.write(text)
            self.log.flush()
            with self.lock:
                self.output += text
                self.lock.notify_all()
        with self.lock:
            self.lock.notify_all()

    def wait_output(self, pattern, timeout, start=0):
        """The match of a regular expression in the serial output after start, once it shows."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                found = re.compile(pattern).search(self.output, start)
                if found or self.process.poll() is not None:
                    return found
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.lock.wait(left)

    def stop(self):
        if not self.process:
            return
        if self.process.poll() is None:
            try:
                self.qmp("quit")
            except OSError:
                pass
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        self.process.stdin.close()
        self.log.close()
        shutil.rmtree(self.qmp_folder, ignore_errors=True)

    # The serial shell

    def sh(self, command, timeout=120, check=True):
        """Runs a shell command in the guest; its output, once it is done."""
        self.count += 1
        tag = "handset-done-%d" % self.count
        with self.lock:
            start = len(self.output)
        line = "{ %s\n} 2>&1; printf '\\n%%s %%d\\n' '%s' $?\n" % (command, tag)
        # The serial log shows each command (the guest does not echo them) before its output.
        self.log.write("\n$ %s\n" % command)
        self.process.stdin.write(line.encode())
        self.process.stdin.flush()
        found = self.wait_output(r"\n%s (\d+)\n" % re.escape(tag), timeout, start)
        if not found:
            raise RuntimeError("the guest did not finish %r in %d s" % (command, timeout))
        output = self.output[start:found.start()]
        if check and found.group(1) != "0":
            raise RuntimeError("%r ended with %s: %s" % (command, found.group(1), output))
        return output

    # QMP

    def qmp(self, command, **arguments):
        if not self.qmp_socket:
            self.qmp_socket = socket.socket(socket.AF_UNIX)
            self.qmp_socket.settimeout(60)
            self.qmp_socket.connect(self.qmp_path)
            self.qmp_file = self.qmp_socket.makefile("rwb")
            self.qmp_reply()  # the greeting
            self.qmp("qmp_capabilities")
        message = {"execute": command}
        if arguments:
            message["arguments"] = arguments
        self.qmp_file.write(json.dumps(message).encode() + b"\n")
        self.qmp_file.flush()
        return self.qmp_reply()

    def qmp_reply(self):
        while True:
            line = self.qmp_file.readline()
            if not line:
                raise OSError("QMP closed")
            reply = json.loads(line)
            if "event" in reply:
                continue
            if "error" in reply:
                raise RuntimeError("QMP: %r" % reply["error"])
            return reply.get("return", reply)

    def screendump(self, path, device="screen"):
        """The screen of a display device as a binary PPM file at path."""
        self.qmp("screendump", filename=path, device=device)
        with open(path, "rb") as f:
            return f.read()


def key_codes(header="/usr/include/linux/input-event-codes.h"):
    """Linux's key names (KEY_DOWN, KEY_F2, ...) and their codes, from the kernel's header."""
    codes = {}
    with open(header) as f:
        for line in f:
            words = line.split()
            if len(words) >= 3 and words[0] == "#define" and words[1].startswith("KEY_"):
                value = words[2]
                if value in codes:
                    codes[words[1]] = codes[value]
                elif re.fullmatch(r"0x[0-9a-fA-F]+|\d+", value):
                    codes[words[1]] = int(value, 0)
    return codes


# The keys of a US keyboard, which is Qt's built-in evdev keymap: (key, with shift) per character.
US_KEYS = {" ": ("KEY_SPACE", False)}
for row, shifted in (("1234567890-=", "!@#$%^&*()_+"), ("[]\\;',./`", "{}|:\"<>?~")):
    names = {"-": "MINUS", "=": "EQUAL", "[": "LEFTBRACE", "]": "RIGHTBRACE", "\\": "BACKSLASH",
             ";": "SEMICOLON", "'": "APOSTROPHE", ",": "COMMA", ".": "DOT", "/": "SLASH",
             "`": "GRAVE"}
    for plain, shift in zip(row, shifted):
        US_KEYS[plain] = ("KEY_" + names.get(plain, plain), False)
        US_KEYS[shift] = ("KEY_" + names.get(plain, plain), True)
for letter in "abcdefghijklmnopqrstuvwxyz":
    US_KEYS[letter] = ("KEY_" + letter.upper(), False)
    US_KEYS[letter.upper()] = ("KEY_" + letter.upper(), True)


class Run:
    """One prefpad in the guest, started by Handset.start."""

    def __init__(self, handset, number):
        self.handset = handset
        self.number = number
        folder = handset.run_dir
        self.pid_path = os.path.join(folder, "pid.%d" % number)
        self.status_path = os.path.join(folder, "status.%d" % number)
        self.log_path = os.path.join(folder, "log.%d" % number)

    def pid(self, timeout=60):
        def written():
            with open(self.pid_path) as f:
                text = f.read()
            return int(text) if text.endswith("\n") else None
        return wait_for(lambda: os.path.exists(self.pid_path) and written(), timeout)

    def status(self):
        """prefpad's exit status once it has ended (a signal as 128 + its number), else None."""
        try:
            with open(self.status_path) as f:
                text = f.read()
        except FileNotFoundError:
            return None
        return int(text) if text.endswith("\n") else None

    def wait_exit(self, timeout=60):
        """The exit status once prefpad has ended; None if it is still running after timeout."""
        # Not "wait_for(...) and status": a timeout's False would compare equal to status 0.
        return self.status() if wait_for(lambda: self.status() is not None, timeout) else None

    def alive(self):
        return self.status() is None

    def log(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode("utf-8", errors="replace")
        except FileNotFoundError:
            return ""

    def close(self):
        if self.alive():
            pid = self.pid()
            if pid:
                self.handset.guest.sh("kill %d 2>/dev/null; true" % pid)
            self.wait_exit()


def wait_for(predicate, timeout, step=0.2):
    deadline = time.monotonic() + timeout
    while True:
        result = predicate()
        if result or time.monotonic() > deadline:
            return result
        time.sleep(step)


class Handset:
    """The guest with its keypad and touch screen made, running one prefpad at a time in the
    host's root on the framebuffer, with Qt's own evdev input on the injector's nodes."""

    def __init__(self, target, kernel_root, busybox, keys_program, run_dir, artefacts):
        self.run_dir = run_dir
        self.artefacts = artefacts
        self.keys_program = keys_program
        self.guest = Guest(target, kernel_root, busybox, run_dir,
                           os.path.join(os.path.dirname(run_dir), "serial-%s.log" % target))
        self.codes = key_codes()
        self.runs = 0
        # In the initramfs's own root, where the injector and the serial shell run.
        self.fifo = "/tmp/handset-keys"

    def start(self):
        self.guest.boot()
        devices = os.path.join(self.run_dir, "devices")
        self.guest.sh("/host%s %d %d %s > /host%s 2>&1 &"
                      % (self.keys_program, WIDTH, HEIGHT, self.fifo, devices))
        nodes = wait_for(lambda: self.read_devices(devices), 60)
        if not nodes:
            raise RuntimeError("the key injector made no devices: %r" % self.read_devices(devices, True))
        self.keyboard, self.touch = nodes["keyboard"], nodes["touch"]
        # Each framebuffer's device by its size.
        listing = self.guest.sh("for f in /sys/class/graphics/fb[0-9]*; do echo /dev/${f##*/} $(cat $f/virtual_size); done")
        framebuffers = {size: device for device, size in (line.split() for line in listing.splitlines() if line.strip())}
        if framebuffers.get("%d,%d" % (WIDTH, HEIGHT)) != "/dev/fb0":
            raise RuntimeError("fb0 is not the %d x %d screen: %r" % (WIDTH, HEIGHT, framebuffers))
        self.large_framebuffer = framebuffers["%d,%d" % (LARGE_WIDTH, LARGE_HEIGHT)]
        # The kernel sets a framebuffer's mode when the console takes it, and the console has
        # fb0 alone: unblanking sets the large one's, and it shows.
        self.guest.sh("echo 0 > /sys/class/graphics/%s/blank" % os.path.basename(self.large_framebuffer))

    @staticmethod
    def read_devices(path, raw=False):
        try:
            with open(path) as f:
                text = f.read()
        except FileNotFoundError:
            return None
        if raw:
            return text
        nodes = dict(line.split(" ", 1) for line in text.splitlines() if " " in line)
        return nodes if "touch" in nodes else None

    def stop(self):
        self.guest.stop()

    def env(self, extra=None):
        env = {
            "HOME": self.guest.scratch + "/home", "XDG_RUNTIME_DIR": self.guest.scratch + "/runtime",
            "TMPDIR": self.guest.scratch, "LANG": "C.UTF-8",
            "PATH": "/usr/bin:/bin",
            "QT_QPA_PLATFORM": "linuxfb",
            # Debian's linuxfb prefers libinput, which finds devices through udev; the guest
            # has none, so Qt's own evdev handlers take the nodes named here.
            "QT_QPA_FB_NO_LIBINPUT": "1",
            "QT_QPA_EVDEV_KEYBOARD_PARAMETERS": self.keyboard,
            "QT_QPA_EVDEV_TOUCHSCREEN_PARAMETERS": self.touch,
        }
        env.update(extra or {})
        # None takes a variable out.
        return {name: value for name, value in env.items() if value is not None}

    def start_prefpad(self, binary, args, env=None, stdin="/dev/null", descriptors="",
                      framebuffer="/dev/fb0"):
        """prefpad started anew on a cleared framebuffer; its exit status lands in the share.
        stdin and descriptors (redirections such as "7</dev/zero") are in the guest's
        own root."""
        self.runs += 1
        run = Run(self, self.runs)
        variables = " ".join(shlex.quote("%s=%s" % item) for item in self.env(env).items())
        command = " ".join(shlex.quote(a) for a in [binary] + list(args))
        share = "/host" + self.run_dir
        self.guest.sh(
            # The screen cleared (cat ends at the end of the device), so that what shows
            # next is this run's.
            "cat /dev/zero > %s 2>/dev/null\n"
            "( sh -c 'echo $$ > %s/pid.%d; exec env -i \"$@\"' - %s chroot /host %s"
            " < %s %s > %s/log.%d 2>&1; echo $? > %s/status.%d ) &"
            % (framebuffer, share, run.number, variables, command, stdin, descriptors, share, run.number,
               share, run.number))
        return run

    # Input

    def send(self, *lines):
        self.guest.sh("printf '%%s\\n' %s > %s" % (" ".join(shlex.quote(l) for l in lines), self.fifo))

    def key(self, *names):
        """Presses and lets go of each key in turn; "ctrl+KEY_A" holds Control for one."""
        lines = []
        for name in names:
            *modifiers, key = name.split("+")
            held = [self.codes["KEY_LEFT" + m.upper()] for m in modifiers]
            lines += ["d %d" % c for c in held] + ["k %d" % self.codes[key]]
            lines += ["u %d" % c for c in reversed(held)]
        self.send(*lines)

    def type(self, text):
        lines = []
        for character in text:
            name, shift = US_KEYS[character]
            code = self.codes[name]
            lines += ["d 42", "k %d" % code, "u 42"] if shift else ["k %d" % code]
        self.send(*lines)

    def tap(self, x, y):
        self.send("t %d %d" % (x, y), "r")

    # The screen

    def grab(self, device="screen"):
        path = os.path.join(os.path.dirname(self.run_dir), "screen.ppm")
        return self.guest.screendump(path, device)

    def screenshot(self, name):
        os.makedirs(self.artefacts, exist_ok=True)
        path = os.path.join(self.artefacts, name + ".png")
        ppm = os.path.join(os.path.dirname(self.run_dir), "screen.ppm")
        self.guest.screendump(ppm)
        subprocess.run(["convert", ppm, path], check=True, timeout=60)
        return path
