/*
 * Gives a suite one fixed 12-pixel font for its whole run and each test, data rows included, a
 * cleared process state.
 */
#include "windowsuite.h"

#include <QApplication>
#include <QFont>

void WindowSuite::initTestCase()
{
    QVERIFY(dir.isValid());
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    QApplication::setFont(font);
}

void WindowSuite::init()
{
    WindowFixture::resetProcessState();
}

std::unique_ptr<MyWidget> WindowSuite::openWindow(const QByteArray &gbkText)
{
    return WindowFixture::openWindow(dir, gbkText);
}
