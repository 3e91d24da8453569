#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

// A handset main window: a title bar on top, the content area in the middle
// and the soft-key bar along the bottom edge.
class ZMainWidget : public QWidget
{
    Q_OBJECT
public:
    ZMainWidget(const QString &title, bool editorMode, QWidget *parent = nullptr,
                const char *name = nullptr, unsigned int flags = 0);
    ~ZMainWidget() override;

    // The soft-key bar; the window takes it as its child.
    void setCSTWidget(QWidget *cst);
    // The content area, between the title bar and the soft-key bar.
    void setContentWidget(QWidget *content);

    QLabel *getTitleBarWidget() const { return titleBar; }
    QWidget *getCSTWidget() const { return cstWidget; }
    QWidget *getContentWidget() const { return contentWidget; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeInSlot(QWidget *&slot, QWidget *widget, int layoutIndex, int stretch);

    QLabel *titleBar;
    QWidget *contentWidget = nullptr;
    QWidget *cstWidget = nullptr;
    QVBoxLayout *frameLayout;
};
