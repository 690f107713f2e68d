#pragma once
// A page of the importance view: the slots marked "qTarn::Important" (of objects not themselves
// marked unimportant), each under its "DisplayName" or "iDisplayName" as a widget that edits it:
// a check box for flags, a button that fires an action, a line for any other value. The page follows
// the network as it changes.
#include <qtarn/Export.hpp>

#include <QWidget>

#include <string>
#include <vector>

class QFormLayout;
class QTimer;

namespace Wizt {

class QTARN_API ImportancePage : public QWidget {
    Q_OBJECT
public:
    explicit ImportancePage(QWidget* parent = nullptr);
    ~ImportancePage() override;

    // Brings the rows up to date with the network; rows are named "object.slot".
    void refresh();

private:
    QFormLayout* form_;
    QTimer* timer_;
    std::vector<std::string> rows_;
};

} // namespace Wizt
