#pragma once
// Test-only: answers the modal dialogs a program opens (message boxes, input dialogs, file dialogs)
// as a user would, and keeps a transcript of what each one asked. The program's in-process tests
// use it directly; the test pilot preloaded into the staged program uses it too. Product code never
// sees it.
//
// Answers are queued in order. The dialog in front takes the first queued answer that fits its kind
// (a button for a message box; a text or a cancel for an input dialog; files or a cancel for a file
// dialog); when the first answer does not fit, the dialog gets its default answer and the queue stays:
// a message box its Ok (or default) button, an input or file dialog a cancel. A wait first in the
// queue keeps the dialog in front open, unanswered, until its condition holds (the test does
// something meanwhile); then the next answer is given.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace qtarn {

struct DialogAnswer {
    enum Kind { Button, Text, Files, Cancel, Wait };
    Kind kind = Cancel;
    QMessageBox::StandardButton button = QMessageBox::Ok;
    QStringList values;
    std::function<bool()> ready; // a wait: asked while a dialog is in front; true ends the wait

    static DialogAnswer press(QMessageBox::StandardButton b) { return {Button, b, {}}; }
    static DialogAnswer text(const QString& t) { return {Text, QMessageBox::NoButton, {t}}; }
    // Absolute paths; one folder for a folder dialog.
    static DialogAnswer files(const QStringList& paths) { return {Files, QMessageBox::NoButton, paths}; }
    static DialogAnswer cancel() { return {Cancel, QMessageBox::NoButton, {}}; }
    static DialogAnswer waitUntil(std::function<bool()> condition)
    {
        return {Wait, QMessageBox::NoButton, {}, std::move(condition)};
    }
};

// One dialog as the user met it.
struct SeenDialog {
    QString kind;    // "messagebox", "input" or "file"
    QString title;   // the window title (a file dialog's caption)
    QString text;    // message text, input label, or the folder a file dialog opened in
    QString details; // message box: icon and buttons ("2|400 ..."); input: preset; file: filters
    bool hasParent = false;
    QString answer; // the button pressed (hex), the text or files given, or "cancel"

    // The line the pilot reports: message boxes as "title|text|icon|parent|buttons", the others as
    // "title|text|details|parent|answer".
    QString line() const
    {
        const QString parent = hasParent ? "parent" : "noparent";
        if (kind == "messagebox")
            return title + "|" + text + "|" + details.section('|', 0, 0) + "|" + parent + "|" + details.section('|', 1);
        return title + "|" + text + "|" + details + "|" + parent + "|" + answer;
    }
};

class DialogAnswerer {
public:
    void push(const DialogAnswer& answer) { queue_.push_back(answer); }
    bool idle() const { return queue_.empty(); }
    std::size_t pending() const { return queue_.size(); }

    // Every dialog answered so far, in order.
    std::vector<SeenDialog> seen;
    // Hears of each dialog as it is shown, before it is answered (a test may grab it).
    std::function<void(QWidget* dialog)> showing;

    // Answers the dialog in front, if a modal one is shown; true when it answered one.
    bool answerOne()
    {
        QWidget* front = QApplication::activeModalWidget();
        if (!front || !front->isVisible()) {
            front = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->isModal() && qobject_cast<QDialog*>(w))
                    front = w;
        }
        if (!front)
            return false;
        while (!queue_.empty() && queue_.front().kind == DialogAnswer::Wait) {
            if (!queue_.front().ready())
                return false;
            queue_.pop_front();
        }
        if (showing)
            showing(front);
        if (auto* box = qobject_cast<QMessageBox*>(front))
            return answerBox(box);
        if (auto* input = qobject_cast<QInputDialog*>(front))
            return answerInput(input);
        if (auto* files = qobject_cast<QFileDialog*>(front))
            return answerFiles(files);
        return false;
    }

    // Answers dialogs on a timer of its own from now on, also inside the event loops of modal
    // dialogs (a timer does not fire again while its own handler runs, so the code that opens the
    // dialogs must not run from this timer); `answered` hears of each answered dialog.
    void startAnswering(int intervalMs = 20, std::function<void(const SeenDialog&)> answered = {})
    {
        timer_ = std::make_unique<QTimer>();
        QObject::connect(timer_.get(), &QTimer::timeout, [this, answered]() {
            if (answerOne() && answered)
                answered(seen.back());
        });
        timer_->start(intervalMs);
    }

    // The dialogs of one kind, as their lines.
    QStringList lines(const QString& kind) const
    {
        QStringList out;
        for (const SeenDialog& d : seen)
            if (d.kind == kind)
                out << d.line();
        return out;
    }

private:
    std::deque<DialogAnswer> queue_;
    std::unique_ptr<QTimer> timer_;

    bool take(DialogAnswer::Kind fitting, DialogAnswer& answer)
    {
        if (queue_.empty())
            return false;
        const DialogAnswer::Kind kind = queue_.front().kind;
        if (kind != fitting && (kind != DialogAnswer::Cancel || fitting == DialogAnswer::Button))
            return false;
        answer = queue_.front();
        queue_.pop_front();
        return true;
    }

    bool answerBox(QMessageBox* box)
    {
        SeenDialog d{"messagebox", box->windowTitle(), box->text(), {}, box->parentWidget() != nullptr, {}};
        QStringList buttons;
        for (QAbstractButton* b : box->buttons())
            buttons << QString::number(int(box->standardButton(b)), 16);
        d.details = QString::number(int(box->icon())) + "|" + buttons.join(' ');
        DialogAnswer answer;
        QAbstractButton* press = nullptr;
        if (take(DialogAnswer::Button, answer))
            press = box->button(answer.button);
        if (!press)
            press = box->button(QMessageBox::Ok);
        if (!press)
            press = box->defaultButton();
        if (!press && !box->buttons().isEmpty())
            press = box->buttons().first();
        d.answer = press ? QString::number(int(box->standardButton(press)), 16) : "cancel";
        seen.push_back(d);
        // A click, so the box knows which button ended it (the static functions answer that).
        if (press)
            press->click();
        else
            box->reject();
        return true;
    }

    bool answerInput(QInputDialog* input)
    {
        SeenDialog d{
            "input", input->windowTitle(), input->labelText(), input->textValue(), input->parentWidget() != nullptr,
            "cancel"};
        DialogAnswer answer;
        if (take(DialogAnswer::Text, answer) && answer.kind == DialogAnswer::Text) {
            d.answer = answer.values.value(0);
            seen.push_back(d);
            input->setTextValue(answer.values.value(0));
            input->accept();
            return true;
        }
        seen.push_back(d);
        input->reject();
        return true;
    }

    bool answerFiles(QFileDialog* dialog)
    {
        SeenDialog d{"file",
                     dialog->windowTitle(),
                     dialog->directory().absolutePath(),
                     dialog->nameFilters().join(";;"),
                     dialog->parentWidget() != nullptr,
                     "cancel"};
        DialogAnswer answer;
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (edit && take(DialogAnswer::Files, answer) && answer.kind == DialogAnswer::Files &&
            !answer.values.isEmpty()) {
            d.answer = answer.values.join('|');
            seen.push_back(d);
            // Typed as a user types several names: each one quoted.
            QString typed = answer.values.size() == 1 ? answer.values.first() : QString();
            if (answer.values.size() > 1)
                for (const QString& path : answer.values)
                    typed += "\"" + path + "\" ";
            edit->setText(typed.trimmed());
            static_cast<QDialog*>(dialog)->accept(); // the file dialog's own check of the names
            if (dialog->isVisible())                 // refused by the dialog (no such file): the user gives up
                dialog->reject();
            return true;
        }
        seen.push_back(d);
        dialog->reject();
        return true;
    }
};

// Chooses the item with this text in a combo box as a user does: opens its list, moves to the
// item and presses Return, so the box emits its activation signals. False when no item has it.
inline bool chooseInComboBox(QComboBox* combo, const QString& text)
{
    const int index = combo ? combo->findText(text) : -1;
    if (index < 0)
        return false;
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    view->setCurrentIndex(combo->model()->index(index, combo->modelColumn(), combo->rootModelIndex()));
    int activations = 0;
    const auto counting =
        QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), [&activations]() { ++activations; });
    // The list takes Return as a shortcut override or as a key press, depending on focus.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &override);
    if (!activations) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &press);
    }
    QObject::disconnect(counting);
    if (view->isVisible())
        combo->hidePopup();
    return activations > 0;
}

} // namespace qtarn
