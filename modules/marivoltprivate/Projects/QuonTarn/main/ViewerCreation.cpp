#include "ViewerCreation.hpp"

void createProgramViewers(const Wizt::qVDriftelViewerCreatorBase& creator)
{
    if (creator.name != "ImportanceView")
        return;
    // The window keeps its viewers; the program needs no reference of its own.
    creator.createViewer(Wizt::CreationPreferencesPtr(), "Standard");
    const Wizt::CreationPreferencesPtr importanceLevel(new Wizt::VCreationPreferences("ImportanceLevel"));
    creator.createViewer(importanceLevel, "Erweitert");
}
