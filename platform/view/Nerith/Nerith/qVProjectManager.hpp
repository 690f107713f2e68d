#pragma once
// A page that manages the user's projects and tells converters where their output goes.
#include <qtarn/Export.hpp>

#include <QFrame>
#include <QString>

namespace Wizt {

class QTARN_API ProjectManager {
public:
    virtual ~ProjectManager();
    // The current project's name; empty without a project.
    virtual QString ProjectName() const = 0;
    // The folder where converters write the current project's data; empty when there is none.
    virtual QString OutputDirectory() const = 0;
};

class QTARN_API qVProjectManager : public QFrame, public ProjectManager {
    Q_OBJECT
public:
    explicit qVProjectManager(QWidget* parent = nullptr);
    ~qVProjectManager() override;
};

} // namespace Wizt
