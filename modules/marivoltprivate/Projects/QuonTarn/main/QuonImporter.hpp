#pragma once
// The data-import page: the user's projects and the boxes that import data into them.
//
// A project (project region) is a subfolder of the local import folder; its data lie in a subfolder
// named after the project's coordinate system, so one region can hold data of several systems side
// by side. Every setting is read from and written to the application's settings store when it is
// needed; the page caches none.
#include <Nerith/VMainWindow.hpp>
#include <Nerith/qVProjectManager.hpp>

#include <QDir>
#include <QGroupBox>
#include <QPixmap>
#include <QPointer>

#include <string>

class QComboBox;
class QGraphicsDropShadowEffect;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace Marivolt {
class DGMConverter;
}
namespace Wizt {
class URLLabel;
}

class QuonImporter : public Wizt::qVProjectManager {
    Q_OBJECT
public:
    // Moves the 3D view's camera onto a 2D box.
    class CameraSetter {
    public:
        virtual bool setTarnCamera(double, double, double, double) const = 0;
    };

    // An import box: a description, the button "Datenimport" and a bar that shows the import's
    // progress and then whether the box's data file is there.
    class DataImport : public QGroupBox {
    public:
        DataImport(const char* title, QWidget* parent);

        QLabel* label() const;
        QPushButton* button() const;
        QProgressBar* bar() const;

        // Shows on the bar whether the data file is there: "<label> verfügbar" at 100, or
        // "<label> 0%" at 0.
        void updateDataAvailability(const QString& dataFile, const QString& label);

    private:
        QPointer<QLabel> label_;
        QPointer<QPushButton> button_;
        QPointer<QProgressBar> bar_;
    };

    QuonImporter(const Wizt::MainWindowRef& mainWindow, const QDir& root, QWidget* parent);
    ~QuonImporter() override;

    // The project the combo box shows; "" without one.
    QString ProjectName() const override;
    // The project folder once it is verified (and its coordinate folder made); "" after a warning.
    QString OutputDirectory() const override;

    // Folders and data files of the current project, joined as text; all "" without a project.
    QString LocalImportDirName() const;
    QString LocalProjectDirName() const;
    QString LODFileName() const;
    // "LOD_temp" with n padded to eight digits (longer numbers keep all of theirs).
    QString LOD_Intermediate_FileName(int n) const;
    QString PointCloudFileName() const;
    QString LIDARFileName() const;
    QString MeasuringPointsFileName() const;
    QString OQX_PointCloudFileName() const;
    QString OQX_PointCloudScript() const;

    // Whether the current project's folder is there, making its coordinate folder when it is
    // missing; a warning box tells the user what is not.
    bool VerifyLocalProjectDirName() const;

    // The folder import dialogs start in; a stored file path stands for its folder.
    QString DefaultDownloadLocation() const;
    void setDefaultDownloadLocation(const QString& path) const;

    // Lists the projects again and selects the stored current one (without writing it).
    void rescanProjectRegion();
    // Makes the project's folder, stores its coordinate system from the radio buttons and selects it.
    bool CreateNewProject(const QString& name);
    // A project requested by the information program for a 2D box; the last number is not used.
    void initialize(double x0, double y0, double x1, double y1, const std::string& name, int);
    static bool haveQuonInfoInstalled();
    void adjustEmbeddedImageWidths(int width) const;

    // Coordinate systems: the stored code of a project (-3 when none is stored, -4 when the project
    // list is gone), its folder name and its display name.
    int getCoordinateSystem(const QString& project) const;
    int getCoordinateSystem() const;
    void setCoordinateSystem(int code, const QString& project) const;
    void setCoordinateSystem(int code) const;
    QString CoordSystem() const;
    QString CoordSystemByName() const;

    // The terrain-model box, whose readiness decides whether the 3D view can open.
    Marivolt::DGMConverter* terrainModelBox() const;

    void setCameraSetter(const CameraSetter* setter) { cameraSetter_ = setter; }
    const CameraSetter* cameraSetter() const { return cameraSetter_; }

    // The 2D box of the last project the information program set up, for the next 3D view.
    bool hasPendingCamera() const { return pendingCamera_; }
    const double* pendingCameraBox() const { return cameraBox_; }

    // Shows the note that a high-resolution point cloud is there, or the button to ask for one.
    void updateOQXDataInfo() const;

    // Runs a view script statement by statement, each line one statement numbered by its line,
    // showing each in the status bar. A statement that throws ends the script with a warning; the
    // answer is true all the same.
    bool ExecScript(const std::string& text, const std::string& name) const;
    // A script compiled into the program (":/Tools.vis"); false when it is missing or empty.
    bool ExecResourceScript(const char* path);
    // A script of the project folder; true when there is none or it ran, false when it is there
    // but cannot be opened.
    bool ExecProjectScript(const QString& fileName) const;

public slots:
    // Refreshes the terrain model's readiness, the window title and each box's availability.
    void updateDataReadyness();
    void ProceedToRender();
    void ViewDataImporter();
    void InputNewProjectArea();
    void displayHowToGetOQXData();
    void ImportNewLOD();
    void ImportNewPointCloud();
    void ImportNewMeasuring();
    void SelectNewLocal();
    void SelectNewServerDir();
    void SelectProjectRegion(const QString& name);
    void execQuonInfo();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Wizt::MainWindowRef mainWindow_;
    QDir root_;
    QPointer<QComboBox> projects_;
    QPointer<QPushButton> newProject_;
    QPointer<QRadioButton> utm_;
    QPointer<QRadioButton> gaussKrueger_;
    QPointer<QPushButton> localDir_;
    QPointer<Marivolt::DGMConverter> terrainModel_;
    QPointer<QProgressBar> lodBar_;
    QPointer<QProgressBar> pointCloudBar_;
    QPixmap logo_;
    QPointer<Wizt::URLLabel> logoLabel_;
    QPointer<QPushButton> show3D_;
    QPointer<QPushButton> proceed3D_;
    QPointer<QPushButton> quonInfo_;
    const CameraSetter* cameraSetter_ = nullptr;
    double cameraBox_[4] = {0, 0, 0, 0};
    bool pendingCamera_ = false;
    QPointer<DataImport> surveyPoints_;
    QPointer<QGroupBox> directories_;
    QPointer<QLabel> currentDir_;
    QPointer<QPushButton> requestHighRes_;
    QPointer<QLabel> highRes_;
    QPointer<QLabel> projectInfo_;
    bool remoteProject_ = false;

    // One import of column text files into a data file of the project.
    struct ColumnTextImport {
        const char* settingsKey; // the project name is appended
        const char* caption;
        const char* filter;
        QString (QuonImporter::*output)() const;
        int argument;
        QProgressBar* bar;
        int step;
    };
    void importColumnText(const ColumnTextImport& import);

    // Warnings of the page; those of the checks have no parent (they also come while another
    // window is in front).
    static void warn(QWidget* parent, const QString& title, const QString& text);
    void buildProjectBox(class QGridLayout* grid);
    void buildImportBoxes(class QGridLayout* grid);
    void buildDirectoryRow(class QGridLayout* grid);
    Wizt::qVMainWindow* windowWidget() const;
    // A file of the project folder; "" without a project.
    QString projectFile(const char* name) const;
    // LOD_Intermediate_FileName of a given project folder.
    static QString intermediateFileIn(const QString& folder, int n);
};

// A file name as the converters take it: in the local 8-bit encoding.
std::string EncodeFilename(const QString& name);
// The drop shadow the page's boxes carry; the widget it is given to owns it.
QGraphicsDropShadowEffect* newShadow();
// The bar of an import box: centred text, 0 to 100, at 0.
QProgressBar* newQProgressBar(QWidget* parent);
