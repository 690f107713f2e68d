#pragma once
// Viewers of the importance view: pages of the main window's importance panel, in which the slots
// marked as important are offered to the user. A viewer made with the preference "ImportanceLevel"
// also offers slots by their importance level.
#include <Driftel/VObject.hpp>
#include <qtarn/Export.hpp>

#include <QPointer>

class QWidget;

namespace Wizt {

class QTARN_API ImportanceViewer : public VObject {
public:
    ImportanceViewer(const std::string& name, int order, const CreationPreferencesPtr& preferences);
    // Its page goes with it.
    ~ImportanceViewer() override;

    // The viewer's page; null once the panel holding it is gone.
    QWidget* getWidget() const { return widget_; }
    void setWidget(QWidget* page) { widget_ = page; }

    bool showsImportanceLevels() const;

private:
    QPointer<QWidget> widget_;
};

} // namespace Wizt
