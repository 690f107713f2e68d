/*
 * Lets labels act as buttons by raising signals from their mouse events, and shows pictures
 * narrowed to a width limit. A URL label listens to its own click signal and opens its address
 * through the desktop.
 */
#include <Nerith/ClickableQLabel.hpp>

#include <QDesktopServices>
#include <QMouseEvent>

namespace Wizt {

ClickableQLabel::ClickableQLabel(QWidget* parent) : QLabel(parent) {}
ClickableQLabel::~ClickableQLabel() = default;

void ClickableQLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A press that is dragged off the label and let go outside it is no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void ClickableQLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
    QLabel::mouseDoubleClickEvent(event);
}

QPixmap pictureAtMostWide(const QString& picture, int maxWidth)
{
    QPixmap pix(picture);
    // A picture that failed to load is returned null. Pictures are narrowed but not enlarged: with
    // a limit of 200, 300 becomes 200 and 150 stays.
    if (!pix.isNull() && maxWidth > 0 && pix.width() > maxWidth)
        pix = pix.scaledToWidth(maxWidth, Qt::SmoothTransformation);
    return pix;
}

ClickablePix::ClickablePix(QWidget* parent, const QString& picture, int maxWidth) : ClickableQLabel(parent)
{
    setPixmap(pictureAtMostWide(picture, maxWidth));
    setCursor(Qt::PointingHandCursor);
}
ClickablePix::~ClickablePix() = default;

URLLabel::URLLabel(QWidget* parent, const QString& picture, const QUrl& url, int maxWidth)
    : ClickableQLabel(parent), url_(url)
{
    setPixmap(pictureAtMostWide(picture, maxWidth));
    setCursor(Qt::PointingHandCursor);
    setToolTip(url.toString());
    connect(this, &ClickableQLabel::clicked, this, [this]() { QDesktopServices::openUrl(url_); });
}
URLLabel::~URLLabel() = default;

} // namespace Wizt
