#pragma once
// The welcome page: product, current project, the ways to the data import and to the 3D view, and
// the update check.
//
// The check asks the update server's download folder for "QuonTarnVersion.txt" once, when the page
// is made; the answer arrives through the event loop. Its first line is the newest build (a line that
// is not a number counts as 0), the rest is shown as it stands. An answer that fails, is not a plain
// 200, is larger than `MaxUpdateInfoBytes` or takes longer than `UpdateCheckTimeoutMs` shows nothing.
#include <Nerith/VMainWindow.hpp>

#include <QFrame>
#include <QPointer>

class QLineEdit;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;

namespace Wizt {
class ClickableQLabel;
}

class WelQuone : public QFrame {
    Q_OBJECT
public:
    static constexpr qint64 MaxUpdateInfoBytes = 64 * 1024;
    static constexpr int UpdateCheckTimeoutMs = 30000;

    WelQuone(const Wizt::MainWindowRef& mainWindow, QWidget* parent);
    ~WelQuone() override;

    // The build this program is, compared with the update server's newest one.
    void setInstalledBuild(int build) { installedBuild_ = build; }
    int installedBuild() const { return installedBuild_; }

    void setProjectLabel(const QString& text);
    QString projectLabel() const;

signals:
    void gotoDataImport();
    void goto3DView();

public slots:
    void Indicate3DReady();
    void ShowIntroInfo();
    void renameProject();
    void doRenameProject();
    // Replaces this process by "QuonTarnUpdater" of the executable folder (same process id), with
    // the settings written to disk first. Returns only when the updater cannot be started.
    void updateQuonTarn();
    void receiveUpdateInfo(QNetworkReply* reply);

private:
    void requestUpdateInfo();

    QPointer<QNetworkAccessManager> network_;
    Wizt::MainWindowRef mainWindow_;
    QPointer<Wizt::ClickableQLabel> updateInfo_;
    QPointer<QPushButton> updateButton_;
    QPointer<Wizt::ClickableQLabel> projectLabel_;
    QPointer<QLineEdit> projectEditor_;
    QPointer<QPushButton> button3D_;
    int installedBuild_ = -1;
};
