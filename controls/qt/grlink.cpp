#include "controls/qt/grlink.h"

#include "app/qt/desktop_services.h"
#include "commands/window_rules.h"

#include <QAction>
#include <QBitmap>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionFocusRect>


// The cursor lives in a static library: its resource is registered by hand,
// or the linker leaves it out.
static void RegisterCursors()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(grlink);
        return true;
    }();
    (void)registered;
}

namespace tarnwell {

QString TrimControls(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= 32)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 32)
        --last;
    return text.mid(first, last - first);
}

QCursor HandCursor()
{
    RegisterCursors();
    // Loaded in full colour: a two-colour picture would be taken for a bitmap.
    static const QPixmap picture = QPixmap::fromImage(
        QImage(QStringLiteral(":/cursors/hand.xpm")).convertToFormat(QImage::Format_ARGB32));
    return QCursor(picture, 5, 0);
}

TGrlink::TGrlink(QWidget* parent)
    : QLabel(parent), contextMenu_(new QMenu(this)), copyItem_(contextMenu_->addAction(QStringLiteral("Copy")))
{
    setCursor(HandCursor());
    setFocusPolicy(Qt::TabFocus);
    setTextFormat(Qt::PlainText);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    SetFontColor(QColor(0, 0, 255));
    connect(copyItem_, &QAction::triggered, this, [this] { CopyItemClick(); });
}

TGrlink::~TGrlink() = default;

QString TGrlink::Target() const
{
    const QString target = TrimControls(URL).isEmpty() ? text() : URL;
    return TrimControls(target).isEmpty() ? QString() : target;
}

void TGrlink::Click()
{
    emit clicked();
    const QString target = Target();
    if (target.isEmpty())
        return;
    // The target goes out as stored: blanks around an address are the
    // address's own business. One that cannot be opened is named.
    if (!Desktop().OpenUrl(target))
        Desktop().PlainMessageBox(QString::fromStdString(CannotOpenAddressText(target.toStdString())));
}

void TGrlink::CopyItemClick()
{
    Desktop().SetClipboardText(text());
}

QColor TGrlink::FontColor() const
{
    return palette().color(QPalette::WindowText);
}

void TGrlink::SetFontColor(const QColor& color)
{
    QPalette p = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::WindowText, color);
    setPalette(p);
}

void TGrlink::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        leftDown_ = true;
        clickOnRelease_ = true;
        savedColor_ = FontColor();
        SetFontColor(ActiveColor);
    }
    QLabel::mousePressEvent(event);
}

void TGrlink::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && leftDown_) {
        leftDown_ = false;
        // A release inside the label is a click; it comes while the text
        // still shows ActiveColor, and the colour returns right after.
        if (clickOnRelease_ && rect().contains(event->position().toPoint()))
            Click();
        SetFontColor(savedColor_);
    }
    QLabel::mouseReleaseEvent(event);
}

void TGrlink::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click: the widget's default handling runs
    // it as a press (the colour changes), but its release is no second click.
    QLabel::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        clickOnRelease_ = false;
}

void TGrlink::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        Click();
        return;
    }
    QLabel::keyPressEvent(event);
}

void TGrlink::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.backgroundColor = palette().color(backgroundRole());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void TGrlink::focusInEvent(QFocusEvent* event)
{
    QLabel::focusInEvent(event);
    update();
}

void TGrlink::focusOutEvent(QFocusEvent* event)
{
    QLabel::focusOutEvent(event);
    update();
}

void TGrlink::contextMenuEvent(QContextMenuEvent* event)
{
    contextMenu_->popup(event->globalPos());
    event->accept();
}

}  // namespace tarnwell
