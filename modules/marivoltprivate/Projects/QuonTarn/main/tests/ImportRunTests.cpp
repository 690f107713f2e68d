// The import page of the real program, used through its dialogs by the test pilot.
#include <qtarn/TestApplication.hpp>
#include "ProgramRun.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

QCoreApplication& app()
{
    return qtarn::testApplication<QCoreApplication>("QuonTarnImportRunTests");
}

// The reported widgets of one class: "name|class|visibility|text|extra".
QStringList widgetsOf(const ProgramResult& r, const QString& className)
{
    QStringList out;
    for (const QString& w : r.values("widget"))
        if (w.section('|', 1, 1) == className)
            out << w;
    return out;
}

} // namespace

TEST(ImportRun, ProjectsAreCreatedChosenAndFoundAgainAfterARestart)
{
    app();
    StagedProgram program;
    // No import folder yet: creating the first project asks for one.
    const QString projects = program.root() + "/Projekte";
    ASSERT_TRUE(QDir().mkpath(projects));

    const ProgramResult first = program.run("trigger:Data Import,"
                                            "widgets:QuonImporter,"
                                            "answer:text:Testgebiet,answer:files:" +
                                            projects +
                                            ","
                                            "click:Neues Projektgebiet erstellen,"
                                            "click:UTM Koordinaten,"
                                            "answer:text:Zweites Gebiet,"
                                            "click:Neues Projektgebiet erstellen,"
                                            "choose:QuonImporter:Testgebiet,"
                                            "widgets:QuonImporter,"
                                            "report,quit");
    ASSERT_EQ(first.exitCode, 0) << describe(first);
    EXPECT_TRUE(first.values("error").isEmpty()) << describe(first);

    // Before: no project, no list.
    const QStringList combos = widgetsOf(first, "QComboBox");
    ASSERT_EQ(combos.size(), 2) << describe(first);
    EXPECT_EQ(combos[0], "QuonImporter|QComboBox|hidden||");
    EXPECT_EQ(combos[1], "QuonImporter|QComboBox|visible|Testgebiet|Testgebiet;Zweites Gebiet");

    // The name, the folder, the no-project warning of the very first project; the second one quietly.
    EXPECT_EQ(first.values("input"), (QStringList{"Neues Projekt|Bezeichnung:||parent|Testgebiet",
                                                  "Neues Projekt|Bezeichnung:||parent|Zweites Gebiet"}));
    ASSERT_EQ(first.values("file").size(), 1) << describe(first);
    EXPECT_TRUE(first.values("file")[0].startsWith(
        QString::fromUtf8("Verzeichnis für lokale Arbeitsdaten (Unterverzeichnisse sind Projektgebiete)|")));
    EXPECT_TRUE(first.values("file")[0].endsWith("|parent|" + projects));
    EXPECT_EQ(
        first.values("messagebox"),
        QStringList{QString::fromUtf8("QuonTarn: Kein Projekt!|Es wurde noch kein Projekt angelegt!|2|noparent|400")});

    EXPECT_TRUE(QFileInfo(projects + "/Testgebiet/GK").isDir());
    EXPECT_TRUE(QFileInfo(projects + "/Zweites Gebiet/UTM").isDir());
    {
        QSettings ini(program.settingsFile(), QSettings::IniFormat);
        EXPECT_EQ(ini.value("LocalImportDirectory").toString(), projects);
        EXPECT_EQ(ini.value("CurrentProjectRegion").toString(), "Testgebiet");
        EXPECT_EQ(ini.value("Coordinate System for Testgebiet").toInt(), 1);
        EXPECT_EQ(ini.value("Coordinate System for Zweites Gebiet").toInt(), 5);
    }

    // Started again, the program shows the chosen project.
    const ProgramResult second = program.run("report,trigger:Data Import,widgets:QuonImporter,quit");
    ASSERT_EQ(second.exitCode, 0) << describe(second);
    EXPECT_EQ(widgetsOf(second, "QComboBox"),
              QStringList{"QuonImporter|QComboBox|visible|Testgebiet|Testgebiet;Zweites Gebiet"});
    EXPECT_TRUE(second.values("label").contains("Projekt: Testgebiet")) << describe(second);
    EXPECT_TRUE(second.values("messagebox").isEmpty()) << describe(second);
}
