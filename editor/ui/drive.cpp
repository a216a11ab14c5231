/*
 * Launches the game on a copy of the edited track. Start writes the track into a new temporary
 * folder, starts the program with its output logged there and records the process and folder in
 * Games. The process's signals lead to Ended, which drops the record, reports any failure with a
 * log excerpt, emits Finished and lets the folder be removed. The destructor detaches games still
 * running.
 */
#include "editor/ui/drive.h"

#include "editor/core/trackdocument.h"
#include "platform/os/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

constexpr const char* LogName = "game.log";

// The game's log for a message: whole when short, else its first lines (the
// reason a program gives first) and its last (what it did before it ended).
QString LogExcerpt(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromLocal8Bit(file.readAll()).trimmed().split(QLatin1Char('\n'));
    constexpr qsizetype Shown = 5;
    if (lines.size() > 2 * Shown)
        lines = lines.mid(0, Shown) + QStringList{QStringLiteral("...")} + lines.mid(lines.size() - Shown);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

TDriveLauncher::TDriveLauncher(QObject* parent)
    : QObject(parent), Program(QString::fromStdString(os::GameProgram())) {}

TDriveLauncher::~TDriveLauncher() {
    // A game still running keeps running: its process object and folder are
    // let go rather than destroyed, which would kill it. Its output goes to a
    // file, so the editor's end does not end it either.
    for (auto& [process, folder] : Games) {
        // Disconnecting keeps the handlers, which capture this, from running later. Without a
        // parent, the process is not deleted along with the launcher, and the released folder is
        // never removed.
        process->disconnect();
        process->setParent(nullptr);
        folder->setAutoRemove(false);
        (void)folder.release();
    }
}

int TDriveLauncher::Running() const {
    return static_cast<int>(Games.size());
}

bool TDriveLauncher::Start(const TTrackDocument& document, QString& error) {
    const QFileInfo program(Program);
    if (!program.isFile() || !program.isExecutable()) {
        error = QStringLiteral("Cannot start the game: %1 is not there.").arg(Program);
        return false;
    }
    auto folder =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/cinderpike-drive-XXXXXX"));
    std::string writeError;
    // An invalid folder is reported with its own error string and a failed write with the
    // document's message; returning destroys the folder object.
    if (!folder->isValid() || !document.WriteTrack(folder->path().toStdString(), writeError)) {
        error = QStringLiteral("Cannot write the track to drive it: %1")
                    .arg(folder->isValid() ? QString::fromStdString(writeError) : folder->errorString());
        return false;
    }

    auto* process = new QProcess(this);
    const QString log = folder->filePath(QString::fromLatin1(LogName));
    process->setProgram(Program);
    process->setArguments(QStringList{QStringLiteral("--track"), folder->path()} + ExtraArguments);
    process->setWorkingDirectory(program.absolutePath());
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(log);
    process->setStandardErrorFile(log, QIODevice::Append);
    // The game is recorded before the connections and the start, so Ended finds its entry for any
    // signal the start leads to.
    Games.emplace(process, std::move(folder));
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError e) {
        // Only a failed start is handled here; a game that started reports its end through
        // finished.
        if (e == QProcess::FailedToStart)
            Ended(process, QStringLiteral("Cannot start the game: %1").arg(process->errorString()));
    });
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        QString reason;
        if (status == QProcess::CrashExit)
            reason = QStringLiteral("The game stopped unexpectedly.");
        else if (code != 0)
            reason = QStringLiteral("The game ended with exit code %1.").arg(code);
        Ended(process, reason);
    });
    process->start();
    return true;
}

void TDriveLauncher::Ended(QProcess* process, const QString& reason) {
    const auto game = Games.find(process);
    // A process not in Games, such as one already ended, is ignored, so a second report for it
    // does nothing.
    if (game == Games.end()) return;
    // The folder is moved out before erasing so the log can still be read and its path sent; it is
    // removed when folder goes out of scope.
    const std::unique_ptr<QTemporaryDir> folder = std::move(game->second);
    Games.erase(game);
    if (!reason.isEmpty()) {
        const QString log = LogExcerpt(folder->filePath(QString::fromLatin1(LogName)));
        emit Failed(log.isEmpty() ? reason : reason + QStringLiteral("\n\n") + log);
    }
    emit Finished(process->exitCode(), folder->path());
    // deleteLater, because Ended runs inside one of this process's own signals.
    process->deleteLater();
}
