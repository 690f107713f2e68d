#pragma once
// The viewers the program wants of the framework main window's viewer creators.
#include <Nerith/qVDriftelViewerCreatorBase.hpp>

// For the importance view: a viewer "Standard", then "Erweitert", which also offers slots by their
// importance level. Other kinds of viewer are left as the framework makes them.
void createProgramViewers(const Wizt::qVDriftelViewerCreatorBase& creator);
