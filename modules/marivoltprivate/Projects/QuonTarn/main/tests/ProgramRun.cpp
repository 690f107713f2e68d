/*
 * Copies a staged program into a temporary folder, runs it there as a child process with the pilot
 * preloaded, and gathers exit state, output and report into a ProgramResult. The constructor lays
 * out the folders, after which entries and environment can be changed until the launch. While the
 * program runs, the report file is what the waiting and parsing methods read. Launching has to
 * come first, because waiting and finishing both use the process object it creates.
 */
#include "ProgramRun.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>

QStringList ProgramResult::values(const QString& key) const
{
    QStringList out;
    for (const auto& line : report)
        if (line.first == key)
            out << line.second;
    return out;
}

QString ProgramResult::value(const QString& key) const
{
    const QStringList all = values(key);
    return all.isEmpty() ? QString("(none)") : all.first();
}

std::string describe(const ProgramResult& r)
{
    std::string s = "exit " + std::to_string(r.exitCode) + (r.crashed ? " (crashed)" : "") + "\nstderr:\n" +
                    r.err.toStdString() + "\nreport:\n";
    for (const auto& line : r.report)
        s += line.first.toStdString() + "\t" + line.second.toStdString() + "\n";
    return s;
}

StagedProgram::StagedProgram()
{
    // The last path component names the folder under bin: /stage/bin/abc leads to
    // <tmp>/root/bin/abc. A path ending in a slash would give an empty name.
    const QString stage = QString::fromUtf8(std::getenv("QTARN_STAGE_BIN"));
    const QString arch = QFileInfo(stage).fileName();
    root_ = tmp_.path() + "/root";
    exeDir_ = root_ + "/bin/" + arch;
    QDir().mkpath(exeDir_);
    QDir().mkpath(configDir());
    QDir().mkpath(tmp_.path() + "/home");
    reportFile_ = tmp_.path() + "/report.txt";
    // The program and its updater find their own folder through /proc/self/exe, so they are
    // copied; everything else is linked.
    for (const QFileInfo& entry : QDir(stage).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        const QString target = exeDir_ + "/" + entry.fileName();
        if (entry.fileName() == "QuonTarn" || entry.fileName() == "QuonTarnUpdater")
            QFile::copy(entry.absoluteFilePath(), target);
        else
            QFile::link(entry.absoluteFilePath(), target);
    }
}

void StagedProgram::removeFile(const QString& name)
{
    QFile::remove(exeDir_ + "/" + name);
}

void StagedProgram::replaceFile(const QString& name, const QByteArray& content, bool executable)
{
    // The entry may be a link into the staging tree. Writing through it would change the staged
    // file itself, so the link goes first.
    removeFile(name);
    QFile file(exeDir_ + "/" + name);
    // A failed ASSERT leaves only this function; the calling test runs on, with the entry already
    // removed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

void StagedProgram::start(const QString& actions)
{
    // Lines of an earlier run would satisfy waitForReport at once, so a second start must begin
    // without them.
    QFile::remove(reportFile_);
    QFile::remove(reportFile_ + ".quit");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", configDir());
    env.insert("HOME", tmp_.path() + "/home");
    env.insert("QTARN_AUTOPILOT_REPORT", reportFile_);
    env.insert("QTARN_AUTOPILOT_DO", actions);
    env.insert("LD_PRELOAD", QTARN_AUTOPILOT);
    // Exceptions thrown by the pilot travel through Qt's own event dispatcher only.
    env.insert("QT_NO_GLIB", "1");
    env.insert("QT_QPA_PLATFORM", "xcb");
    // The pilot is preloaded before the sanitizer runtime the program links.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    // Comes last so that values from setEnv win over the ones above.
    for (const auto& [name, value] : extraEnv_)
        env.insert(name, value);
    process_ = std::make_unique<QProcess>();
    process_->setProcessEnvironment(env);
    process_->setWorkingDirectory(tmp_.path());
    process_->start(exeDir_ + "/QuonTarn", QStringList());
    process_->waitForStarted(30000);
    // QProcess reports 0 once the program has ended, hence the copy.
    pid_ = process_->processId();
}

bool StagedProgram::waitForReport(const QString& key, int timeoutMs, const QString& valueStart)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QFile file(reportFile_);
        // The newline put before both sides ties the key to the start of a line: key "a" does not
        // match "ba\tx". The value is compared as written in the file, with its escapes still in
        // place.
        if (file.open(QIODevice::ReadOnly) &&
            ("\n" + file.readAll()).contains(("\n" + key + "\t" + valueStart).toUtf8()))
            return true;
        if (process_->state() == QProcess::NotRunning)
            return false;
        // Serves as the pause between two looks and lets QProcess notice the end. The next pass
        // reads the file before the state, so a last line is still found if time remains.
        process_->waitForFinished(100);
    }
    return false;
}

void StagedProgram::releaseHold()
{
    QFile quit(reportFile_ + ".quit");
    quit.open(QIODevice::WriteOnly);
}

ProgramResult StagedProgram::finish(int timeoutMs)
{
    ProgramResult r;
    if (!process_->waitForFinished(timeoutMs)) {
        process_->kill();
        process_->waitForFinished(5000);
        // Does not leave the function, so the caller still gets the output and report gathered so
        // far.
        ADD_FAILURE() << "the program did not end in time";
    }
    r.crashed = process_->exitStatus() == QProcess::CrashExit;
    r.exitCode = process_->exitCode();
    r.out = QString::fromUtf8(process_->readAllStandardOutput());
    r.err = QString::fromUtf8(process_->readAllStandardError());
    r.report = reportSoFar().report;
    for (const QString& dialog : r.values("unanswered"))
        ADD_FAILURE() << "the program showed a modal dialog nobody answered: " << dialog.toStdString();
    return r;
}

ProgramResult StagedProgram::reportSoFar() const
{
    // Only the report is filled in; exitCode stays at -1000.
    ProgramResult r;
    QFile file(reportFile_);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (const QByteArray& raw : file.readAll().split('\n')) {
            if (raw.isEmpty())
                continue;
            const QString line = QString::fromUtf8(raw);
            // Without a tab the index is -1, and the whole line becomes both key and value.
            const int tab = line.indexOf('\t');
            QString value = line.mid(tab + 1);
            value.replace("\\n", "\n").replace("\\t", "\t").replace("\\\\", "\\");
            r.report.emplace_back(line.left(tab), value);
        }
    }
    return r;
}

ProgramResult StagedProgram::run(const QString& actions, int timeoutMs)
{
    start(actions);
    return finish(timeoutMs);
}

int freeLoopbackPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose. The probe closes on return, so the port is not reserved for
    // the caller.
    probe.listen(QHostAddress::LocalHost, 0);
    return int(probe.serverPort());
}
