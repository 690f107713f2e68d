#pragma once
// Viewer creators: each makes viewers of one kind inside the framework main window. The window
// shows every creator it has to the program's viewer-creation hook, which asks for the viewers it
// wants.
#include <Driftel/VCreationPreferences.hpp>
#include <Driftel/VObject.hpp>
#include <qtarn/Export.hpp>

#include <QString>

#include <string>

namespace Wizt {

class QTARN_API qVDriftelViewerCreatorBase {
public:
    explicit qVDriftelViewerCreatorBase(const std::string& name);
    virtual ~qVDriftelViewerCreatorBase();
    qVDriftelViewerCreatorBase(const qVDriftelViewerCreatorBase&) = delete;
    qVDriftelViewerCreatorBase& operator=(const qVDriftelViewerCreatorBase&) = delete;

    // The kind of viewer made ("ImportanceView").
    const std::string name;

    // A new viewer under `viewerName`, made with the preferences (null: none). The window keeps it
    // for as long as the window lives; the caller gets a reference of its own. Empty when the
    // viewer cannot be made (the window is gone).
    virtual VObjectPtr createViewer(const CreationPreferencesPtr& preferences, const QString& viewerName) const = 0;
};

} // namespace Wizt
