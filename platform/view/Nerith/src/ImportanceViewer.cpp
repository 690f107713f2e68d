/*
 * Ties a widget's life to that of a view object and reads from the creation preferences whether
 * importance levels are shown.
 */
#include <Nerith/ImportanceViewer.hpp>

#include <QWidget>

namespace Wizt {

ImportanceViewer::ImportanceViewer(const std::string& name, int order, const CreationPreferencesPtr& preferences)
    : VObject(name, order, preferences)
{
}

ImportanceViewer::~ImportanceViewer()
{
    delete widget_.data();
}

bool ImportanceViewer::showsImportanceLevels() const
{
    // Without preferences the answer is no.
    const CreationPreferencesPtr& preferences = getCreationPreferences();
    return preferences && preferences->has("ImportanceLevel");
}

} // namespace Wizt
