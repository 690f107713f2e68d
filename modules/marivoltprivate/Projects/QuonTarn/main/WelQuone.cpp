#include "WelQuone.hpp"

#include "Identity.hpp"

#include <Wizt/ClickableQLabel.hpp>
#include <Wizt/VValue.hpp>

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {
const bool creatorsRegistered = Wizt::registerValueCreators<double>();

constexpr Qt::Alignment TopCentre = Qt::AlignHCenter | Qt::AlignTop | Qt::AlignVCenter;
constexpr Qt::Alignment Centre = Qt::AlignCenter;
} // namespace

WelQuone::WelQuone(const Wizt::MainWindowRef& mainWindow, QWidget* parent) : QFrame(parent), mainWindow_(mainWindow)
{
    auto* grid = new QGridLayout(this);

    auto* header = new QLabel(QString::fromUtf8("QuonTarn™"), this);
    header->setObjectName("QuonImportHeader");
    grid->addWidget(header, 0, 0, 1, 2, TopCentre);

    updateInfo_ = new Wizt::ClickableQLabel(this);
    updateInfo_->setObjectName("UpdateQuonTarn");
    updateInfo_->hide();
    grid->addWidget(updateInfo_, 1, 0, 1, 2, TopCentre);

    updateButton_ = new QPushButton("Update", this);
    updateButton_->setObjectName("UpdateQuonTarn");
    updateButton_->hide();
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

void WelQuone::setProjectLabel(const QString& text)
{
    if (projectLabel_)
        projectLabel_->setText(text);
}

QString WelQuone::projectLabel() const
{
    return projectLabel_ ? projectLabel_->text() : QString();
}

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

void WelQuone::doRenameProject()
{
    if (projectEditor_)
        projectEditor_->hide();
    if (projectLabel_)
        projectLabel_->show();
}
