#include "QuonImporter.hpp"

#include <Marivolt/DGMConverter.hpp>
#include <Wizt/TypedSlot.hpp>
#include <Wizt/VValue.hpp>
#include <Wizt/qVMainWindow.hpp>

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>

namespace {
const bool creatorsRegistered = Wizt::registerSlotCreators<bool>() && Wizt::registerValueCreators<double, bool>();
}

QuonImporter::QuonImporter(const Wizt::MainWindowRef& mainWindow, const QDir& root, QWidget* parent)
    : Wizt::qVProjectManager(parent), mainWindow_(mainWindow), root_(root)
{
    setObjectName("QuonImporter");
    auto* grid = new QGridLayout(this);

    auto* header = new QLabel(QString::fromUtf8("QuonTarn™"), this);
    header->setObjectName("QuonImportHeader");
    header->setAlignment(Qt::AlignHCenter);
    grid->addWidget(header, 0, 1, 1, 2, Qt::AlignHCenter | Qt::AlignVCenter | Qt::AlignTop);

    projects_ = new QComboBox(this);
    projects_->setObjectName("QuonImporter");
    projects_->hide();
    grid->addWidget(projects_, 1, 1, 1, 2, Qt::AlignCenter);

    terrainModel_ = new Marivolt::DGMConverter(
        this, tr("Import DGM File(s)"),
        QString::fromUtf8("Digitales Geländemodell basierend auf ASCII Grid Daten (.grd Dateiformat)"));
    terrainModel_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    grid->addWidget(terrainModel_, 2, 0, Qt::AlignHCenter | Qt::AlignVCenter | Qt::AlignTop);
    connect(terrainModel_, &Wizt::qVConverterBox::haveNewData, this, &QuonImporter::updateDataReadyness);

    proceed3D_ = new QPushButton(QString::fromUtf8("Zur 3D Anzeige"), this);
    proceed3D_->setObjectName("ProceedToRender");
    grid->addWidget(proceed3D_, 5, 3, Qt::AlignRight | Qt::AlignBottom);
    connect(proceed3D_, &QPushButton::clicked, this, &QuonImporter::ProceedToRender);
    connect(terrainModel_, &Wizt::qVConverterBox::Ready, proceed3D_, &QWidget::show);
    connect(terrainModel_, &Wizt::qVConverterBox::NotReady, proceed3D_, &QWidget::hide);
}

QuonImporter::~QuonImporter() = default;

QString QuonImporter::ProjectName() const
{
    return projects_ ? projects_->currentText() : QString();
}

QString QuonImporter::OutputDirectory() const
{
    // Projects come with the project list; without a project there is no output folder.
    return QString();
}

Marivolt::DGMConverter* QuonImporter::terrainModelBox() const
{
    return terrainModel_;
}

void QuonImporter::updateDataReadyness()
{
    if (terrainModel_)
        terrainModel_->updateDataReadyness();
}

void QuonImporter::ProceedToRender() {}

void QuonImporter::ViewDataImporter()
{
    Wizt::MainWindowPtr window(mainWindow_);
    if (!window)
        return;
    Wizt::qVMainWindow* widget = window->getWidget();
    if (!widget)
        return;
    widget->getStack()->setCurrentIndex(2);
    widget->statusBar()->hide();
    for (auto& entry : widget->getNamedWidgets())
        if (entry.second)
            entry.second->hide();
    if (QWidget* inspector = widget->getInspector())
        inspector->hide();
}
