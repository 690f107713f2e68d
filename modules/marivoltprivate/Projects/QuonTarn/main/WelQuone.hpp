#pragma once
// The welcome page: product, current project, the ways to the data import and to the 3D view.
#include <Wizt/VMainWindow.hpp>

#include <QFrame>
#include <QPointer>

class QLineEdit;
class QPushButton;

namespace Wizt {
class ClickableQLabel;
}

class WelQuone : public QFrame {
    Q_OBJECT
public:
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

private:
    Wizt::MainWindowRef mainWindow_;
    QPointer<Wizt::ClickableQLabel> updateInfo_;
    QPointer<QPushButton> updateButton_;
    QPointer<Wizt::ClickableQLabel> projectLabel_;
    QPointer<QLineEdit> projectEditor_;
    QPointer<QPushButton> button3D_;
    int installedBuild_ = -1;
};
