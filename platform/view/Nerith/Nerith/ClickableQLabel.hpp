#pragma once
// Labels that react to the mouse: a clickable text or picture, and a picture that opens a URL.
#include <qtarn/Export.hpp>

#include <QLabel>
#include <QUrl>

namespace Wizt {

class QTARN_API ClickableQLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickableQLabel(QWidget* parent = nullptr);
    ~ClickableQLabel() override;

signals:
    void clicked();
    void doubleClicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// A picture (a file or resource path) shown at most `maxWidth` pixels wide.
class QTARN_API ClickablePix : public ClickableQLabel {
    Q_OBJECT
public:
    ClickablePix(QWidget* parent, const QString& picture, int maxWidth);
    ~ClickablePix() override;
};

// A picture, at most `maxWidth` pixels wide, that opens `url` through the desktop when clicked.
class QTARN_API URLLabel : public ClickableQLabel {
    Q_OBJECT
public:
    URLLabel(QWidget* parent, const QString& picture, const QUrl& url, int maxWidth);
    ~URLLabel() override;

    const QUrl& url() const { return url_; }

private:
    QUrl url_;
};

// The picture scaled down (never up) to at most `maxWidth` pixels wide, keeping its aspect.
QTARN_API QPixmap pictureAtMostWide(const QString& picture, int maxWidth);

} // namespace Wizt
