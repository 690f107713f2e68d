#pragma once
// The data-import page: the user's projects and the boxes that import data into them.
#include <Wizt/VMainWindow.hpp>
#include <Wizt/qVProjectManager.hpp>

#include <QDir>
#include <QPointer>

class QComboBox;
class QPushButton;

namespace Marivolt {
class DGMConverter;
}

class QuonImporter : public Wizt::qVProjectManager {
    Q_OBJECT
public:
    // Moves the 3D view's camera onto a 2D box.
    class CameraSetter {
    public:
        virtual bool setTarnCamera(double, double, double, double) const = 0;
    };

    QuonImporter(const Wizt::MainWindowRef& mainWindow, const QDir& root, QWidget* parent);
    ~QuonImporter() override;

    QString ProjectName() const override;
    QString OutputDirectory() const override;

    // The terrain-model box, whose readiness decides whether the 3D view can open.
    Marivolt::DGMConverter* terrainModelBox() const;

    void setCameraSetter(const CameraSetter* setter) { cameraSetter_ = setter; }
    const CameraSetter* cameraSetter() const { return cameraSetter_; }

public slots:
    void updateDataReadyness();
    void ProceedToRender();
    void ViewDataImporter();

private:
    Wizt::MainWindowRef mainWindow_;
    QDir root_;
    QPointer<QComboBox> projects_;
    QPointer<Marivolt::DGMConverter> terrainModel_;
    QPointer<QPushButton> proceed3D_;
    const CameraSetter* cameraSetter_ = nullptr;
};
