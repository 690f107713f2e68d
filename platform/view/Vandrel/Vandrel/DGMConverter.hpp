#pragma once
// The terrain-model box: ASCII grid files of the current project's region become "DGM.f5".
#include <Nerith/qVConverterBox.hpp>
#include <qtarn/Export.hpp>

#include <QStringList>

namespace Marivolt {

class QTARN_API DGMConverter : public Wizt::qVConverterBox {
    Q_OBJECT
public:
    DGMConverter(Wizt::qVProjectManager* manager, const QString& title, const QString& text);
    ~DGMConverter() override;

    // A readable terrain model in the current project. Without a project the answer is no, and
    // the project manager is not asked for a folder.
    bool isReady() const override;

    // Converts the grid files into the current project's "DGM.f5" (see importInto). False without a
    // project folder (the project manager has shown why) and on failure.
    bool importFiles(const QStringList& files);

public slots:
    // Asks for the grid files (the folder of the last import first) and imports them into the project
    // current when the box was pressed, whatever project is current once the dialog closes.
    void importData() override;

private:
    // Converts the grid files into folder's "DGM.f5" (see convertAsciiGridsToDGM), with the progress
    // on the box's bar. Success emits haveNewData(); a failure is shown in a warning box and leaves
    // the earlier terrain model. Either way the readiness is updated.
    bool importInto(const QStringList& files, const QString& folder);
    // The bar tells, as the page's other bars, whether the current project has a terrain model.
    void showReadiness(bool ready);
};

} // namespace Marivolt
