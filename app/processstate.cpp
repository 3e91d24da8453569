#include "processstate.h"

#include <QTextCodec>

#include <csignal>

// Definition order is construction order within this file.
QString settingsPath;
QString programName;
QString launchPath;
QTextCodec *uiCodec = QTextCodec::codecForName("utf-8");
QTextCodec *fileCodec = QTextCodec::codecForName("gbk");

QString uiText(const char *text)
{
    return uiCodec->toUnicode(text);
}

void restoreDefaultSignals()
{
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP)
            std::signal(signal, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
}
