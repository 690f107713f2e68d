/*
 * Builds a form of editors for the slots marked as important and keeps it in step with the
 * network. A half-second timer and the network follower both run refresh, which gathers the rows,
 * rebuilds the form only when names or labels differ from the last ones, and then copies the
 * current values into the editors. Edits go the other way, to a slot looked up by name at that
 * moment.
 */
#include <Nerith/ImportancePage.hpp>

#include "NetworkFollower.hpp"
#include "SlotProperty.hpp"
#include <Kravo/VAction.hpp>
#include <Driftel/VNetwork.hpp>
#include <Driftel/VObject.hpp>

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace Wizt {

namespace {

struct Row {
    std::string object, slot, label;
    SlotPtr input;
};

std::vector<Row> importantSlots()
{
    std::vector<Row> rows;
    for (const VObjectPtr& object : VObject::getObjects()) {
        // An object marked "false" drops all its slots, whatever their own marks say. Without that
        // mark each slot is judged by its own.
        const ValueBasePtr marked = VNetwork::getObjectProperty(*object, "qTarn::Important");
        if (marked && marked->Text() == "false")
            continue;
        for (const SlotPtr& slot : object->getSlots()) {
            if (slotPropertyText(slot, "qTarn::Important") != "true")
                continue;
            std::string label = slotPropertyText(slot, "DisplayName");
            if (label.empty())
                label = slotPropertyText(slot, "iDisplayName");
            if (label.empty())
                label = slot->getSlotName();
            rows.push_back(Row{object->Name(), slot->getSlotName(), label, slot});
        }
    }
    return rows;
}

// The editors' handlers keep names and look the slot up when used, since the object may have been
// removed or made anew meanwhile. Null when it is gone.
SlotPtr findSlot(const std::string& object, const std::string& slot)
{
    const VObjectPtr found = VObject::find(object);
    return found ? found->getSlot(slot) : SlotPtr();
}

} // namespace

ImportancePage::ImportancePage(const ValuePoolPtr& actionPool, QWidget* parent)
    : QWidget(parent), form_(new QFormLayout(this)), timer_(new QTimer(this)), actionPool_(actionPool)
{
    connect(timer_, &QTimer::timeout, this, &ImportancePage::refresh);
    timer_->start(500);
    follower_ = std::make_unique<NetworkFollower>([this] { refresh(); });
    follower_->schedule();
}

ImportancePage::~ImportancePage() = default;

void ImportancePage::refresh()
{
    const std::vector<Row> rows = importantSlots();
    std::vector<std::string> names;
    // The label is part of the comparison, so a renamed slot rebuilds the form, while a changed
    // value does not.
    for (const Row& row : rows)
        names.push_back(row.object + "." + row.slot + "\n" + row.label);
    if (names != rows_) {
        // Removing a row deletes its widgets, and their connections go with them.
        while (form_->rowCount() > 0)
            form_->removeRow(0);
        for (const Row& row : rows) {
            const ValueBasePtr value = row.input->getValueBase(ValuePoolPtr());
            const QString name = QString::fromStdString(row.object + "." + row.slot);
            const std::string object = row.object, slot = row.slot;
            QWidget* editor;
            // The value's type chooses the editor; a slot without a value gets a text line.
            if (value && value->getType() == typeid(bool)) {
                auto* box = new QCheckBox;
                connect(box, &QCheckBox::toggled, [object, slot](bool on) {
                    if (const SlotPtr s = findSlot(object, slot))
                        VNetwork::setSlotValue(s, on ? "true" : "false");
                });
                editor = box;
            } else if (value && value->getType() == typeid(Kelbo::StrongPtr<VAction, VAction>)) {
                // An action has no text to edit: its button fires it, as the tool bar's does.
                auto* button = new QPushButton(QString::fromStdString(row.label));
                const ValuePoolPtr pool = actionPool_;
                connect(button, &QPushButton::clicked, [object, slot, pool] { triggerAction(object, slot, pool); });
                editor = button;
            } else {
                auto* line = new QLineEdit;
                connect(line, &QLineEdit::editingFinished, [object, slot, line] {
                    if (const SlotPtr s = findSlot(object, slot))
                        VNetwork::setSlotValue(s, line->text().toStdString());
                });
                editor = line;
            }
            editor->setObjectName(name);
            // A button carries its label itself.
            if (qobject_cast<QPushButton*>(editor))
                form_->addRow(editor);
            else
                form_->addRow(QString::fromStdString(row.label), editor);
        }
        rows_ = names;
    }
    // The widgets show the current values, unless the user is editing one.
    for (const Row& row : rows) {
        const ValueBasePtr value = row.input->getValueBase(ValuePoolPtr());
        // Found by the object name given when the row was built, "object.slot".
        QWidget* editor = findChild<QWidget*>(QString::fromStdString(row.object + "." + row.slot));
        if (!value || !editor || editor->hasFocus())
            continue;
        if (auto* box = qobject_cast<QCheckBox*>(editor)) {
            // Without the blocker, setChecked would emit toggled and write the value straight back
            // to the slot. A line edit needs none: setText does not emit editingFinished.
            const QSignalBlocker quiet(box);
            box->setChecked(value->Text() == "true");
        } else if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setText(QString::fromStdString(value->Text()));
    }
}

} // namespace Wizt
