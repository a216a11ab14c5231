// recoverykeeper: when and where this editor keeps its copy of unsaved work
// (recovery.h). Every Interval while the track has changes not yet copied,
// the whole track goes into this editor's own folder under RecoveryRoot(),
// made on the first copy and locked (QLockFile) for as long as the editor
// runs, so that another editor running at the same time never takes it for
// work left behind. Remove() deletes it: on a clean save and at a normal end.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QTimer;
class TTrackDocument;

class TRecoveryKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr int IntervalMs = 60 * 1000;

    explicit TRecoveryKeeper(TTrackDocument& document, QObject* parent = nullptr);
    ~TRecoveryKeeper() override;

    // Copies the track when it has changes the last copy does not hold;
    // false with a message when the copy cannot be written.
    bool Tick(std::string& error);
    // Deletes this editor's copy, if any.
    void Remove();
    // Folders under the recovery root that no running editor holds, newest
    // first: work left behind.
    std::vector<std::string> LeftBehind() const;
    // Makes folder (restored work left behind) this editor's own copy.
    void Adopt(const std::string& folder);

    const std::string& Folder() const { return OwnFolder; }
    QTimer* Timer;

signals:
    // A copy could not be written; the next tick tries again.
    void CopyFailed(const QString& message);

private:
    bool Lock(const std::string& folder);

    TTrackDocument& Document;
    std::string OwnFolder;
    std::unique_ptr<QLockFile> OwnLock;
    uint64_t CopiedRevision = 0;
    bool HaveCopy = false;
};
