#pragma once
// A page of the importance view: the slots marked "qTarn::Important" (of objects not themselves
// marked unimportant), each under its "DisplayName" or "iDisplayName" as a widget that edits it:
// a check box for flags, a button that fires an action, a line for any other value. The page follows
// the network as it changes. Its buttons fire their actions in the pool of the viewer it serves, so a
// tool armed by one takes that viewer's pointer. New rows come as soon as the network changed,
// before the window lays out and draws; values are followed every half second.
#include <Driftel/ValuePool.hpp>
#include <qtarn/Export.hpp>

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QFormLayout;
class QTimer;

namespace Wizt {

class NetworkFollower;

class QTARN_API ImportancePage : public QWidget {
    Q_OBJECT
public:
    // Actions fire in actionPool; a null pool is the global one.
    explicit ImportancePage(const ValuePoolPtr& actionPool = ValuePoolPtr(), QWidget* parent = nullptr);
    ~ImportancePage() override;

    // Brings the rows up to date with the network; rows are named "object.slot".
    void refresh();

private:
    QFormLayout* form_;
    QTimer* timer_;
    ValuePoolPtr actionPool_;
    std::vector<std::string> rows_;
    std::unique_ptr<NetworkFollower> follower_;
};

} // namespace Wizt
