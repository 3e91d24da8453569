#pragma once

#include <QObject>
#include <QRect>

class QWidget;

// Where the edit panel stands in a content area of any size, and a watcher that moves it
// there whenever the area changes. The panel is drawn for the content area of a 240 x 320
// screen, where it keeps its places to the pixel; a larger area centres it, a smaller one
// narrows the field and the buttons and closes up the gaps, so that all of it stays inside.
class EditPanelGeometry : public QObject
{
public:
    // Watches the content area, a sibling of the panel's widgets: the name label, the value
    // field and the buttons from left to right. Owned by parent.
    EditPanelGeometry(QWidget *contentArea, const QList<QWidget *> &panel, QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Places
    {
        QRect nameLabel;
        QRect valueEdit;
        QRect agreeButton;
        QRect clearButton;
        QRect cancelButton;
    };
    static Places placesIn(const QRect &contentArea);
    void place();

    QWidget *contentArea;
    QList<QWidget *> panel;
};
