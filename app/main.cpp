#include "commandline.h"
#include "inheritedstate.h"
#include "mywidget.h"
#include "processstate.h"
#include "screenhandover.h"
#include "settingsfilewriter.h"
#include "zapplication.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {
const char usage[] = "Usage: prefpad SETTINGS_FILE [PROGRAM]\n"
                     "Edit the settings file; the exit key then ends prefpad or, when PROGRAM\n"
                     "is given, starts PROGRAM in its place. Qt's own options (-platform,\n"
                     "-style, ...) may come anywhere on the command line.\n";
const char noScreen[]
    = "prefpad: no screen to show the window on: neither DISPLAY nor WAYLAND_DISPLAY is set,\n"
      "and no platform or X display is named. On a handset's framebuffer start it with\n"
      "-platform linuxfb. For a headless screen start an X server that only you can reach\n"
      "and name it with -display, as EXAMPLES in \"man prefpad\" shows (Qt's -platform vnc\n"
      "listens on every address, with no password).\n";
}

// The main window lives as long as the process and is never deleted; holding it in a
// global keeps it reachable for leak checks after the application object is gone.
MyWidget *mainWindow = nullptr;

int main(int argc, char **argv)
{
    InheritedState::record();
    switch (CommandLine::request(argc, argv)) {
    case CommandLine::Request::Help:
        std::fputs(usage, stdout);
        return 0;
    case CommandLine::Request::Version:
        std::printf("prefpad %s\n", PREFPAD_VERSION);
        return 0;
    case CommandLine::Request::Run:
        break;
    }
    if (!CommandLine::hasScreen(argc, argv)) {
        std::fputs(noScreen, stderr);
        return 1;
    }
    if (!uiCodec || !fileCodec) {
        std::fprintf(stderr, "prefpad: this system has no text codec for \"%s\".\n",
                     uiCodec ? "gbk" : "utf-8");
        return 1;
    }

    // A file size limit then fails a save with EFBIG, which is reported, instead of killing it.
    std::signal(SIGXFSZ, SIG_IGN);
    SettingsFileWriter::removeTemporaryOnSignals();

    int status = 0;
    {
        ZApplication application(argc, argv, ZApplication::GuiClient);
        // A platform that started without a screen (no framebuffer it may open) would crash the
        // first widget that asks for one.
        const QByteArray unshown = application.noScreenReason();
        if (!unshown.isEmpty()) {
            std::fprintf(stderr, "prefpad: no screen to show the window on: %s\n",
                         unshown.constData());
            return 1;
        }
        const QByteArray untouchable = application.noInputReason();
        if (!untouchable.isEmpty()) {
            std::fprintf(stderr, "prefpad: no keys or touch to work the window with: %s\n",
                         untouchable.constData());
            return 1;
        }
        launchPath = QString::fromLatin1("");
        // The toolkit has taken its own options out of argv by now.
        if (argc > 1)
            settingsPath = QString::fromLatin1(argv[1]);
        if (argc > 2)
            launchPath = QString::fromLatin1(argv[2]);

        mainWindow = new MyWidget(nullptr);
        application.setMainWidget(mainWindow);
        mainWindow->showFullScreen();
        status = application.exec();
    }
    // The toolkit has given the console back by now.
    ScreenHandOver::flushConsoleInput();
    return status;
}
