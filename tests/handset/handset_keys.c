/* The handset's keypad and touch screen for the tests on an emulated handset: one uinput
 * keyboard and one multi-touch screen, made once, then driven by commands read line by line
 * from a FIFO (or standard input), so that their event nodes stay the same for a whole run.
 *
 *   handset_keys WIDTH HEIGHT [FIFO]
 *
 * Keys go out no faster than a quick typist's, one per KEY_GAP_MS: evdev keeps 64 events
 * for each reader, and a reader that falls behind a longer burst loses it.
 * prints "keyboard /dev/input/eventN" and "touch /dev/input/eventM" once both nodes exist,
 * then reads commands:
 *   k CODE...  press and release each Linux key code in turn
 *   d CODE     press a key and hold it (a modifier); u CODE lets it go
 *   t X Y      put a finger on the screen, or move it there; r lifts it
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/uinput.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static void fail(const char *what)
{
    fprintf(stderr, "handset_keys: %s: %s\n", what, strerror(errno));
    exit(1);
}

static void emit(int fd, int type, int code, int value)
{
    struct input_event event;
    memset(&event, 0, sizeof event);
    event.type = type;
    event.code = code;
    event.value = value;
    if (write(fd, &event, sizeof event) != (ssize_t)sizeof event)
        fail("write");
}

static void sync_events(int fd)
{
    emit(fd, EV_SYN, SYN_REPORT, 0);
}

enum { KEY_GAP_MS = 30 };

static void key_gap(void)
{
    nanosleep(&(struct timespec) { 0, KEY_GAP_MS * 1000 * 1000 }, NULL);
}

static void setup(int fd, const char *name)
{
    struct uinput_setup device;
    memset(&device, 0, sizeof device);
    device.id.bustype = BUS_VIRTUAL;
    device.id.vendor = 0x1209;
    device.id.product = 0x0001;
    snprintf(device.name, sizeof device.name, "%s", name);
    if (ioctl(fd, UI_DEV_SETUP, &device) < 0 || ioctl(fd, UI_DEV_CREATE) < 0)
        fail("UI_DEV_CREATE");
}

static void abs_axis(int fd, int code, int maximum)
{
    struct uinput_abs_setup axis;
    memset(&axis, 0, sizeof axis);
    axis.code = code;
    axis.absinfo.maximum = maximum;
    if (ioctl(fd, UI_SET_ABSBIT, code) < 0 || ioctl(fd, UI_ABS_SETUP, &axis) < 0)
        fail("UI_ABS_SETUP");
}

static int open_uinput(void)
{
    int fd = open("/dev/uinput", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        fail("/dev/uinput");
    return fd;
}

static int make_keyboard(void)
{
    int fd = open_uinput();
    ioctl(fd, UI_SET_EVBIT, EV_KEY);
    /* Keyboard keys and the handset's own (KEY_OK, KEY_SELECT, KEY_MENU...), no buttons:
     * without EV_REP the kernel adds no repeats of its own. */
    for (int code = 1; code < BTN_MISC; ++code)
        ioctl(fd, UI_SET_KEYBIT, code);
    for (int code = KEY_OK; code < BTN_TRIGGER_HAPPY; ++code)
        ioctl(fd, UI_SET_KEYBIT, code);
    setup(fd, "handset keypad");
    return fd;
}

static int make_touch(int width, int height)
{
    int fd = open_uinput();
    ioctl(fd, UI_SET_EVBIT, EV_KEY);
    ioctl(fd, UI_SET_KEYBIT, BTN_TOUCH);
    ioctl(fd, UI_SET_EVBIT, EV_ABS);
    ioctl(fd, UI_SET_PROPBIT, INPUT_PROP_DIRECT);
    abs_axis(fd, ABS_X, width - 1);
    abs_axis(fd, ABS_Y, height - 1);
    abs_axis(fd, ABS_MT_SLOT, 0);
    abs_axis(fd, ABS_MT_TRACKING_ID, 65535);
    abs_axis(fd, ABS_MT_POSITION_X, width - 1);
    abs_axis(fd, ABS_MT_POSITION_Y, height - 1);
    setup(fd, "handset touch screen");
    return fd;
}

/* The event node of a created device, once devtmpfs has made it. */
static void print_node(int fd, const char *role)
{
    char sysname[64], folder[160], node[300] = "";
    if (ioctl(fd, UI_GET_SYSNAME(sizeof sysname), sysname) < 0)
        fail("UI_GET_SYSNAME");
    snprintf(folder, sizeof folder, "/sys/devices/virtual/input/%s", sysname);
    for (int tries = 0; tries < 1000 && !node[0]; ++tries) {
        DIR *dir = opendir(folder);
        struct dirent *entry;
        while (dir && (entry = readdir(dir)))
            if (strncmp(entry->d_name, "event", 5) == 0) {
                snprintf(node, sizeof node, "/dev/input/%s", entry->d_name);
                if (access(node, F_OK) != 0)
                    node[0] = 0;
            }
        if (dir)
            closedir(dir);
        if (!node[0])
            nanosleep(&(struct timespec) { 0, 10 * 1000 * 1000 }, NULL);
    }
    if (!node[0])
        fail(folder);
    printf("%s %s\n", role, node);
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: handset_keys WIDTH HEIGHT [FIFO]\n");
        return 2;
    }
    FILE *commands = stdin;
    if (argc > 3) {
        if (mkfifo(argv[3], 0600) < 0 && errno != EEXIST)
            fail(argv[3]);
        /* Open for writing too, so that no writer closing it ends the input. */
        int fd = open(argv[3], O_RDWR | O_CLOEXEC);
        if (fd < 0 || !(commands = fdopen(fd, "r")))
            fail(argv[3]);
    }
    int keyboard = make_keyboard();
    int touch = make_touch(atoi(argv[1]), atoi(argv[2]));
    print_node(keyboard, "keyboard");
    print_node(touch, "touch");
    fflush(stdout);

    char line[4096];
    int touching = 0, tracking = 0;
    while (fgets(line, sizeof line, commands)) {
        char *rest = line + 1;
        int x, y;
        switch (line[0]) {
        case 'k':
            for (char *end; (x = (int)strtol(rest, &end, 10)), end != rest; rest = end) {
                emit(keyboard, EV_KEY, x, 1);
                sync_events(keyboard);
                emit(keyboard, EV_KEY, x, 0);
                sync_events(keyboard);
                key_gap();
            }
            break;
        case 'd':
        case 'u':
            emit(keyboard, EV_KEY, atoi(rest), line[0] == 'd');
            sync_events(keyboard);
            break;
        case 't':
            if (sscanf(rest, "%d %d", &x, &y) != 2)
                break;
            emit(touch, EV_ABS, ABS_MT_SLOT, 0);
            if (!touching)
                emit(touch, EV_ABS, ABS_MT_TRACKING_ID, ++tracking);
            emit(touch, EV_ABS, ABS_MT_POSITION_X, x);
            emit(touch, EV_ABS, ABS_MT_POSITION_Y, y);
            emit(touch, EV_ABS, ABS_X, x);
            emit(touch, EV_ABS, ABS_Y, y);
            if (!touching)
                emit(touch, EV_KEY, BTN_TOUCH, 1);
            sync_events(touch);
            touching = 1;
            break;
        case 'r':
            if (!touching)
                break;
            emit(touch, EV_ABS, ABS_MT_SLOT, 0);
            emit(touch, EV_ABS, ABS_MT_TRACKING_ID, -1);
            emit(touch, EV_KEY, BTN_TOUCH, 0);
            sync_events(touch);
            touching = 0;
            break;
        default:
            break;
        }
    }
    return 0;
}
