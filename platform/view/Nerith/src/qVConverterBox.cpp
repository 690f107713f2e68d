/*
 * Builds a group box with a wrapped text, an import button and a progress bar, stacked from top to
 * bottom. A click on the button goes to importData, and updateDataReadyness reports the result of
 * isReady as a signal.
 */
#include <Nerith/qVConverterBox.hpp>
#include <Nerith/qVProjectManager.hpp>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace Wizt {

// The manager is also the Qt parent, so it deletes the box with itself and manager_ is not owned
// here.
qVConverterBox::qVConverterBox(qVProjectManager* manager, const QString& title, const QString& text)
    : QGroupBox(title, manager), manager_(manager)
{
    setObjectName("Dataimport");
    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(text, this);
    label_->setWordWrap(true);
    layout->addWidget(label_);
    button_ = new QPushButton(tr("Datenimport"), this);
    layout->addWidget(button_);
    bar_ = new QProgressBar(this);
    bar_->setObjectName("Dataimport");
    bar_->setAlignment(Qt::AlignCenter);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    layout->addWidget(bar_);
    connect(button_, &QPushButton::clicked, this, &qVConverterBox::importData);
}

qVConverterBox::~qVConverterBox() = default;

qVProjectManager* qVConverterBox::getProjectManager() const
{
    return manager_;
}

QPushButton* qVConverterBox::getImportButton() const
{
    return button_;
}

QProgressBar* qVConverterBox::getProgressBar() const
{
    return bar_;
}

bool qVConverterBox::isReady() const
{
    return false;
}

void qVConverterBox::updateDataReadyness()
{
    // One signal goes out on each call, even when the answer is the same as before.
    if (isReady())
        emit Ready();
    else
        emit NotReady();
}

void qVConverterBox::importData() {}

} // namespace Wizt
