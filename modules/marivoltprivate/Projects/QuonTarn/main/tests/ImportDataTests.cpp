// The import page's data boxes in this process: what each shows of the project's data files, the
// high-resolution hint, and the progress of an import on a box's bar.
#include "ImportPageFixture.hpp"
#include "Identity.hpp"
#include "MyProgress.hpp"

#include <Vandrel/DGMConverter.hpp>

#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

using namespace importpage;

namespace {

// QDesktopServices calls the handler's slot by its name, "open", through the meta-object, so the
// class needs Q_OBJECT and a real slot. As it is declared in a .cpp file, its moc output has to be
// included at the end of that file.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Every URL is kept in order of arrival, so a test can tell no call from one call or several.
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// Format and value of a bar, and whether it is shown: "LOD 0%:0:shown".
QString barState(QProgressBar* bar, const QWidget* page)
{
    // isVisibleTo(page) asks whether the bar would show if the page did, so the answer doesn't
    // depend on the page being on screen. format() keeps placeholders such as %p unreplaced, which
    // is why the expected strings contain them.
    return bar->format() + ":" + QString::number(bar->value()) + ":" + (bar->isVisibleTo(page) ? "shown" : "hidden");
}

// Titles are compared whole, as the project's name followed by this text, so a change to the
// program's version text has to be made here too.
const char* const TitleEnd = " - QuonTarn by OQX May  5 2017, based on TARN_API_APR_2017_04";

} // namespace

// The helpers look the widgets up afresh on each call instead of keeping pointers. They read page,
// so makePage() has to come before them.
class ImportData : public ImportPage {
protected:
    // The bars of the building-model, point-cloud and survey-point boxes, in this order.
    QList<QProgressBar*> bars() const
    {
        QList<QProgressBar*> out;
        // The boxes share one object name, so only the title tells them apart. The outer loop over
        // the titles fixes the order, whatever order findChildren gives. Tests index the result,
        // [1] for the point cloud and [2] for the survey points; a missing box would shift the
        // later ones.
        for (const char* title : {"Level Of Detail", "Punktwolke", "Meßpunkte"})
            for (QGroupBox* box : page->findChildren<QGroupBox*>("Dataimport"))
                if (box->title() == QString::fromUtf8(title))
                    out << box->findChild<QProgressBar*>("Dataimport");
        return out;
    }
    QStringList barStates() const
    {
        QStringList out;
        for (QProgressBar* bar : bars())
            out << barState(bar, page);
        return out;
    }
    QPushButton* requestButton() const
    {
        return widget<QPushButton>(QString::fromUtf8("Hochaufgelöste Punktwolke anfordern"));
    }
    QLabel* highResLabel() const
    {
        // Returns the first label of that name and ignores further ones. With no such label the
        // result is null, which the callers don't check before using it.
        for (QLabel* label : page->findChildren<QLabel*>("Dataimport"))
            return label;
        return nullptr;
    }
};

TEST_F(ImportData, EachBoxShowsWhetherItsDataFileIsThere)
{
    QDir().mkpath(data() + "/Nord/GK");
    struct Case {
        const char* what;
        // Files are named relative to Nord/GK. The last case makes folders with the names of the
        // data files and expects empty bars: the name alone doesn't count, it has to be a file.
        QStringList files; // made in the project folder ("name/" makes a folder)
        QStringList bars;
    };
    const QString lodEmpty = "LOD %p%:0:shown", pcEmpty = "Point Cloud %p%:0:shown",
                  spEmpty = QString::fromUtf8("Meßpunkte %p%:0:shown");
    const Case cases[] = {
        {"nothing", {}, {lodEmpty, pcEmpty, spEmpty}},
        {"point cloud", {"PointCloud.f5"}, {lodEmpty, QString::fromUtf8("Point Cloud verfügbar:100:shown"), spEmpty}},
        {"all",
         {"LOD.f5", "PointCloud.f5", "SurveyPoints.f5"},
         {QString::fromUtf8("LOD verfügbar:100:shown"), QString::fromUtf8("Point Cloud verfügbar:100:shown"),
          QString::fromUtf8("Meßpunkte verfügbar:100:shown")}},
        {"folders of those names", {"LOD.f5/", "PointCloud.f5/", "SurveyPoints.f5/"}, {lodEmpty, pcEmpty, spEmpty}},
    };
    QuonImporter& p = makePage();
    // Checked before the cases run, because a box that isn't found would only shorten the list and
    // make the later comparisons hard to read.
    ASSERT_EQ(bars().size(), 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder; otherwise PointCloud.f5 from one case would still
        // fill the bar in the next.
        QDir(data() + "/Nord/GK").removeRecursively();
        QDir().mkpath(data() + "/Nord/GK");
        for (const QString& f : c.files)
            if (f.endsWith('/'))
                QDir().mkpath(data() + "/Nord/GK/" + f);
            else
                touch(data() + "/Nord/GK/" + f);
        // A title that can't be right, so that the check below proves that updateDataReadyness()
        // set it in this round and not an earlier one.
        window->getWidget()->setWindowTitle("before");
        p.updateDataReadyness();
        EXPECT_EQ(barStates(), c.bars);
        // The value 100 in the expected states means a full bar only while the maximum is 100.
        for (QProgressBar* bar : bars())
            EXPECT_EQ(bar->maximum(), 100);
        EXPECT_EQ(window->getWidget()->windowTitle(), QString("Nord") + TitleEnd);
    }
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();
}

// No project folder is made before the page here, and that is the whole difference from the test
// above: the bars, the button and the label are hidden, and the window title isn't touched.
TEST_F(ImportData, WithoutAProjectTheBoxesShowNothingAndTheTitleStays)
{
    QuonImporter& p = makePage();
    window->getWidget()->setWindowTitle("before");
    p.updateDataReadyness();
    for (QProgressBar* bar : bars())
        EXPECT_FALSE(bar->isVisibleTo(&p));
    EXPECT_FALSE(requestButton()->isVisibleTo(&p));
    EXPECT_FALSE(highResLabel()->isVisibleTo(&p));
    EXPECT_EQ(window->getWidget()->windowTitle(), "before");
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(ImportData, AHighResolutionCloudHidesTheRequestButton)
{
    QDir().mkpath(data() + "/Nord/GK");
    QuonImporter& p = makePage();
    EXPECT_TRUE(requestButton()->isVisibleTo(&p));
    EXPECT_FALSE(highResLabel()->isVisibleTo(&p));

    touch(data() + "/Nord/GK/OQXHighResPointCloud.f5");
    // Choosing the project in the combo box has to be enough for the page to notice the new file.
    // The direct call to updateOQXDataInfo() further down covers the way back, after the file is
    // removed.
    ASSERT_TRUE(qtarn::chooseInComboBox(combo(), "Nord"));
    EXPECT_FALSE(requestButton()->isVisibleTo(&p));
    EXPECT_TRUE(highResLabel()->isVisibleTo(&p));
    EXPECT_EQ(highResLabel()->text(), QString::fromUtf8("OQX Punktwolke ist verfügbar!"));

    QFile::remove(data() + "/Nord/GK/OQXHighResPointCloud.f5");
    p.updateOQXDataInfo();
    EXPECT_TRUE(requestButton()->isVisibleTo(&p));
    EXPECT_FALSE(highResLabel()->isVisibleTo(&p));
}

TEST_F(ImportData, TheRequestBoxWritesAMailOrOpensTheDownloadFolder)
{
    QDir().mkpath(data() + "/Nord/GK");
    makePage();
    UrlRecorder recorder;
    const QUrl folder(QString::fromUtf8(QuonTarnIdentity::downloadFolder()));
    // The recorder takes these schemes over from the desktop, so no mail program or browser starts
    // during the test. Both web schemes are caught because the download folder's address comes
    // from QuonTarnIdentity.
    for (const char* scheme : {"mailto", "https", "http"})
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    struct Case {
        QMessageBox::StandardButton answer;
        QString url; // "" for none
    };
    const Case cases[] = {
        {QMessageBox::Yes, "mailto:data@oqx.example?subject=QuonTarn Data&body=Bitte um Information bzgl. Daten fuer "
                           "QuonTarn."},
        {QMessageBox::Help, folder.toString()},
        {QMessageBox::No, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        recorder.urls.clear();
        // Cleared for each case, so that seen[0] is the box of this click. The answer is pushed
        // before the click because the box is answered while click() is still running.
        answers.seen.clear();
        answers.push(qtarn::DialogAnswer::press(c.answer));
        requestButton()->click();
        ASSERT_EQ(answers.seen.size(), 1u);
        const qtarn::SeenDialog& box = answers.seen[0];
        EXPECT_EQ(box.title, "OQX High Resolution PointCloud");
        // Information, with Yes, No and Help.
        EXPECT_EQ(box.details.section('|', 0, 0), "1");
        QStringList buttons = box.details.section('|', 1).split(' ');
        buttons.sort();
        // The buttons are Qt's StandardButton values in hexadecimal: 4000 is Yes, 10000 is No and
        // 1000000 is Help. They are sorted as text, not as numbers, so "10000" comes before
        // "1000000", which it begins, and "4000" comes last.
        EXPECT_EQ(buttons, QStringList({"10000", "1000000", "4000"}));
        EXPECT_TRUE(box.hasParent);
        EXPECT_TRUE(box.text.startsWith(
            QString::fromUtf8("\nHochaufgelöste Punktwolken sind verfügbar auf Anfrage bei OQX.<P>")));
        EXPECT_TRUE(box.text.endsWith(".\n<P>\nEmail jetzt schicken?\n"));
        if (c.url.isEmpty()) {
            EXPECT_TRUE(recorder.urls.isEmpty());
        } else {
            ASSERT_EQ(recorder.urls.size(), 1);
            // The expected text contains plain spaces. Parsing it into a QUrl and comparing URLs,
            // not strings, keeps the check independent of how the spaces are encoded.
            EXPECT_EQ(recorder.urls[0], QUrl(c.url, QUrl::TolerantMode)) << recorder.urls[0].toString().toStdString();
        }
    }
    // URL handlers hold for the whole process, and the recorder is a local object, so they are
    // taken back before it goes out of scope.
    for (const char* scheme : {"mailto", "https", "http"})
        QDesktopServices::unsetUrlHandler(scheme);
}

TEST_F(ImportData, WithoutAProjectEveryImportStopsAtTheFirstWarning)
{
    QDir().mkpath(data());
    QuonImporter& p = makePage();
    // The terrain import is started through its box's button, the other two by calling the page's
    // methods directly.
    const std::function<void()> imports[] = {
        [&p]() { p.terrainModelBox()->getImportButton()->click(); },
        [&p]() { p.ImportNewPointCloud(); },
        [&p]() { p.ImportNewMeasuring(); },
    };
    for (const auto& import : imports) {
        answers.seen.clear();
        import();
        // The whole list is compared, so a second warning after the first would fail the test as
        // well.
        EXPECT_EQ(boxes(), QStringList{box("QuonTarn: Kein Projekt!",
                                           QString::fromUtf8("Es wurde noch kein Projekt angelegt!"), false)});
        EXPECT_TRUE(answers.lines("file").isEmpty());
    }
    // Stopping early also means leaving no trace: no folder under the data directory and no
    // remembered download directory.
    EXPECT_EQ(QDir(data()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_FALSE(QSettings().contains("DefaultDownloadDirectory"));
}

TEST_F(ImportData, PointCloudFilesBecomeOneBundleAndTheFirstIsRemembered)
{
    // Only the project's folder is made, without GK below it, so the import has to create that
    // folder for its output itself.
    QDir().mkpath(data() + "/Nord");
    const QString texts = tmp.path() + "/Texte";
    QDir().mkpath(texts);
    touch(texts + "/a.txt", "4500000.5 5600000.25 310.5\n4500001.5 5600001.25 311\n");
    touch(texts + "/b.txt", "4500002 5600002 312\n");
    touch(texts + "/c.txt", "4500003 5600003 313\n4500004 5600004 314\n");
    setSetting("DefaultDownloadDirectory", texts);
    QuonImporter& p = makePage();
    const QString output = data() + "/Nord/GK/PointCloud.f5";

    // A cancelled file dialog must neither write the bundle nor remember a directory for the
    // project.
    answers.push(qtarn::DialogAnswer::cancel());
    p.ImportNewPointCloud();
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_FALSE(QSettings().contains("ImportDirectory PC for Nord"));

    answers.seen.clear();
    // The files are deliberately not in alphabetical order. c.txt is remembered below because it
    // was chosen first; a.txt would show that the names had been sorted.
    answers.push(qtarn::DialogAnswer::files({texts + "/c.txt", texts + "/a.txt", texts + "/b.txt"}));
    p.ImportNewPointCloud();
    EXPECT_EQ(answers.lines("file"),
              QStringList{"Import Lidar Point Cloud|" + texts + "|LASER ASCII (*.txt *.fpl *.lpl);;*.*|parent|" +
                          texts + "/c.txt|" + texts + "/a.txt|" + texts + "/b.txt"});
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();
    EXPECT_TRUE(QFileInfo(output).isFile());
    EXPECT_EQ(barStates()[1], QString::fromUtf8("Point Cloud verfügbar:100:shown"));
    EXPECT_EQ(barStates()[0], "LOD %p%:0:shown");
    EXPECT_EQ(setting("ImportDirectory PC for Nord").toString(), texts + "/c.txt");
    EXPECT_EQ(setting("DefaultDownloadDirectory").toString(), texts + "/c.txt");
    // The settings hold the path of the chosen file, while DefaultDownloadLocation() gives the
    // folder it lies in.
    EXPECT_EQ(p.DefaultDownloadLocation(), texts);
}

TEST_F(ImportData, FailedPointCloudImportsSayWhyAndKeepTheEarlierFile)
{
    QDir().mkpath(data() + "/Nord/GK");
    const QString texts = tmp.path() + "/Texte";
    QDir().mkpath(texts);
    // Neither line has numbers, so the converter reads the file to its end without getting a
    // single point.
    touch(texts + "/kopf.txt", "X Y Z\nRechts Hoch Höhe\n");
    touch(texts + "/gut.txt", "1 2 3\n");
    const QString output = data() + "/Nord/GK/PointCloud.f5";
    QuonImporter& p = makePage();
    struct Case {
        const char* what;
        // One input is /proc/self/mem. Linux lets a process open it, but reading from its start
        // fails with EIO, as nothing is mapped at address 0. That gives a read error after a
        // successful open, and the expected text takes the system's wording from strerror.
        QString input;
        bool outputIsAFolder;
        QStringList texts; // of the boxes, in order
    };
    const QString title = "Problems with data conversion|";
    // The last box of each failure carries the converter's reason.
    const Case cases[] = {
        {"header only",
         texts + "/kopf.txt",
         false,
         {"Cannot write data. (Maybe header line?, delimiter?))",
          "Cannot write data to f5\n\nReason: no line gave a point (a header line alone? another delimiter?)"}},
        {"unreadable input",
         "/proc/self/mem",
         false,
         {"Cannot open file (progress bar)\n\nReason: cannot read /proc/self/mem: " +
          QString::fromLocal8Bit(std::strerror(EIO))}},
        {"a folder where the output goes",
         texts + "/gut.txt",
         true,
         {"Cannot write data to f5\n\n" + p.PointCloudFileName() + " could not be written: it is a folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The output may be a file or a folder from the round before. QFile::remove() doesn't
        // remove folders, so both calls are needed.
        QFile::remove(output);
        QDir(output).removeRecursively();
        if (c.outputIsAFolder)
            QDir().mkpath(output);
        else
            touch(output, "earlier");
        answers.seen.clear();
        answers.push(qtarn::DialogAnswer::files({c.input}));
        p.ImportNewPointCloud();
        QStringList expected;
        // The ending stands for the warning icon (2), a parent window and a single OK button (400,
        // hexadecimal).
        for (const QString& text : c.texts)
            expected << title + text + "|2|parent|400";
        EXPECT_EQ(boxes(), expected);
        if (c.outputIsAFolder) {
            EXPECT_TRUE(QFileInfo(output).isDir());
            EXPECT_EQ(barStates()[1], "Point Cloud %p%:0:shown");
        } else {
            QFile earlier(output);
            ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
            // The old content must survive a failed conversion byte for byte, so the output can't
            // be emptied before the new data is known to be good.
            EXPECT_EQ(earlier.readAll(), "earlier");
        }
    }
}

TEST_F(ImportData, SurveyPointsBecomeTheirOwnBundle)
{
    QDir().mkpath(data() + "/Nord");
    const QString texts = tmp.path() + "/Punkte";
    QDir().mkpath(texts);
    touch(texts + "/punkte.txt", "4500000 5600000 310\n4500010 5600010 312.5\n");
    QuonImporter& p = makePage();
    // The bar shows the conversion's progress first, then whether the file is there.
    QStringList shown;
    // text() has the placeholders filled in, unlike the format() used by barState(). The first
    // recorded text can only begin with the progress wording if the format is set before the value
    // changes.
    QObject::connect(bars()[2], &QProgressBar::valueChanged, [&shown, this](int) { shown << bars()[2]->text(); });
    answers.push(qtarn::DialogAnswer::files({texts + "/punkte.txt"}));
    p.ImportNewMeasuring();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown.first().startsWith("Points of punkte.txt at ")) << shown.first().toStdString();
    EXPECT_EQ(bars()[2]->text(), QString::fromUtf8("Meßpunkte verfügbar"));
    ASSERT_EQ(answers.lines("file").size(), 1);
    EXPECT_EQ(answers.lines("file")[0].section('|', 0, 0), "Import Measure Points");
    EXPECT_EQ(answers.lines("file")[0].section('|', 2, 2), "XYZ ASCII (*.txt)");
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();
    EXPECT_TRUE(QFileInfo(data() + "/Nord/GK/SurveyPoints.f5").isFile());
    EXPECT_FALSE(QFileInfo::exists(data() + "/Nord/GK/PointCloud.f5"));
    EXPECT_EQ(barStates()[2], QString::fromUtf8("Meßpunkte verfügbar:100:shown"));
    EXPECT_EQ(setting("ImportDirectory Measure Points for Nord").toString(), texts + "/punkte.txt");

    // The next import starts where the last one took its file.
    answers.seen.clear();
    // Cancelling is enough here: the recorded dialog line already holds the folder the dialog
    // started in, as its second field.
    answers.push(qtarn::DialogAnswer::cancel());
    p.ImportNewMeasuring();
    ASSERT_EQ(answers.lines("file").size(), 1);
    EXPECT_EQ(answers.lines("file")[0].section('|', 1, 1), texts);
}

TEST_F(ImportData, SkippedLinesAreToldAfterTheBarShowsTheImportedPoints)
{
    QDir().mkpath(data() + "/Nord");
    const QString texts = tmp.path() + "/Punkte";
    QDir().mkpath(texts);
    touch(texts + "/punkte.txt", "4500000 5600000 310\r\nPunkt 7\r\n4500010 5600010 312.5\r\n1e400 0 0");
    QuonImporter& p = makePage();
    QStringList barWhenShown;
    // Runs while a dialog is up, so it catches the bar's state at that moment and not after the
    // import. The cast leaves out the file dialog, which comes up before anything is imported.
    answers.showing = [&barWhenShown, this](QWidget* dialog) {
        if (qobject_cast<QMessageBox*>(dialog))
            barWhenShown << barStates()[2];
    };
    answers.push(qtarn::DialogAnswer::files({texts + "/punkte.txt"}));
    p.ImportNewMeasuring();
    ASSERT_EQ(answers.lines("file").size(), 1);
    const QStringList shown = boxes();
    ASSERT_EQ(shown.size(), 1);
    // Untranslated here: the source texts.
    EXPECT_EQ(shown[0], box("Not all lines imported",
                            "2 line(s) gave no point and were skipped. All other points were imported.\n"
                            "punkte.txt: line(s) 2, 4",
                            true));
    EXPECT_EQ(barWhenShown, QStringList{QString::fromUtf8("Meßpunkte verfügbar:100:shown")});
    EXPECT_TRUE(QFileInfo(data() + "/Nord/GK/SurveyPoints.f5").isFile());
}

TEST_F(ImportData, ProgressTouchesTheBarOnEveryStepthCount)
{
    // A widget needs the application object to exist first. This test makes no page, so it asks
    // for the application itself.
    app();
    QProgressBar bar;
    bar.setFormat("start");
    struct Report {
        const char* text;
        int current, total;
        const char* format; // after the report
        // The bar's state expected after the report. A value of -1 is what reset() leaves with a
        // minimum of 0, so it means that the report didn't reach the bar.
        int minimum, maximum, value;
    };
    struct Case {
        int step;
        std::vector<Report> reports;
    };
    // With a step of 10000, a count of 25000 is no multiple and changes nothing, while 30000 sets
    // format, range and value. The third report, 40000 of 200000, has an empty text: the old
    // format stays, but maximum and value move on. The reports of a case build on each other, so
    // their order matters.
    const Case cases[] = {
        {10000,
         {{"Lese", 25000, 100000, "start", 0, 100, -1},
          {"Lese", 30000, 100000, "Lese at %v of %m", 0, 100000, 30000},
          {"", 40000, 200000, "Lese at %v of %m", 0, 200000, 40000}}},
        {1, {{"Converted LOD file ", 2, 5, "Converted LOD file  at %v of %m", 0, 5, 2}}},
        // A step of none counts every report.
        {0, {{"x", 3, 7, "x at %v of %m", 0, 7, 3}}},
        {-5, {{"y", 1, 2, "y at %v of %m", 0, 2, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        bar.reset();
        bar.setRange(0, 100);
        bar.setFormat("start");
        Kelbo::Ref<MyProgress> progress(QPointer<QProgressBar>(&bar), c.step);
        for (const Report& r : c.reports) {
            SCOPED_TRACE(r.current);
            // The result is true for a report that is left out as well, so callers can't read from
            // it whether the bar was changed.
            EXPECT_TRUE(progress->progress(r.text, r.current, r.total));
            EXPECT_EQ(bar.format(), r.format);
            EXPECT_EQ(bar.minimum(), r.minimum);
            EXPECT_EQ(bar.maximum(), r.maximum);
            EXPECT_EQ(bar.value(), r.value);
        }
    }
    // The braces matter: with round brackets this line would declare a function taking a reference
    // named bar. The constructor above escapes that through its second argument.
    Kelbo::Ref<MyProgress> progress{QPointer<QProgressBar>(&bar)};
    EXPECT_TRUE(progress->OpenFile("/daten/Gelände.txt"));
    EXPECT_EQ(bar.format(), QString::fromUtf8("Opening file /daten/Gelände.txt"));
}

TEST_F(ImportData, ProgressFromAnotherThreadReachesTheBarLaterAndAGoneBarIsLeftAlone)
{
    app();
    // On the heap, because the test deletes the bar while the progress object still refers to it.
    auto* bar = new QProgressBar;
    Kelbo::Ref<MyProgress> progress(QPointer<QProgressBar>(bar), 1);
    // The reporting thread goes on at once, whatever the GUI thread does.
    std::thread worker([&progress]() { EXPECT_TRUE(progress->progress("Punkte", 7, 9)); });
    // Joined before any events are processed. A report that waited for the GUI thread would hang
    // here, and the value of -1 below shows that the worker didn't change the bar itself.
    worker.join();
    EXPECT_EQ(bar->value(), -1);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->format(), "Punkte at %v of %m");
    EXPECT_EQ(bar->value(), 7);

    // The report is made while the bar still exists, but the bar is deleted before events are
    // processed, so delivery has to cope with its absence.
    std::thread late([&progress]() { progress->OpenFile("a.txt"); });
    late.join();
    delete bar;
    QCoreApplication::processEvents();
    // The same holds for direct calls from the GUI thread: with the bar gone they do nothing to it
    // and still return true, so an import isn't stopped by a closed page.
    EXPECT_TRUE(progress->OpenFile("b.txt"));
    EXPECT_TRUE(progress->progress("Punkte", 8, 9));
}

#include "ImportDataTests.moc"
