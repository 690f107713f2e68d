#include "OQXContact.hpp"

#include "Identity.hpp"

#include <QDesktopServices>
#include <QUrl>

OQXContact::OQXContact(QObject* parent) : QObject(parent) {}
OQXContact::~OQXContact() = default;

// Without a mail program nothing happens; there is nothing the user could do about it here.
void OQXContact::ContactOQXSupport()
{
    QDesktopServices::openUrl(
        QUrl(QString("mailto:") + QuonTarnIdentity::SupportAddress +
                 QString::fromUtf8("?subject=QuonTarn Feedback&body=Ich möchte mehr über QuonTarn wissen."),
             QUrl::TolerantMode));
}

void OQXContact::RequestOQXData()
{
    QDesktopServices::openUrl(QUrl(QString("mailto:") + QuonTarnIdentity::DataAddress +
                                       QString::fromUtf8("?subject=QuonTarn Data&body=Ich möchte mehr Daten."),
                                   QUrl::TolerantMode));
}
