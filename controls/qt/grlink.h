#pragma once
// TGrlink: a text label that behaves as a hyperlink. Blue, underlined, with the
// hand cursor; a left click opens URL (or the caption when URL is blank); the
// text shows ActiveColor while the left button is down; a right click offers
// "Copy", which puts the caption on the clipboard. The Tab key reaches it (a
// click does not take the focus); with the focus it shows a focus frame, and
// Space or Enter opens it as a click does.

#include <QColor>
#include <QLabel>
#include <QString>

class QMenu;
class QAction;

namespace tarnwell {

class TGrlink : public QLabel {
    Q_OBJECT

public:
    explicit TGrlink(QWidget* parent = nullptr);
    ~TGrlink() override;

    QString URL;
    QColor ActiveColor{128, 0, 128};  // purple

    QMenu* ContextMenu() const { return contextMenu_; }

    // The address a click hands on: URL as stored when it holds anything but
    // blanks and control characters, otherwise the caption; empty when that,
    // too, is blank.
    QString Target() const;

    // The Copy item's handler: the caption goes to the clipboard.
    void CopyItemClick();

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Click();
    QColor FontColor() const;
    void SetFontColor(const QColor& color);

    QColor savedColor_;
    bool leftDown_ = false;
    bool clickOnRelease_ = false;
    QMenu* contextMenu_;  // owned by the link (Qt parent)
    QAction* copyItem_;   // owned by the menu
};

// The hand cursor of the links: a 32 x 32 two-colour picture, hot spot 5, 0.
QCursor HandCursor();

// Removes every character with a code of 32 or less from both ends.
QString TrimControls(const QString& text);

}  // namespace tarnwell
