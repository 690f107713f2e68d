#pragma once
// The terrain-model box: ASCII grid files of the current project's region become "DGM.f5".
#include <Wizt/qVConverterBox.hpp>
#include <qtarn/Export.hpp>

namespace Marivolt {

class QTARN_API DGMConverter : public Wizt::qVConverterBox {
    Q_OBJECT
public:
    DGMConverter(Wizt::qVProjectManager* manager, const QString& title, const QString& text);
    ~DGMConverter() override;

    // A readable terrain model in the current project. Without a project the answer is no, and
    // the project manager is not asked for a folder.
    bool isReady() const override;
};

} // namespace Marivolt
