// The program's classes in this process.
#include <qtarn/TestApplication.hpp>
#include "Identity.hpp"
#include "OQXContact.hpp"
#include "QuonImporter.hpp"
#include "ViewerCreation.hpp"
#include "WelQuone.hpp"

#include <Vandrel/DGMConverter.hpp>
#include <Nerith/ClickableQLabel.hpp>
#include <Nerith/qVMainWindow.hpp>

#include <QApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Without library paths, as the program runs: no bearer plug-ins, whose D-Bus calls can stall the
// welcome page's network request.
QApplication& app()
{
    // The application comes first, since constructing it normally loads the platform plug-in
    // through the library paths cleared below.
    QApplication& application = qtarn::testApplication<QApplication>("QuonTarnProgramTests");
    QCoreApplication::setLibraryPaths(QStringList());
    return application;
}

// Stands in for the desktop's URL handling. QDesktopServices calls the handler by slot name, so
// this must be a QObject with a real slot, which is also why the moc output is included at the
// end.
class MailRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// Records what the hook asks of it and hands out viewers nobody else holds.
class FakeViewerCreator : public Wizt::qVDriftelViewerCreatorBase {
public:
    using qVDriftelViewerCreatorBase::qVDriftelViewerCreatorBase;

    struct Call {
        std::string viewer;
        std::string preferences; // "-" for none
        // Neither this nor the weak pointer below keeps its object alive, so a test can ask later
        // whether somebody else still does.
        Wizt::VObjectRef made;
        Kelbo::WeakPtrImpl<Wizt::VCreationPreferences, Kelbo::InterfaceBase> given;
    };
    // Mutable because createViewer is const and still has to record.
    mutable std::vector<Call> calls;

    Wizt::VObjectPtr createViewer(const Wizt::CreationPreferencesPtr& preferences,
                                  const QString& viewerName) const override
    {
        const std::string name = viewerName.toStdString();
        Wizt::VObjectPtr viewer(static_cast<const Kelbo::ReferenceBase<Wizt::VManagedObjectBase>*>(
            new Wizt::VObject(name, 0, preferences)));
        // "other" makes preferences without the expected entry fail the comparison instead of
        // passing as none.
        std::string text = "-";
        if (preferences)
            text = preferences->has("ImportanceLevel") ? "ImportanceLevel" : "other";
        calls.push_back(Call{name, text, Wizt::VObjectRef(viewer), preferences});
        // After the return the caller holds the only strong pointer. Once it lets go, the recorded
        // reference turns invalid, which the viewer test checks.
        return viewer;
    }
};

// Compares the whole text and gives the first match, or null if there is none.
QPushButton* buttonWithText(QWidget* page, const QString& text)
{
    for (auto* b : page->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

TEST(Contact, EachActionWritesItsPreparedMail)
{
    app();
    MailRecorder recorder;
    QDesktopServices::setUrlHandler("mailto", &recorder, "open");
    QObject parent;
    OQXContact contact(&parent);
    contact.ContactOQXSupport();
    contact.RequestOQXData();
    // Unset before the checks: a failing ASSERT below leaves the test and destroys the recorder,
    // which must not stay registered.
    QDesktopServices::unsetUrlHandler("mailto");

    struct Expected {
        QString address, subject, body;
    };
    const std::vector<Expected> expected = {
        {QuonTarnIdentity::SupportAddress, "QuonTarn Feedback",
         QString::fromUtf8("Ich möchte mehr über QuonTarn wissen.")},
        {QuonTarnIdentity::DataAddress, "QuonTarn Data", QString::fromUtf8("Ich möchte mehr Daten.")},
    };
    // Fatal, because the loop indexes the recorded URLs by the expected count.
    ASSERT_EQ(recorder.urls.size(), int(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const QUrl& url = recorder.urls[int(i)];
        EXPECT_EQ(url.scheme(), "mailto");
        EXPECT_EQ(url.path(), expected[i].address);
        const QUrlQuery query(url);
        // Full decoding turns percent-encoded spaces and umlauts back into the plain text of the
        // table.
        EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), expected[i].subject);
        EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), expected[i].body);
        // Subject and body are the whole query, so an extra field would show up here.
        EXPECT_EQ(query.queryItems().size(), 2);
    }
}

TEST(ViewerCreation, OnlyTheImportanceViewGetsItsTwoViewers)
{
    struct Case {
        const char* creator;
        std::vector<std::pair<std::string, std::string>> viewers; // name, preferences
    };
    // The name has to match exactly: other case, a trailing space or an empty name yields no
    // viewers. For the matching name the order of the two viewers counts as well.
    const std::vector<Case> cases = {
        {"ImportanceView", {{"Standard", "-"}, {"Erweitert", "ImportanceLevel"}}},
        {"importanceview", {}},
        {"ImportanceView ", {}},
        {"MonoViewer", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("creator \"") + c.creator + "\"");
        FakeViewerCreator creator(c.creator);
        createProgramViewers(creator);
        // Fatal, since the loop below reads as many calls as the table expects.
        ASSERT_EQ(creator.calls.size(), c.viewers.size());
        for (std::size_t i = 0; i < c.viewers.size(); ++i) {
            EXPECT_EQ(creator.calls[i].viewer, c.viewers[i].first);
            EXPECT_EQ(creator.calls[i].preferences, c.viewers[i].second);
            // The hook keeps neither the viewer nor the preferences.
            EXPECT_FALSE(creator.calls[i].made.valid());
            EXPECT_FALSE(creator.calls[i].given.valid());
        }
    }
}

TEST(WelcomePage, ThreeDButtonFollowsReadinessAndRenameToggles)
{
    app();
    WelQuone page(Wizt::MainWindowRef(), nullptr);
    EXPECT_EQ(page.installedBuild(), -1);
    // A new page answers -1 until a build is set.
    page.setInstalledBuild(QuonTarnIdentity::InstalledBuild);
    EXPECT_EQ(page.installedBuild(), 20170505);

    auto* button3D = page.findChild<QPushButton*>("ProceedToRender");
    ASSERT_NE(button3D, nullptr);
    EXPECT_EQ(button3D->text(), "3D Anzeige");
    // Changes the label only. The button stays enabled, and Indicate3DReady brings the first text
    // back.
    page.ShowIntroInfo();
    EXPECT_EQ(button3D->text(), QString::fromUtf8("3D Anzeige nicht verfügbar"));
    EXPECT_TRUE(button3D->isEnabled());
    page.Indicate3DReady();
    EXPECT_EQ(button3D->text(), "3D Anzeige");

    QSignalSpy to3D(&page, &WelQuone::goto3DView);
    QSignalSpy toImport(&page, &WelQuone::gotoDataImport);
    button3D->click();
    // Checked before the click, because the helper returns null when no button has this text.
    ASSERT_NE(buttonWithText(&page, "Daten Import"), nullptr);
    buttonWithText(&page, "Daten Import")->click();
    EXPECT_EQ(to3D.count(), 1);
    EXPECT_EQ(toImport.count(), 1);

    // isVisible is true only when the parents are shown too, so without this the editor could
    // never count as visible below.
    page.show();
    page.setProjectLabel("Projekt: Testgebiet");
    EXPECT_EQ(page.projectLabel(), "Projekt: Testgebiet");
    auto* editor = page.findChild<QLineEdit*>("QuonImportHeader");
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->isVisible());
    page.renameProject();
    EXPECT_TRUE(editor->isVisible());
    // Nothing was typed, so closing the editor has to leave the label as it was.
    page.doRenameProject();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(page.projectLabel(), "Projekt: Testgebiet");
}

TEST(WelcomePage, PicturesLeadToImportAnd3DAndTheLogoToTheDownloadFolder)
{
    app();
    MailRecorder recorder;
    const QUrl folder(QString::fromUtf8(QuonTarnIdentity::downloadFolder()));
    // Registered for whatever scheme the folder's address has, so the click on the logo lands in
    // the recorder and opens nothing on the desktop.
    QDesktopServices::setUrlHandler(folder.scheme(), &recorder, "open");
    WelQuone page(Wizt::MainWindowRef(), nullptr);
    page.show();
    QSignalSpy toImport(&page, &WelQuone::gotoDataImport);
    QSignalSpy to3D(&page, &WelQuone::goto3DView);
    // The cases address pictures by grid cell, so the test needs the page's layout to be a grid.
    auto* grid = qobject_cast<QGridLayout*>(page.layout());
    ASSERT_NE(grid, nullptr);

    struct Case {
        int row, column, columnSpan;
        int imports, views, urls; // what one click on the picture gives
    };
    // The first row reads: the picture in row 4, column 0 is one column wide, and one click gives
    // one import signal, no 3D signal and no URL. The last is the logo in row 6, two columns wide,
    // which opens one URL.
    const Case cases[] = {{4, 0, 1, 1, 0, 0}, {4, 1, 1, 0, 1, 0}, {6, 0, 2, 0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " column " + std::to_string(c.column));
        QLayoutItem* item = grid->itemAtPosition(c.row, c.column);
        ASSERT_NE(item, nullptr);
        // Null if the cell holds a widget of another class, such as a plain label that cannot be
        // clicked.
        auto* picture = qobject_cast<Wizt::ClickableQLabel*>(item->widget());
        ASSERT_NE(picture, nullptr);
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        // itemAtPosition finds an item from any cell it covers but does not tell its span, so the
        // span is asked for separately.
        grid->getItemPosition(grid->indexOf(picture), &row, &column, &rowSpan, &columnSpan);
        EXPECT_EQ(columnSpan, c.columnSpan);
        EXPECT_EQ(item->alignment(), Qt::AlignCenter);
        const QPixmap pixmap = picture->pixmap(Qt::ReturnByValue);
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_LE(pixmap.width(), 512);

        // Cleared for each case, so the counts below belong to a single click.
        toImport.clear();
        to3D.clear();
        recorder.urls.clear();
        // The click is delivered before the call returns, so the counts can be read at once.
        QTest::mouseClick(picture, Qt::LeftButton);
        EXPECT_EQ(toImport.count(), c.imports);
        EXPECT_EQ(to3D.count(), c.views);
        EXPECT_EQ(recorder.urls, c.urls ? QList<QUrl>{folder} : QList<QUrl>{});
    }
    QDesktopServices::unsetUrlHandler(folder.scheme());
}

#include "ProgramTests.moc"
