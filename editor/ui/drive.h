// drive: drives the track being edited. The track is written, as Save Track
// writes it, into a fresh temporary folder (the track's own folder stays
// untouched), and the game beside the editor starts on it with
// "--track FOLDER" from the program's folder, where its own data lies. The
// editor stays open: the game runs on its own, its output goes to a log in
// the temporary folder, and the folder goes when the game ends.
//
// A game that cannot start, or that ends with an error, is reported through
// Failed with the reason and the end of its log; nothing ever waits for it.
// A game still running when the editor ends keeps running.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

class QProcess;
class QTemporaryDir;
class TTrackDocument;

class TDriveLauncher : public QObject {
    Q_OBJECT
public:
    explicit TDriveLauncher(QObject* parent = nullptr);
    ~TDriveLauncher() override;

    // Writes the track and starts the game on it; false with the reason
    // when the track cannot be written or the game is not there.
    bool Start(const TTrackDocument& document, QString& error);
    // Games started and not yet ended.
    int Running() const;

    // The game's program: cinderpike beside the editor.
    QString Program;
    // Given to the game after "--track FOLDER" (tests ask for a headless run).
    QStringList ExtraArguments;

signals:
    // The game could not start or ended with an error.
    void Failed(const QString& message);
    // The game ended (well or not); folder was its track folder.
    void Finished(int exitCode, const QString& folder);

private:
    void Ended(QProcess* process, const QString& reason);

    // Each running game and its track folder.
    std::map<QProcess*, std::unique_ptr<QTemporaryDir>> Games;
};
