#pragma once
// A box on a project page that converts one kind of data into the current project and tells
// whether that data is there.
#include <qtarn/Export.hpp>

#include <QGroupBox>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace Wizt {

class qVProjectManager;

class QTARN_API qVConverterBox : public QGroupBox {
    Q_OBJECT
public:
    qVConverterBox(qVProjectManager* manager, const QString& title, const QString& text);
    ~qVConverterBox() override;

    qVProjectManager* getProjectManager() const;
    QPushButton* getImportButton() const;
    QProgressBar* getProgressBar() const;

    // Whether the box's data exists in the current project.
    virtual bool isReady() const;

signals:
    void haveNewData();
    void Ready();
    void NotReady();

public slots:
    // Emits Ready or NotReady as isReady answers.
    void updateDataReadyness();
    // Asks for input files and converts them; the box itself has nothing to convert.
    virtual void importData();

private:
    QPointer<qVProjectManager> manager_;
    QPointer<QLabel> label_;
    QPointer<QPushButton> button_;
    QPointer<QProgressBar> bar_;
};

} // namespace Wizt
