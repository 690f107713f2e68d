/*
 * Defines the constructor, which hands its parent to QFrame, and the out-of-line destructors.
 */
#include <Nerith/qVProjectManager.hpp>

namespace Wizt {

ProjectManager::~ProjectManager() = default;

qVProjectManager::qVProjectManager(QWidget* parent) : QFrame(parent) {}
qVProjectManager::~qVProjectManager() = default;

} // namespace Wizt
