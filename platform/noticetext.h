#pragma once

#include <QTextEdit>

// The text of a notice: read-only plain text that wraps at word boundaries or, for
// words and paths longer than a line, anywhere. It asks for the height its text takes
// at a given width and scrolls when it gets less.
class NoticeText : public QTextEdit
{
    Q_OBJECT
public:
    explicit NoticeText(QWidget *parent = nullptr);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};
