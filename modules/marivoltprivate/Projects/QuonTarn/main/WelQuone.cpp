/*
 * Builds a two-column page whose pictures and buttons emit signals instead of acting themselves,
 * and runs one asynchronous version check beside it. The constructor sends the request before it
 * makes the widgets. The answer comes back later through the network manager's finished signal, is
 * split into a build number and free text, and decides whether the update button appears. Update
 * clicks end in a process replacement that returns only on failure. The remaining slots just
 * change texts or visibility, and they test their guarded pointers first.
 */
#include "WelQuone.hpp"

#include "Identity.hpp"

#include <Kelbo/Environment.hpp>
#include <Nerith/ClickableQLabel.hpp>
#include <objectmodel/VValue.hpp>

#include <QGridLayout>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSettings>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {
// The call runs during static initialization, before main; the constant exists to trigger it.
const bool creatorsRegistered = Wizt::registerValueCreators<double>();

constexpr Qt::Alignment TopCentre = Qt::AlignHCenter | Qt::AlignTop | Qt::AlignVCenter;
constexpr Qt::Alignment Centre = Qt::AlignCenter;
// A part of the version file as text: UTF-8, ending at a NUL byte if it holds one.
QString upToNul(const QByteArray& bytes)
{
    // "12", a NUL, then "ab" gives "12"; without a NUL, indexOf returns -1 and all bytes are used.
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}
} // namespace

WelQuone::WelQuone(const Wizt::MainWindowRef& mainWindow, QWidget* parent) : QFrame(parent), mainWindow_(mainWindow)
{
    // The manager must exist before requestUpdateInfo uses it. The labels the answer fills are
    // made further down, which works because finished is delivered by the event loop, after this
    // constructor has returned.
    network_ = new QNetworkAccessManager(this);
    connect(network_, &QNetworkAccessManager::finished, this, &WelQuone::receiveUpdateInfo);
    requestUpdateInfo();

    auto* grid = new QGridLayout(this);

    auto* header = new QLabel(QString::fromUtf8("QuonTarn™"), this);
    header->setObjectName("QuonImportHeader");
    grid->addWidget(header, 0, 0, 1, 2, TopCentre);

    updateInfo_ = new Wizt::ClickableQLabel(this);
    updateInfo_->setObjectName("UpdateQuonTarn");
    // Stays hidden until receiveUpdateInfo accepts an answer, so a failed check leaves no trace on
    // the page.
    updateInfo_->hide();
    connect(updateInfo_, &Wizt::ClickableQLabel::doubleClicked, this, &WelQuone::updateQuonTarn);
    grid->addWidget(updateInfo_, 1, 0, 1, 2, TopCentre);

    updateButton_ = new QPushButton("Update", this);
    updateButton_->setObjectName("UpdateQuonTarn");
    updateButton_->hide();
    connect(updateButton_, &QPushButton::clicked, this, &WelQuone::updateQuonTarn);
    grid->addWidget(updateButton_, 2, 0, 1, 2, TopCentre);

    projectLabel_ = new Wizt::ClickableQLabel(this);
    projectLabel_->setObjectName("QuonImportHeader");
    projectLabel_->setCursor(Qt::IBeamCursor);
    grid->addWidget(projectLabel_, 3, 0, 1, 2, TopCentre);

    projectEditor_ = new QLineEdit(this);
    projectEditor_->setObjectName("QuonImportHeader");
    projectEditor_->hide();
    connect(projectEditor_, &QLineEdit::editingFinished, this, &WelQuone::doRenameProject);
    grid->addWidget(projectEditor_, 1, 0, 1, 2, TopCentre);

    auto* importPix = new Wizt::ClickablePix(this, ":/import.png", 512);
    connect(importPix, &Wizt::ClickableQLabel::clicked, this, &WelQuone::gotoDataImport);
    grid->addWidget(importPix, 4, 0, Centre);

    auto* importButton = new QPushButton(tr("Daten Import"), this);
    connect(importButton, &QPushButton::clicked, this, &WelQuone::gotoDataImport);
    grid->addWidget(importButton, 5, 0, Centre);

    auto* viewPix = new Wizt::ClickablePix(this, ":/View3D.png", 512);
    connect(viewPix, &Wizt::ClickableQLabel::clicked, this, &WelQuone::goto3DView);
    grid->addWidget(viewPix, 4, 1, Centre);

    button3D_ = new QPushButton(QString::fromUtf8("3D Anzeige"), this);
    button3D_->setObjectName("ProceedToRender");
    connect(button3D_, &QPushButton::clicked, this, &WelQuone::goto3DView);
    grid->addWidget(button3D_, 5, 1, Centre);

    auto* logo = new Wizt::URLLabel(this, ":/Logo.png", QUrl(QuonTarnIdentity::downloadFolder()), 512);
    grid->addWidget(logo, 6, 0, 1, 2, Centre);
}

WelQuone::~WelQuone() = default;

void WelQuone::requestUpdateInfo()
{
    QString folder = QString::fromUtf8(QuonTarnIdentity::downloadFolder());
    // Gives exactly one slash before the file name, whether or not the configured folder ends with
    // one.
    if (!folder.endsWith('/'))
        folder += '/';
    QNetworkRequest request(QUrl(folder + "QuonTarnVersion.txt"));
    // The answer comes from the update server itself or not at all.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(UpdateCheckTimeoutMs);
    QNetworkReply* reply = network_->get(request);
    // A version file is a few lines; anything far larger is not one, and is not kept in memory.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // The total is -1 when the server announces no length, so the received count is tested
        // too. An abort still emits finished, with an error, so receiveUpdateInfo also frees this
        // reply.
        if (received > MaxUpdateInfoBytes || total > MaxUpdateInfoBytes)
            reply->abort();
    });
}

void WelQuone::receiveUpdateInfo(QNetworkReply* reply)
{
    if (!reply)
        return;
    // Comes before the early returns so that every path frees the reply, and is deferred because
    // the reply is still involved in the signal being handled.
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An unfollowed redirect finishes without an error, so the status has to be tested as well. A
    // reply that carries no HTTP status passes on its error state alone.
    if (reply->error() != QNetworkReply::NoError || (status.isValid() && status.toInt() != 200))
        return;
    // Asking for one byte beyond the limit tells an oversized body from one of exactly 65536
    // bytes, which is still accepted.
    const QByteArray body = reply->read(MaxUpdateInfoBytes + 1);
    if (body.size() > MaxUpdateInfoBytes)
        return;
    // "120\nText" splits into "120" and "Text"; without a line break the whole body is the number
    // line and the rest is empty.
    const int lineEnd = body.indexOf('\n');
    const QByteArray firstLine = lineEnd < 0 ? body : body.left(lineEnd);
    const QByteArray rest = lineEnd < 0 ? QByteArray() : body.mid(lineEnd + 1);

    bool isNumber = false;
    int newest = upToNul(firstLine).trimmed().toInt(&isNumber, 10);
    if (!isNumber)
        newest = 0;
    // Strictly greater: 118 against 120 is an update, 120 against 120 is not. While the installed
    // build is still -1, even the fallback 0 counts as newer, so setInstalledBuild must run before
    // the answer arrives.
    const bool newer = installedBuild_ < newest;

    QString text = upToNul(rest);
    if (newer)
        text += "\n" + tr("Neue Version ") + QString::number(newest) + tr(" ist verfügbar, installierte Version ist ") +
                QString::number(installedBuild_);
    else
        text += "\n" + tr("Aktuellste Version ist installiert.");
    if (updateInfo_) {
        updateInfo_->setText(text);
        updateInfo_->show();
    }
    if (updateButton_)
        updateButton_->setVisible(newer);
}

void WelQuone::updateQuonTarn()
{
    // A new process image never writes what the settings store or the output streams still hold.
    QSettings().sync();
    std::fflush(nullptr);
    // A successful execl runs no destructors, so whatever must survive has to be written out above
    // this line.
    const std::string updater = Kelbo::getExecutableDir() + "/QuonTarnUpdater";
    ::execl(updater.c_str(), updater.c_str(), static_cast<char*>(nullptr));
    // Only reached when the updater cannot be started: the program goes on as it was.
}

void WelQuone::setProjectLabel(const QString& text)
{
    if (projectLabel_)
        projectLabel_->setText(text);
}

QString WelQuone::projectLabel() const
{
    return projectLabel_ ? projectLabel_->text() : QString();
}

// Changes only the caption; the button stays clickable in both states and emits goto3DView either
// way.
void WelQuone::Indicate3DReady()
{
    if (button3D_)
        button3D_->setText(QString::fromUtf8("3D Anzeige"));
}

void WelQuone::ShowIntroInfo()
{
    if (button3D_)
        button3D_->setText(QString::fromUtf8("3D Anzeige nicht verfügbar"));
}

void WelQuone::renameProject()
{
    if (projectEditor_)
        projectEditor_->show();
    if (projectLabel_)
        projectLabel_->hide();
}

// Runs on editingFinished, so leaving the field brings the label back just as Enter does. A
// repeated call changes nothing.
void WelQuone::doRenameProject()
{
    if (projectEditor_)
        projectEditor_->hide();
    if (projectLabel_)
        projectLabel_->show();
}
