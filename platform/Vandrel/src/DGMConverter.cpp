/*
 * Answers whether the current project already has its terrain model, by looking for DGM.f5 in the
 * project manager's output directory; construction is left to the base class.
 */
#include <Marivolt/DGMConverter.hpp>

#include <Wizt/qVProjectManager.hpp>

#include <QFileInfo>

namespace Marivolt {

DGMConverter::DGMConverter(Wizt::qVProjectManager* manager, const QString& title, const QString& text)
    : Wizt::qVConverterBox(manager, title, text)
{
}

DGMConverter::~DGMConverter() = default;

bool DGMConverter::isReady() const
{
    const Wizt::qVProjectManager* manager = getProjectManager();
    if (!manager || manager->ProjectName().isEmpty())
        return false;
    const QString dir = manager->OutputDirectory();
    if (dir.isEmpty())
        return false;
    // The file is looked up, not opened; a directory of that name does not count.
    const QFileInfo dgm(dir + "/DGM.f5");
    return dgm.isFile() && dgm.isReadable();
}

} // namespace Marivolt
