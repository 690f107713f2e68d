/*
 * Gives each test a page built on a fresh temporary tree, with helpers that find the page's
 * widgets by text or object name. SetUp redirects the settings, makes the root folder and starts
 * the answering of dialogs, so folders and settings that a page is to find are prepared after it
 * and before makePage. The lookups go through the page member and need a page that has been made.
 * For dialogs, a test queues answers, triggers the page and then reads what was shown through the
 * answerer.
 */
#pragma once
// The import page in this process, behind a framework window: its settings in a temporary folder,
// its dialogs answered as a user answers them.
#include <qtarn/DialogAnswers.hpp>
#include <qtarn/TestApplication.hpp>
#include "QuonImporter.hpp"

#include <Nerith/qVMainWindow.hpp>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds PrintTo by the namespace of the argument's type, so these overloads must lie
// where Qt's classes lie.
QT_BEGIN_NAMESPACE
// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << "{ \"" << list.join("\", \"").toStdString() << "\" }";
}
QT_END_NAMESPACE

namespace importpage {

inline QApplication& app()
{
    return qtarn::testApplication<QApplication>("QuonTarnProgramTests");
}

// The assertion leaves only this helper, not the calling test, and needs a function that returns
// void.
inline void touch(const QString& path, const QByteArray& content = QByteArray())
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

inline QVariant setting(const QString& key)
{
    return QSettings().value(key);
}

inline void setSetting(const QString& key, const QVariant& value)
{
    QSettings().setValue(key, value);
}

class ImportPage : public ::testing::Test {
protected:
    // Declared first and so destroyed last, after the members that may still use files in it.
    QTemporaryDir tmp;
    Wizt::MainWindowPtr window;
    // Turns null by itself when the page is deleted along with its window.
    QPointer<QuonImporter> page;
    qtarn::DialogAnswerer answers;
    QString rootFolder; // the program's folder; a folder in tmp when empty

    void SetUp() override
    {
        app();
        QCoreApplication::setOrganizationName("OQX");
        QCoreApplication::setApplicationName("QuonTarn");
        // Each test its own store; "QuonInfo" lies beside it.
        for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, tmp.path() + "/cfg");
        QDir().mkpath(root());
        answers.startAnswering();
    }

    void TearDown() override
    {
        if (window)
            window->remove();
    }

    QString root() const { return rootFolder.isEmpty() ? tmp.path() + "/root" : rootFolder; }
    QString data() const { return root() + "/DATA"; }

    QuonImporter& makePage()
    {
        window = Wizt::MainWindowPtr(new Wizt::VMainWindow(false, false, false, {}));
        page = new QuonImporter(Wizt::MainWindowRef(window), QDir(root()), nullptr);
        // Behind the 3D view and a welcome page, as in the program.
        window->getWidget()->getStack()->addWidget(new QWidget);
        window->getWidget()->getStack()->addWidget(page);
        return *page;
    }

    template <class W> W* widget(const QString& text) const
    {
        for (W* w : page->findChildren<W*>())
            if (w->property("text").toString() == text || w->property("title").toString() == text)
                return w;
        return nullptr;
    }
    QComboBox* combo() const { return page->findChild<QComboBox*>("QuonImporter"); }

    QStringList items() const
    {
        QStringList out;
        // The list is looked up anew each time because tests delete it; without it the answer is
        // empty.
        for (int i = 0; combo() && i < combo()->count(); ++i)
            out << combo()->itemText(i);
        return out;
    }

    QStringList boxes() const { return answers.lines("messagebox"); }
    static QString box(const char* title, const QString& text, bool parent)
    {
        return QString::fromUtf8(title) + "|" + text + "|2|" + (parent ? "parent" : "noparent") + "|400";
    }
};

} // namespace importpage
