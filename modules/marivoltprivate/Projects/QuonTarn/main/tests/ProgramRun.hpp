#pragma once
// Runs the staged program from a private copy of the staging tree, with its settings in a
// temporary folder and the test pilot preloaded.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>
#include <vector>

struct ProgramResult {
    int exitCode = -1000;
    bool crashed = false;
    QString out;
    QString err;
    // Report lines of the pilot, in order.
    std::vector<std::pair<QString, QString>> report;

    QStringList values(const QString& key) const;
    QString value(const QString& key) const; // the first one, or "(none)"
};

// Exit, standard error and report, for a failing expectation.
std::string describe(const ProgramResult& r);

class StagedProgram {
public:
    StagedProgram();

    // <tmp>/root: the installation root; its bin/<arch> is the executable folder.
    QString root() const { return root_; }
    QString exeDir() const { return exeDir_; }
    QString configDir() const { return tmp_.path() + "/cfg"; }
    QString settingsFile() const { return configDir() + "/OQX/QuonTarn.conf"; }

    // Replaces an entry of the executable folder by a file with this content (or removes it).
    void replaceFile(const QString& name, const QByteArray& content, bool executable = false);
    void removeFile(const QString& name);

    void setEnv(const QString& name, const QString& value) { extraEnv_[name] = value; }

    // Starts the program with the pilot's actions and waits for it to end.
    ProgramResult run(const QString& actions, int timeoutMs = 120000);

    // Starts it and returns at once; finish() waits for its end.
    void start(const QString& actions);
    // Waits for a report line of this key (whose value begins with `valueStart`, if given).
    bool waitForReport(const QString& key, int timeoutMs = 60000, const QString& valueStart = QString());
    ProgramResult finish(int timeoutMs = 120000);
    // The pilot's report lines so far, while the program runs.
    ProgramResult reportSoFar() const;
    void releaseHold();
    // The process id the program started with (kept after its end).
    qint64 processId() const { return pid_; }

private:
    QTemporaryDir tmp_;
    QString root_;
    QString exeDir_;
    QString reportFile_;
    std::map<QString, QString> extraEnv_;
    std::unique_ptr<class QProcess> process_;
    qint64 pid_ = 0;
};

// A loopback port nobody serves on right now.
int freeLoopbackPort();
